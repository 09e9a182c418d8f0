// Time of one run (Nts = 100, 20000 steps) in the windows, against the same run with the
// parameters panel but no windows; with --network FILE [t_end_ms], of that network's run in the
// windows against the same run without them (as rdsim-batch --network runs it). Run it under xvfb-run; prints both times and their ratio, in
// wall time and in this thread's CPU time (the X server's work not counted; on a shared machine
// the CPU times are the steadier figures).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <string>

#include "model/Model.h"
#include "model/Run.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/NetworkDesk.h"
#include "files/NetworkFile.h"
#include "ui/Unit1.h"

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// What a program without windows does at the call-back points: only the controls' logic.
class PanelOnly : public rdsim::RunHooks {
 public:
  explicit PanelOnly(rdsim::Panel& p) : panel_(p) {}
  void show_parameters(rdsim::Model& m) override { rdsim::show_parameters(m, panel_); }

 private:
  rdsim::Panel& panel_;
};

struct PlainRun {
  int steps = 0, Nts = 0;
  double wall_s = 0, cpu_s = 0;
};

// The default run of t_end_ms with the parameters panel and no windows, timed.
PlainRun run_without_windows(const char* t_end_ms) {
  rdsim::Model m;
  m.data_dir = RDSIM_SOURCE_DIR "/data";
  rdsim::Panel panel(m);
  rdsim::load_defaults(m);
  rdsim::show_parameters(m, panel);
  panel.set_text(rdsim::Ctl::t_end, t_end_ms);
  PanelOnly hooks(panel);
  QElapsedTimer timer;
  timer.start();
  const double cpu0 = cpu_seconds();
  rdsim::run_simulation(m, hooks);
  return {m.step_count, m.Nts, timer.nsecsElapsed() * 1e-9, cpu_seconds() - cpu0};
}

// The network of the file run without windows, timed.
PlainRun network_without_windows(const std::string& file, const std::string& t_end_ms) {
  std::string text = rdsim::read_network_file(file);
  if (!t_end_ms.empty()) text = rdsim::set_network_value(text, "t_end", t_end_ms);
  rdsim::NetworkDocument doc = rdsim::load_network_text(text, file, RDSIM_SOURCE_DIR "/data");
  rdsim::net::NetworkRun run;
  run.direct = doc.direct;
  QElapsedTimer timer;
  timer.start();
  const double cpu0 = cpu_seconds();
  rdsim::net::run_network(doc.net, run, nullptr);
  return {run.step_count, doc.net.populations.front().model.Nts, timer.nsecsElapsed() * 1e-9, cpu_seconds() - cpu0};
}

struct WindowRun {
  double wall_s = 0, cpu_s = 0;
};

// Presses "Run" in the windows; the run's times to its end.
WindowRun timed_window_run(const rdsim::Desktop& d) {
  QElapsedTimer timer;
  timer.start();
  const double cpu0 = cpu_seconds();
  rdsim::uitest::press_run(d);
  WindowRun r;
  r.cpu_s = cpu_seconds() - cpu0;
  r.wall_s = timer.nsecsElapsed() * 1e-9;
  return r;
}

int network_bench(const std::string& file, const std::string& t_end_ms) {
  (void)network_without_windows(file, t_end_ms);  // warm-up
  double window_s = 0, window_cpu = 0;
  {
    auto d = rdsim::uitest::make_desktop();
    if (!QTest::qWaitForWindowExposed(d->form1())) return 1;
    if (!d->network().open_network(QString::fromStdString(file))) return 1;
    if (!t_end_ms.empty())
      rdsim::uitest::type_into(rdsim::uitest::spin(*d, "DDSpinEdit7"), QString::fromStdString(t_end_ms));
    const WindowRun w = timed_window_run(*d);
    window_s = w.wall_s;
    window_cpu = w.cpu_s;
    std::printf("window:    %zu populations, %d steps, %.3f s (CPU %.3f s)\n",
                d->network().last_run().net.populations.size(),
                d->network().last_run().net.populations.front().model.step_count, window_s, window_cpu);
  }
  const PlainRun plain = network_without_windows(file, t_end_ms);
  std::printf("no window: %d steps, %.3f s (CPU %.3f s)\n", plain.steps, plain.wall_s, plain.cpu_s);
  std::printf("ratio:     %.2f (CPU %.2f)\n", window_s / plain.wall_s, window_cpu / plain.cpu_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--network") return network_bench(argv[2], argc > 3 ? argv[3] : "");
  const char* t_end_ms = argc > 1 ? argv[1] : "2000";

  // The model's code warmed up first (its pages, its library bindings, the CPU's clock), so
  // that the window run, which comes first, is not charged with what any first run pays.
  (void)run_without_windows(t_end_ms);

  double window_s = 0, window_cpu = 0;
  {
    auto d = rdsim::uitest::make_desktop();
    if (!QTest::qWaitForWindowExposed(d->form1())) return 1;
    rdsim::uitest::type_into(rdsim::uitest::spin(*d, "DDSpinEdit7"), QString::fromLatin1(t_end_ms));
    const WindowRun w = timed_window_run(*d);
    window_s = w.wall_s;
    window_cpu = w.cpu_s;
    std::printf("window:   %d steps, Nts %d, %.3f s (CPU %.3f s)\n", d->model().step_count,
                d->model().Nts, window_s, window_cpu);
  }
  const PlainRun plain = run_without_windows(t_end_ms);
  const double plain_s = plain.wall_s, plain_cpu = plain.cpu_s;
  std::printf("no window: %d steps, Nts %d, %.3f s (CPU %.3f s)\n", plain.steps, plain.Nts, plain_s,
              plain_cpu);
  std::printf("ratio:    %.2f (CPU %.2f)\n", window_s / plain_s, window_cpu / plain_cpu);
  return 0;
}
