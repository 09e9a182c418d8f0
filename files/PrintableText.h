// A text given by a user (a path, a name, a key) as a message quotes it: NUL and the other
// control bytes but line ends and tabs as \xHH, so that nothing cuts the message short.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace rdsim {

[[nodiscard]] inline std::string printable_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 32 && c != 127) || c == '\n' || c == '\t') {
      out.push_back(ch);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace rdsim
