// Numbers as the files of the program write them (CSV time courses and profiles, parameter
// files): the shortest decimal text that reads back to the same double ("0.1", "100",
// "1e-05"), in the C locale whatever the user's locale. Zero is written "0" whatever its sign;
// NaN "nan" and the infinities "inf" and "-inf".
#pragma once

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>

namespace rdsim {

// Room for the longest text put_shortest writes ("-2.2250738585072014e-308").
inline constexpr int kShortestTextMax = 32;

// Writes the text of v at `first` (room for kShortestTextMax characters); returns its end.
char* put_shortest(char* first, double v);
[[nodiscard]] std::string shortest_text(double v);

// One CSV row: the values separated by commas, then a line end. false when the write failed.
bool write_number_row(std::FILE* f, std::span<const double> values);
inline bool write_number_row(std::FILE* f, std::initializer_list<double> values) {
  return write_number_row(f, std::span<const double>(values.begin(), values.size()));
}

}  // namespace rdsim
