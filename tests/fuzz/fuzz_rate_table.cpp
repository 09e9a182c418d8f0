// Fuzzes the reader of rate tables (t_ms,rate_Hz rows). A refused table throws a
// std::runtime_error naming it; a table taken has as many rates as times, times rising and
// every value finite, rates at least 0, and a finite rate at any time.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "network/RateCourse.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rdsim::net::RateCourse r;
  try {
    r = rdsim::net::parse_rate_table(text, "fuzz.csv");
  } catch (const std::runtime_error& e) {
    require(std::string_view(e.what()).starts_with("fuzz.csv"));
    return 0;
  }
  require(!r.t_ms.empty() && r.t_ms.size() == r.rates_Hz.size());
  for (std::size_t k = 0; k < r.t_ms.size(); ++k) {
    require(std::isfinite(r.t_ms[k]) && std::isfinite(r.rates_Hz[k]) && r.rates_Hz[k] >= 0);
    if (k > 0) require(r.t_ms[k] > r.t_ms[k - 1]);
  }
  for (const double t : {-1e300, r.t_ms.front(), 0.5 * (r.t_ms.front() + r.t_ms.back()), 1e300})
    require(std::isfinite(rdsim::net::rate_at(r, t)) && rdsim::net::rate_at(r, t) >= 0);
  return 0;
}
