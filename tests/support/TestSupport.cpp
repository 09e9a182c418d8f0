#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>

namespace rdsim::test {

Model started_model() {
  Model m;
  m.data_dir = RDSIM_SOURCE_DIR "/data";
  load_defaults(m);
  m.n_steps = 1000;  // what filling the t_end control sets at start-up
  return m;
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

void remove_file(const std::string& name) { std::remove(name.c_str()); }

void RecordingHooks::show_parameters(Model& m) {
  calls.push_back({"show_parameters", m.step_count, m.t});
}
void RecordingHooks::plot_time_point(Model& m) {
  calls.push_back({"plot_time_point", m.step_count, m.t});
  nu.push_back(m.nu);
}
void RecordingHooks::plot_profiles(Model& m) {
  calls.push_back({"plot_profiles", m.step_count, m.t});
}
void RecordingHooks::place_threshold_marker(double x_ms, double y) {
  calls.push_back({"place_threshold_marker", -1, 0});
  marker_x = x_ms;
  marker_y = y;
}
void RecordingHooks::process_events(Model& m) {
  calls.push_back({"process_events", m.step_count, m.t});
}

}  // namespace rdsim::test
