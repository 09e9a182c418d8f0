// What a network needs in memory is told before anything is allocated: a run that cannot fit
// in the machine's memory is refused with the figure of each part, not ended late on a bare
// allocation failure.
#include <gtest/gtest.h>

#include <string>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/MemoryEstimate.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "support/TestSupport.h"

namespace rdsim::net {
namespace {

Model passive(double t_end) {
  Model m = test::started_model_of("Passive");
  m.t_end = t_end;
  m.n_steps = steps_for(m.t_end, m.dt);
  return m;
}

// Sparse coupling with 400 000 partners for each of 500 000 neurons: 1.6 TB of partners.
TEST(MemoryEstimate, ARunThatCannotFitIsRefusedWithItsFigures) {
  Network net;
  set_time(net, 0.0001, 0.001);
  add_population(net, "E", passive(0.001), 500000);
  add_population(net, "I", passive(0.001), 500000);
  connect(net, "E->I", "E", "I", synapse_of(Receptor::AMPA, 400000, 0.1), 1);
  NetworkRun run;
  run.direct.M = 1000000;
  run.direct.coupling = Coupling::Sparse;
  try {
    run_network(net, run);
    FAIL() << "ran";
  } catch (const RunRefused& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("The network cannot run: it would need about 1.6"), std::string::npos)
        << what;
    EXPECT_NE(what.find("sparse partners 1.6"), std::string::npos) << what;
    EXPECT_NE(what.find("GB available"), std::string::npos) << what;
  }
  EXPECT_EQ(net.populations[0].model.step_count, 0);
}

// The delays' history grows with the longest delay and the populations; each part is named.
TEST(MemoryEstimate, EveryPartIsCountedAndNamed) {
  Network net;
  set_time(net, 0.0001, 0.001);
  add_population(net, "E", passive(0.001), 1000);
  add_population(net, "I", passive(0.001), 1000);
  connect(net, "E->I", "E", "I", synapse_of(Receptor::AMPA, 100, 0.1), 10000);  // 100000 steps
  DirectNetworkSettings direct;
  const RunMemory density = run_memory(net, direct);
  EXPECT_DOUBLE_EQ(density.history, 2 * 2 * 100001 * 8.0);
  EXPECT_EQ(density.direct + density.partners, 0);
  direct.M = 2000;
  const RunMemory mean_field = run_memory(net, direct);
  EXPECT_GT(mean_field.direct, 2000 * 8.0);
  EXPECT_EQ(mean_field.partners, 0);
  direct.coupling = Coupling::Sparse;
  const RunMemory sparse = run_memory(net, direct);
  EXPECT_GE(sparse.partners, 1000 * 100 * 8.0 + 100001 * 1000 * 4.0);  // and the ring of deliveries
  EXPECT_EQ(run_memory_problem(sparse, 0), "") << "unknown memory: not refused";
  EXPECT_EQ(run_memory_problem(sparse, 1e12), "");
  EXPECT_EQ(run_memory_problem(sparse, 1e6),
            "it would need about " + memory_text(sparse.total()) +
                " of memory (delays' history 3.2 MB, direct simulation " +
                memory_text(sparse.direct) + ", sparse partners " + memory_text(sparse.partners) +
                "), more than the 1 MB available");
  // Loading: a model per population.
  EXPECT_NE(memory_problem(populations_memory(118000), "118000 populations", 16e9)
                .find("it would need about 2"),
            std::string::npos);
  EXPECT_GT(available_memory(), 0) << "/proc/meminfo tells";
}

}  // namespace
}  // namespace rdsim::net
