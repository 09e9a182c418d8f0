/*
 * Builds ready-to-run models for tests, gives a test its own working directory, and records the
 * hook calls of a run. ScopedWorkDir changes the current directory of the whole process, so
 * relative names given to the file helpers resolve inside it while it lives. RecordingHooks
 * appends to one list, which keeps the order across the different hooks.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rdsim::test {

Model started_model() {
  Model m;
  m.data_dir = RDSIM_SOURCE_DIR "/data";
  load_defaults(m);
  m.n_steps = 1000;  // what filling the t_end control sets at start-up
  return m;
}

Model started_model_of(const char* type) {
  Model m = started_model();
  set_HH_type(m, type);
  apply_preset(m);
  return m;
}

ScopedWorkDir::ScopedWorkDir() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path().string();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  // Parameterised tests have slashes in their names, which would nest directories: "A/B.C/0"
  // becomes "A_B.C_0".
  for (char& c : name)
    if (c == '/') c = '_';
  // under the system's temporary folder, wherever the test program was started from
  const fs::path dir = fs::temp_directory_path() / ("rdsim-wd-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  path_ = dir.string();
}

ScopedWorkDir::~ScopedWorkDir() {
  namespace fs = std::filesystem;
  // With an error code these calls report failure without throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

void remove_file(const std::string& name) { std::remove(name.c_str()); }

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  // No model is passed here, so -1 and 0 fill the step and time.
  calls.push_back({"place_threshold_marker", -1, 0});
  marker_x = x_ms;
  marker_y = y;
}
void RecordingHooks::process_events(Model& m) {
  calls.push_back({"process_events", m.step_count, m.t});
}

}  // namespace rdsim::test
