// A progress bar for rdsim-batch on a terminal: shown only when the runs are expected to take
// more than about a second, redrawn a few times a second, wiped at the end so that nothing of
// it stays on the terminal.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>

namespace rdsim {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  // total_steps: the steps of all runs; enabled: out is a terminal.
  ProgressBar(std::FILE* out, bool enabled, long long total_steps,
              Clock::time_point start = Clock::now())
      : out_(out), enabled_(enabled), total_(total_steps < 1 ? 1 : total_steps), start_(start) {}
  ~ProgressBar() { wipe(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // One more step done; the clock is read every 64 steps.
  void step_done() {
    if (!enabled_) return;
    ++done_;
    if ((done_ & 63) == 0 || done_ == total_) update(done_, Clock::now());
  }

  // `done` steps done at time `now`: draws the bar when it is due.
  void update(long long done, Clock::time_point now) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fraction = done >= total_ ? 1.0 : static_cast<double>(done) / total_;
    const double left = fraction > 0 && fraction < 1 ? elapsed / fraction - elapsed : 0;
    // A quarter of a second gives an estimate; runs expected to end within a second never
    // show a bar.
    if (!shown_ && (elapsed < 0.25 || elapsed + left < 1.0 || fraction >= 1)) return;
    if (shown_ && now - last_draw_ < std::chrono::milliseconds(200) && fraction < 1) return;
    draw(fraction, left);
    last_draw_ = now;
  }

  // Clears the bar's line (before a message, and at the end).
  void wipe() {
    if (!shown_) return;
    std::fprintf(out_, "\r%*s\r", kWidth, "");
    std::fflush(out_);
    shown_ = false;
  }

  [[nodiscard]] bool shown() const { return shown_; }

 private:
  static constexpr int kWidth = 60;  // wider than any bar drawn
  static constexpr int kBar = 30;

  void draw(double fraction, double left) {
    char bar[kBar + 1];
    const int filled = static_cast<int>(fraction * kBar);
    for (int i = 0; i < kBar; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBar] = '\0';
    std::fprintf(out_, "\r[%s] %3d%%  %.0f s left ", bar, static_cast<int>(fraction * 100),
                 std::ceil(left));
    std::fflush(out_);
    shown_ = true;
  }

  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  long long total_;
  long long done_ = 0;
  Clock::time_point start_;
  Clock::time_point last_draw_{};
};

}  // namespace rdsim
