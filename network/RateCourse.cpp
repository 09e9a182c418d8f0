/*
 * Turns comma-separated text into a rate course, checks a course of any kind, and evaluates one at
 * a given time. parse_rate_table gathers the points row by row and hands the finished course to
 * rate_course_problem, so a table it returns has passed that check. rate_at checks nothing but
 * emptiness: it relies on equally long vectors and strictly rising times, so a course built
 * another way needs rate_course_problem first.
 */
#include "network/RateCourse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace rdsim::net {

namespace {

constexpr std::size_t kMaxTablePoints = 10000000;

// The result is a view into the caller's characters and lives no longer than they do. Dropping
// '\r' lets lines ending in CRLF parse like plain ones.
std::string_view trim(std::string_view s) {
  const auto not_space = [](char c) { return c != ' ' && c != '\t' && c != '\r'; };
  while (!s.empty() && !not_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && !not_space(s.back())) s.remove_suffix(1);
  return s;
}

// The whole field as a finite number, or nothing.
bool parse_number(std::string_view s, double& x) {
  s = trim(s);
  // std::from_chars accepts a leading minus but no plus, so one plus is taken off first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  // Comparing end refuses trailing text: "12ms" stops at the m. isfinite is needed because
  // from_chars also reads "inf" and "nan".
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(x);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A field of a header row: a column name such as t_ms or "rate_Hz" (quotes allowed), never a
// word a number could be read from (nan, inf).
bool is_column_name(std::string_view s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty() || !letter(s.front())) return false;
  std::string lower;
  for (char c : s) {
    if (!letter(c) && !digit(c)) return false;
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Without this a first row "nan,inf" would be skipped as a header instead of being refused as
  // data.
  return lower != "nan" && lower != "inf" && lower != "infinity";
}

}  // namespace

RateCourse constant_rate(double rate_Hz) {
  RateCourse r;
  r.rate_Hz = rate_Hz;
  return r;
}

double rate_at(const RateCourse& r, double t_ms) {
  if (r.kind == RateCourse::Kind::Constant) return r.rate_Hz;
  const std::vector<double>& t = r.t_ms;
  const std::vector<double>& v = r.rates_Hz;
  if (t.empty()) return 0;
  // First point after t_ms.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), t_ms) - t.begin());
  // A step takes effect at its own time: with times 0, 10 and rates 5, 8, t_ms = 10 gives k = 2
  // and so 8.
  if (r.kind == RateCourse::Kind::Steps) return k == 0 ? 0 : v[k - 1];
  if (k == 0) return v.front();
  if (k == t.size()) return v.back();
  // Strictly rising times keep the divisor above 0. Between (0, 5) and (10, 8), t_ms = 4 gives w =
  // 0.4 and a rate of 6.2.
  const double w = (t_ms - t[k - 1]) / (t[k] - t[k - 1]);
  return v[k - 1] + w * (v[k] - v[k - 1]);
}

std::string rate_course_problem(const RateCourse& r) {
  const auto bad_rate = [](double x) { return !std::isfinite(x) || x < 0; };
  if (r.kind == RateCourse::Kind::Constant) {
    if (bad_rate(r.rate_Hz)) return "the rate must be a finite number of at least 0 Hz";
    return "";
  }
  // Comes before the loop, which indexes both vectors with the same k.
  if (r.t_ms.size() != r.rates_Hz.size()) return "times and rates differ in number";
  if (r.t_ms.empty()) return "the rate's time course has no points";
  for (std::size_t k = 0; k < r.t_ms.size(); ++k) {
    if (!std::isfinite(r.t_ms[k])) return "a time of the rate's course is not a finite number";
    if (bad_rate(r.rates_Hz[k]))
      return "the rate at t = " + std::to_string(r.t_ms[k]) + " ms is below 0 or not finite";
    // Equal times are refused too, since rate_at would divide by their difference.
    if (k > 0 && !(r.t_ms[k] > r.t_ms[k - 1]))
      return "the times of the rate's course must rise (t = " + std::to_string(r.t_ms[k]) +
             " ms follows " + std::to_string(r.t_ms[k - 1]) + " ms)";
  }
  return "";
}

RateCourse parse_rate_table(std::string_view text, const std::string& name) {
  if (text.find('\0') != std::string_view::npos)
    throw std::runtime_error(name + ": holds NUL bytes, not a text table");
  // the byte-order mark that spreadsheets put before "CSV UTF-8"
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  RateCourse r;
  r.kind = RateCourse::Kind::Table;
  r.source = name;
  int n = 0;
  bool header_allowed = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view l = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines count as well, so the number in an error matches the text's own
    // line.
    ++n;
    if (l.empty() || l.front() == '#') continue;
    const std::size_t comma = l.find(',');
    const bool two_fields =
        comma != std::string_view::npos && l.find(',', comma + 1) == std::string_view::npos;
    if (header_allowed && two_fields && is_column_name(l.substr(0, comma)) &&
        is_column_name(l.substr(comma + 1))) {
      header_allowed = false;
      continue;
    }
    // The first row that is neither blank nor a comment settles the matter; a later row of names
    // is refused as data.
    header_allowed = false;
    double t = 0, v = 0;
    if (!two_fields || !parse_number(l.substr(0, comma), t) ||
        !parse_number(l.substr(comma + 1), v))
      throw std::runtime_error(name + ", line " + std::to_string(n) +
                               ": expected two numbers \"t_ms,rate_Hz\", not \"" +
                               std::string(l.substr(0, 64)) + (l.size() > 64 ? "..." : "") + "\"");
    if (r.t_ms.size() >= kMaxTablePoints)
      throw std::runtime_error(name + ": more than " + std::to_string(kMaxTablePoints) +
                               " points");
    r.t_ms.push_back(t);
    r.rates_Hz.push_back(v);
  }
  // Text without data rows ends here, as a course with no points.
  const std::string problem = rate_course_problem(r);
  if (!problem.empty()) throw std::runtime_error(name + ": " + problem);
  return r;
}

}  // namespace rdsim::net
