// Fuzzes the reader of parameter files. A refused file changes nothing: the parameter set shown
// before and after is the same text. A file taken leaves every control finite and within its
// domain, and the set it leaves round-trips: saved, loaded into a fresh start and saved again,
// it is the same text.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/Model.h"
#include "ui/correspond/Correspond.h"
#include "files/ParamFile.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

namespace {

// A fresh start, as the programs make it: defaults, then the parameters shown.
void start(rdsim::Model& m, rdsim::Panel& p) {
  m = rdsim::Model{};
  rdsim::load_defaults(m);
  rdsim::show_parameters(m, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rdsim::Model& m = rdsim::fuzz::model();
  rdsim::Panel panel(m);
  start(m, panel);
  const std::string before = rdsim::param_file_to_json(m, panel);
  try {
    rdsim::load_param_text(m, panel, text, "fuzz.json");
  } catch (const rdsim::ParamFileError& e) {
    require(std::string_view(e.what()).starts_with("Parameter file \"fuzz.json\": "));
    require(rdsim::param_file_to_json(m, panel) == before);
    return 0;
  }
  for (const rdsim::ControlEntry& s : rdsim::control_table()) {
    const double v = s.get(m);
    require(std::isfinite(v) && panel.error(s.id).empty());
    require(rdsim::domain_error(s.id, v * s.factor).empty());
  }
  require(m.Nts >= 0 && m.Nts <= rdsim::kMaxNts);

  const std::string saved = rdsim::param_file_to_json(m, panel);
  start(m, panel);
  try {
    rdsim::load_param_text(m, panel, saved, "saved.json");
  } catch (const rdsim::ParamFileError&) {
    require(false);  // a file this program wrote is refused
  }
  require(rdsim::param_file_to_json(m, panel) == saved);
  return 0;
}
