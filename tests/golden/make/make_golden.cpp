// Writes the outputs of the canonical runs into a directory (tests/golden/data), on purpose:
// only when a change of the model's numbers is intended. Usage: make_golden DATA_DIR OUT_DIR
#include <cstdio>
#include <exception>
#include <string>

#include "golden/GoldenRuns.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_golden DATA_DIR OUT_DIR\n");
    return 2;
  }
  try {
    for (const rdsim::golden::Case& c : rdsim::golden::cases()) {
      const rdsim::golden::Result r = rdsim::golden::run_case(c, argv[1]);
      rdsim::golden::write_table(rdsim::golden::steps_path(argv[2], c), r.steps);
      rdsim::golden::write_table(rdsim::golden::profiles_path(argv[2], c), r.profiles);
      std::printf("%s: %zu steps, %zu cells\n", c.name, r.steps.rows.size(),
                  r.profiles.rows.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_golden: %s\n", e.what());
    return 1;
  }
  return 0;
}
