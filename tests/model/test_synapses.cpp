// The synaptic term of the cell equations: its current and conductance against the per-synapse
// sum written out here, and the membrane it drives: the oldest cell of the density and a
// noise-free neuron of the direct simulation settle where the leak and the synapses balance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/direct/Direct.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/Synapses.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

struct Syn {
  double g_nS, E;
  bool blocked;
};

Synapses synapses_of(std::initializer_list<Syn> list) {
  Synapses s;
  for (const Syn& x : list) {
    s.g_nS[s.count] = x.g_nS;
    s.E[s.count] = x.E;
    s.blocked[s.count] = x.blocked;
    ++s.count;
  }
  return s;
}

// Written out synapse by synapse: g * 1e-6 / Square * B(V) * (V - E).
double current_by_hand(std::initializer_list<Syn> list, double V, double Square) {
  double I = 0;
  for (const Syn& x : list) {
    const double B = x.blocked ? 1 / (1 + 1.0 / 3.57 * std::exp(-0.062 * V * 1000)) : 1;
    I += x.g_nS * 1e-6 / Square * B * (V - x.E);
  }
  return I;
}

TEST(SynapticTerm, CurrentAndConductanceAgainstTheSumOverSynapses) {
  const double Square = 0.000527;
  const std::initializer_list<Syn> sets[] = {
      {},
      {{3, 0, false}},
      {{10, -0.08, false}},
      {{5, 0, true}},
      {{3, 0, false}, {10, -0.08, false}, {5, 0, true}, {2, 0, true}},
  };
  for (const auto& set : sets) {
    const SynapticDrive d = synaptic_drive(synapses_of(set), Square);
    for (double V : {-0.09, -0.065, -0.04, 0.0, 0.02}) {
      const double by_hand = current_by_hand(set, V, Square);
      const SynapticTerm S = synaptic_term_at(d, V);
      EXPECT_NEAR(S.I, by_hand, 1e-12 * (1 + std::fabs(by_hand))) << "V " << V;
      // The chord conductance: the current is linear in V at a fixed block.
      double g = 0;
      for (const Syn& x : set)
        g += x.g_nS * 1e-6 / Square * (x.blocked ? mg_block(V) : 1);
      EXPECT_NEAR(S.g, g, 1e-12 * (1 + g)) << "V " << V;
    }
  }
  // The block: half open at V = -ln(3.57)/0.062 mV, nearly shut at rest, nearly open at +40 mV.
  EXPECT_NEAR(mg_block(-std::log(3.57) / 62), 0.5, 1e-12);
  EXPECT_NEAR(mg_block(-0.065), 0.05966, 1e-4);
  EXPECT_GT(mg_block(0.04), 0.97);
}

// A Passive population without stimulus under constant synapses, and one noise-free neuron of
// the direct simulation beside it under the same synapses.
struct Balance {
  const char* name;
  std::initializer_list<Syn> syn;
};

TEST(SynapticTerm, TheMembraneSettlesWhereLeakAndSynapsesBalance) {
  const Balance cases[] = {
      {"excitatory", {{3, 0, false}}},
      {"inhibitory", {{10, -0.08, false}}},
      {"blocked", {{20, 0, true}}},
      {"all", {{2, 0, false}, {6, -0.08, false}, {10, 0, true}}},
  };
  for (const Balance& c : cases) {
    Model m = test::started_model_of("Passive");
    m.I_ind = 0;
    m.sgm_V = 1e-7;  // nobody fires; the direct neuron's noise is negligible
    m.t_end = 0.3;
    m.n_steps = steps_for(m.t_end, m.dt);
    m.syn = synapses_of(c.syn);
    DirectSim d;
    d.N = 1;
    d.syn = m.syn;
    m.direct = &d;
    RunHooks none;
    run_simulation(m, none);

    const double V = m.V[m.Nts];
    const double I_leak = m.gL * (V - m.VL);
    const double I_syn = current_by_hand(c.syn, V, m.Square);
    EXPECT_LT(std::fabs(I_leak + I_syn), 1e-6 * m.gL) << c.name << ": V " << V;
    // Moved off rest by the synapses, towards their reversal potentials.
    EXPECT_GT(std::fabs(V - m.Vrest), 1e-3) << c.name;
    double g = m.gL;
    for (const Syn& x : c.syn) g += x.g_nS * 1e-6 / m.Square * (x.blocked ? mg_block(V) : 1);
    EXPECT_NEAR(m.g_ph[m.Nts], g, 1e-9 * g) << c.name;
    EXPECT_NEAR(d.V[0], V, 1e-5) << c.name;
    EXPECT_EQ(d.spike_count[0], 0) << c.name;
  }
}

}  // namespace
}  // namespace rdsim
