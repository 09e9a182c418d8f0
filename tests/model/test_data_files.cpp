// The error-function table's reader: what it refuses (with the file and the line) and what it
// takes, read from text as the file would give it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "model/data/DataFiles.h"
#include "model/data/ErfFile.h"
#include "model/Faults.h"
#include "model/Model.h"

namespace rdsim {
namespace {

// (x, erf x) from `from` to `to` in steps of 0.25, with y replaced at one line (1-based; 0:
// none) by `y_at`.
std::string erf_text(double from = -3, double to = 3, int line = 0, const char* y_at = "") {
  std::string text;
  int k = 0;
  for (double x = from; x <= to + 1e-9; x += 0.25) {
    ++k;
    char buf[80];
    if (k == line)
      std::snprintf(buf, sizeof buf, "%.17g %s\n", x, y_at);
    else
      std::snprintf(buf, sizeof buf, "%.17g %.17g\n", x, std::erf(x));
    text += buf;
  }
  return text;
}

ErfTable read(const std::string& text) {
  NumberReader in = NumberReader::from_text(text, "erfic.dat");
  return read_erf_table(in);
}

TEST(ErfFile, RefusesWhatWouldGiveWrongRates) {
  char before_zero[40];  // the value of the line before x = 0
  volatile double x = -0.25;  // erf at run time, as erf_text computes it
  std::snprintf(before_zero, sizeof before_zero, "%.17g", std::erf(x));
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"a span that overflows", "-1e308 -0.5\n0 0\n1e308 0.5\n", 3, "finite"},
      {"off the grid", "-3 -0.99\n-1 0\n3 0.99\n", 2, "uniform grid"},
      {"erf of 2", erf_text(-3, 3, 4, "2"), 4, "outside [-1, 1]"},
      {"erf of exactly 1 next to 2.8", erf_text(-3, 3, 25, "1"), 25, "below 1"},
      {"erf of exactly -1 next to -2.8", erf_text(-3, 3, 1, "-1"), 1, "below 1"},
      {"erf falling", erf_text(-3, 3, 13, "0.5"), 14, "falls"},
      {"erf flat where the table is used", erf_text(-3, 3, 13, before_zero), 13, "does not rise"},
      {"a subnormal number", erf_text(-3, 3, 13, "1e-310"), 13, "normal"},
      {"a line with one number", "-3 -0.99\n0\n3 0.99\n", 2, "has one"},
      {"two lines", "-3 -0.99\n", 0, "fewer than 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)read(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.file(), "erfic.dat");
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ErfFile, TakesWhatTheLookupCanUse) {
  const ErfTable plain = read(erf_text());
  EXPECT_EQ(plain.erf_count, 24);
  EXPECT_TRUE(plain.erf_valid);
  // Blank lines at the end are the end of the data, also with blanks, tabs or CR on them.
  for (const char* tail : {"\n", "\n\n\n", "  \n\t\n", "\r\n", " "}) {
    const ErfTable t = read(erf_text() + tail);
    EXPECT_EQ(t.erf_count, 24) << "tail of " << std::string(tail).size() << " characters";
    EXPECT_EQ(t.x, plain.x);
    EXPECT_EQ(t.y, plain.y);
  }
  // Exactly 1 (or -1) beyond the part of the table that lookups read.
  const ErfTable wide = read(erf_text(-4, 4, 1, "-1") + "4.25 1\n");
  EXPECT_EQ(wide.erf_count, 33);
  // Anything after the second number on a line is skipped.
  EXPECT_EQ(read("-3 -0.99 note\n0 0 x\n3 0.99\n").erf_count, 2);
}

// More than 1001 lines of data is refused, at the first line too many; blank lines after the
// 1001st do not count.
TEST(ErfFile, AtMost1001Lines) {
  std::string text;
  for (int j = 0; j <= 1000; ++j) {
    char buf[80];
    const double x = -3 + j * 0.006;
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", x, std::erf(x));
    text += buf;
  }
  EXPECT_EQ(read(text + "\n\n").erf_count, 1000);
  try {
    (void)read(text + "3.006 0.99998\n");
    ADD_FAILURE() << "loaded";
  } catch (const DataFileError& e) {
    EXPECT_EQ(e.line(), 1002);
    EXPECT_NE(std::string(e.what()).find("more than 1001"), std::string::npos);
  }
}

}  // namespace
}  // namespace rdsim
