// rdsim-batch's exit statuses and its stop signals: SIGINT, SIGTERM and SIGHUP ask the runs to
// end after the step in progress, so that every row written is whole; the first signal is
// remembered, a second one of the same kind ends the program at once (removing the temporary
// files, so the outputs keep what they held before).
#pragma once

namespace rdsim {
struct Model;
namespace net {
struct NetworkRun;
}
}  // namespace rdsim

namespace rdsim::batch {

constexpr int kExitOk = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
// As a shell reports a program killed by the signal: 128 + its number.
constexpr int kExitSignalBase = 128;

// Installed before anything else, so that a signal in the first moments is handled too. A
// closed pipe or a file-size limit makes the write fail (EPIPE, EFBIG) instead of killing the
// program, so that it can tell what was written.
void install_signal_handlers();

// The first stop signal that came (0: none).
[[nodiscard]] int stop_signal();
[[nodiscard]] inline bool stop_signalled() { return stop_signal() != 0; }
[[nodiscard]] const char* signal_name(int sig);

// While one lives, a stop signal asks its model (or network run) to stop.
class StopTarget {
 public:
  explicit StopTarget(Model& m);
  explicit StopTarget(net::NetworkRun& run);
  ~StopTarget();
  StopTarget(const StopTarget&) = delete;
  StopTarget& operator=(const StopTarget&) = delete;

 private:
  bool network_;
};

}  // namespace rdsim::batch
