// Numbers in files: the shortest text that reads back as the same double, whatever the sign of
// zero or the user's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "files/NumberText.h"

namespace rdsim {
namespace {

TEST(NumberText, ShortestTextOfKnownValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},       {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "0"},
      {0.0, "0"},         {100, "100"},                       {-65.7, "-65.7"},
      {1e-5, "1e-05"},    {123.49999999999999, "123.49999999999999"},
      {1e21, "1e+21"},    {5e-324, "5e-324"},                 {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {inf, "inf"},       {-inf, "-inf"},                     {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_text(c.v), c.text) << c.text;
}

// Random doubles of every magnitude read back exactly and are never longer than "%.17g".
TEST(NumberText, ReadsBackExactlyAndNeverLonger) {
  std::mt19937_64 rng(7);
  for (int k = 0; k < 20000; ++k) {
    std::uint64_t bits = rng();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string t = shortest_text(v);
    EXPECT_EQ(std::strtod(t.c_str(), nullptr), v == 0 ? 0.0 : v) << t;
    char g[40];
    std::snprintf(g, sizeof g, "%.17g", v);
    EXPECT_LE(t.size(), std::strlen(g)) << t << " vs " << g;
  }
}

// A row: values separated by commas, a line end; a comma locale changes nothing.
TEST(NumberText, RowsInAnyLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing: the C locale then
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(write_number_row(f, {0.5, -0.0, 1e-300, 42}));
  std::rewind(f);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(line, "0.5,0,1e-300,42\n");
}

}  // namespace
}  // namespace rdsim
