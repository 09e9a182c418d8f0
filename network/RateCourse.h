// The rate of an external input over time: constant, held steps, or a table with linear
// interpolation between its points.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rdsim::net {

struct RateCourse {
  enum class Kind { Constant, Steps, Table };
  Kind kind = Kind::Constant;
  double rate_Hz = 0;  // Constant
  // Steps and Table: times (ms, ascending) and rates (Hz). Steps: each rate holds from its time
  // until the next; 0 before the first. Table: linear between points; the first rate before the
  // first time and the last rate after the last.
  std::vector<double> t_ms, rates_Hz;
  std::string source;  // the file a table was read from ("" when given inline)
};

[[nodiscard]] RateCourse constant_rate(double rate_Hz);

// The rate (Hz) at time t_ms.
[[nodiscard]] double rate_at(const RateCourse& r, double t_ms);

// What is wrong with it ("" when nothing): times not ascending, a negative or non-finite rate,
// an empty table.
[[nodiscard]] std::string rate_course_problem(const RateCourse& r);

// A table of "t_ms,rate_Hz" rows from the text of a file: a UTF-8 byte-order mark before it is
// skipped, so are blank lines and lines starting with #; the first row may be a header of two
// column names (t_ms,rate_Hz). Any other row that is not two finite numbers is refused.
// Throws std::runtime_error naming the file (`name`) and the line. (Network files read the
// file itself through the programs' bounded reader of input files.)
[[nodiscard]] RateCourse parse_rate_table(std::string_view text, const std::string& name);


}  // namespace rdsim::net
