/*
 * Formats doubles as locale-free text through put_shortest, which both the string and the CSV row
 * writers call.
 */
#include "files/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace rdsim {

// Writes no terminating NUL, so a caller must use the returned end, as shortest_text does for its
// length.
char* put_shortest(char* first, double v) {
  if (v == 0) {  // no "-0"
    *first = '0';
    return first + 1;
  }
  if (std::isnan(v)) {  // no "-nan"
    std::memcpy(first, "nan", 3);
    return first + 3;
  }
  return std::to_chars(first, first + kShortestTextMax, v).ptr;
}

std::string shortest_text(double v) {
  char buf[kShortestTextMax];
  return std::string(buf, put_shortest(buf, v));
}

bool write_number_row(std::FILE* f, std::span<const double> values) {
  char row[kShortestTextMax * 16];
  std::size_t used = 0;
  for (const double v : values) {
    if (used + kShortestTextMax + 1 > sizeof row) {  // a long row goes out in parts
      if (std::fwrite(row, 1, used, f) != used) return false;
      used = 0;
    }
    if (used > 0) row[used++] = ',';
    used = static_cast<std::size_t>(put_shortest(row + used, v) - row);
  }
  row[used++] = '\n';
  // True means stdio accepted the bytes; a full disk may show only at flush or close.
  return std::fwrite(row, 1, used, f) == used;
}

}  // namespace rdsim
