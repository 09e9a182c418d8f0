// Fuzzes the control texts: what a user types into a spin edit of the parameters window (or
// gives to rdsim-batch --set). The first byte picks the control, the rest is the text. Every
// text reads as a finite number, and the control's handler and the controls shown again leave
// every parameter finite, Nts within the profiles and the number of steps within its cap.
#include <cmath>
#include <cstdint>
#include <string>

#include "model/Model.h"
#include "ui/correspond/Correspond.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& table = rdsim::control_table();
  const rdsim::ControlEntry& row = table[data[0] % table.size()];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const double v = rdsim::parse_control_text(text);
  require(std::isfinite(v));

  rdsim::Model* m = &rdsim::fuzz::model();
  *m = rdsim::Model{};
  rdsim::load_defaults(*m);
  rdsim::Panel panel(*m);
  rdsim::show_parameters(*m, panel);
  panel.set_text(row.id, text);
  for (const rdsim::ControlEntry& s : table) require(std::isfinite(s.get(*m)));
  require(m->Nts >= 0 && m->Nts <= rdsim::kMaxNts);
  require(m->n_steps <= 100000);

  // Shown again, the parameters keep finite values.
  rdsim::show_parameters(*m, panel);
  for (const rdsim::ControlEntry& s : table) require(std::isfinite(s.get(*m)));
  return 0;
}
