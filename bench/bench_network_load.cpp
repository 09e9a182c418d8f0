// Loading a network file of many projections: 30 projections onto each of n/30 Passive
// populations, for n from 1500 to 48000. The time should grow linearly in n (the fitted
// complexity is printed as "BigO"; the populations alone cost about a third of it).
//
//   build/release/bench/bench_network_load

#include <benchmark/benchmark.h>

#include <string>

#include "files/NetworkFile.h"
#include "model/data/DataFiles.h"

namespace {

std::string network_text(int projections) {
  const int P = projections / 30;
  std::string t = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 1,
  "populations": {)";
  for (int i = 0; i < P; ++i) {
    if (i) t += ", ";
    t.append("\"P").append(std::to_string(i)).append(R"(": {"type": "Passive", "N": 100})");
  }
  t += "},\n  \"projections\": {";
  bool first = true;
  for (int j = 0; j < P; ++j)
    for (int d = 1; d <= 30; ++d) {
      const std::string pre = std::string("P").append(std::to_string((j + d) % P));
      const std::string post = std::string("P").append(std::to_string(j));
      if (!first) t += ",\n";
      t.append("\"").append(pre).append("->").append(post).append(R"(": {"pre": ")").append(pre);
      t.append(R"(", "post": ")").append(post).append(R"(", "receptor": "AMPA", "K": 1, "g_nS": 0.1})");
      first = false;
    }
  return t + "}}\n";
}

void LoadNetwork(benchmark::State& state) {
  const std::string text = network_text(static_cast<int>(state.range(0)));
  const std::string data_dir = rdsim::default_data_dir();
  for (auto _ : state) {
    const rdsim::NetworkDocument doc = rdsim::load_network_text(text, "bench.json", data_dir);
    benchmark::DoNotOptimize(doc.net.projections.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(LoadNetwork)->RangeMultiplier(2)->Range(1500, 48000)->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
