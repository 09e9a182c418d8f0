// Helpers shared by the GoogleTest programs.
#pragma once

#include <string>
#include <vector>

#include "model/Model.h"
#include "model/RunHooks.h"

namespace rdsim::test {

// A Model after start-up: load_defaults, data files from the source tree's data/.
Model started_model();
// started_model with the type picked and its preset applied.
Model started_model_of(const char* type);

// Moves the process into a fresh, empty directory of its own for its lifetime (under the
// system's temporary folder, never where the program was started), so fixture data files of one test never meet another's,
// even when ctest runs tests in parallel. Back to the previous directory at the end.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

// Writes text to a file in the working directory (use a ScopedWorkDir first).
void write_file(const std::string& name, const std::string& text);
void remove_file(const std::string& name);
// The whole of a file, byte for byte; "" when it cannot be opened.
std::string read_file(const std::string& path);

// Records every call-back of a run, in order.
class RecordingHooks : public RunHooks {
 public:
  struct Call {
    std::string what;  // "show_parameters", "plot_time_point", ...
    int step;          // step_count at the call
    double t;
  };
  std::vector<Call> calls;
  std::vector<double> nu;  // nu at every plot_time_point
  void show_parameters(Model& m) override;
  void plot_time_point(Model& m) override;
  void plot_profiles(Model& m) override;
  void place_threshold_marker(double x_ms, double y) override;
  void process_events(Model& m) override;
  double marker_x = -1, marker_y = -1;
};

}  // namespace rdsim::test
