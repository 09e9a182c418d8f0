// Fuzzes the reader of network files. A refused file says so in a NetworkFileError naming the
// file; a file taken builds a network that can be checked (network_problems finds nothing), and
// the network round-trips: written, loaded and written again, it is the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/NetworkFile.h"
#include "network/Network.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rdsim::NetworkDocument doc;
  try {
    doc = rdsim::load_network_text(text, "fuzz.json", "");
  } catch (const rdsim::NetworkFileError& e) {
    require(std::string_view(e.what()).starts_with("Network file \"fuzz.json\": "));
    return 0;
  }
  require(!doc.net.populations.empty());
  require(rdsim::net::network_problems(doc.net).empty());
  const std::string saved = rdsim::network_to_json(doc);
  try {
    const rdsim::NetworkDocument again = rdsim::load_network_text(saved, "saved.json", "");
    require(rdsim::network_to_json(again) == saved);
  } catch (const rdsim::NetworkFileError&) {
    require(false);  // a file this program wrote is refused
  }
  return 0;
}
