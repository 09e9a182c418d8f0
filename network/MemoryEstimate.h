// What a network needs in memory before it is built or run, so that what cannot fit is refused
// with the figure at the start instead of ending late on an allocation failure: the populations'
// models when a file is loaded; the delays' history, the direct simulation and its sparse
// partners when a run starts. Figures are in bytes, as doubles (they may exceed any integer).
#pragma once

#include <string>

#include "network/Network.h"
#include "network/NetworkRun.h"

namespace rdsim::net {

struct RunMemory {
  double history = 0;   // fired fluxes of every population over the longest delay, both sides
  double direct = 0;    // the direct simulation's neurons and their conductances
  double partners = 0;  // sparse coupling: partners, their index and the delayed deliveries
  [[nodiscard]] double total() const { return history + direct + partners; }
};

// What run_network allocates for this network and these settings.
[[nodiscard]] RunMemory run_memory(const Network& net, const DirectNetworkSettings& direct);

// What building `populations` populations takes (a model each).
[[nodiscard]] double populations_memory(double populations);

// The memory the system can give this process now (MemAvailable of /proc/meminfo), 0 when it
// does not say.
[[nodiscard]] double available_memory();

// "" when `need` bytes fit in `available` (or available is 0: unknown), else the refusal:
// "it would need about 37.2 GB of memory (<parts>), more than the 16.3 GB available".
[[nodiscard]] std::string memory_problem(double need, const std::string& parts, double available);

// The refusal of a run that does not fit, naming each part; "" when it fits.
[[nodiscard]] std::string run_memory_problem(const RunMemory& m, double available);

// A figure of bytes as a message shows it: "37.2 GB", "512 MB".
[[nodiscard]] std::string memory_text(double bytes);

}  // namespace rdsim::net
