// Writes the error-function table "erfic.dat": pairs (x, erf(x)) on a uniform grid from -3 to 3,
// 1001 lines, 17 significant digits, one pair per line and no empty line at the end.
//
//   make_erf_table [FILE]     (standard output without FILE)

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_erf_table [FILE]\n");
    return 2;
  }
  std::FILE* out = stdout;
  if (argc == 2) {
    out = std::fopen(argv[1], "w");
    if (out == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
  }
  constexpr int kIntervals = 1000;  // 1001 lines, the most the model reads
  constexpr double kHalfWidth = 3.0;
  for (int j = 0; j <= kIntervals; ++j) {
    const double x = (2 * j - kIntervals) * kHalfWidth / kIntervals;
    std::fprintf(out, "%.17g %.17g\n", x, std::erf(x));
  }
  if (out != stdout && std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
