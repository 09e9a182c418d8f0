// The charts drawn offscreen into PNG files, as a program without windows (rdsim-batch) does:
// no QApplication exists beforehand and no display is needed.
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "tests/ui/UiSupport.h"
#include "ui/correspond/Correspond.h"
#include "ui/graph_0d.h"

namespace {

// Draws the charts without a window system, reads each PNG back from the working directory and
// counts pixels of each line's colour to tell that the line was drawn. The first half feeds
// made-up points to the main chart; the second fills a model through a panel, runs it and draws
// the phase charts from the state it leaves. Failed checks add to one shared count, which decides
// the exit status.
int failures = 0;

// A failure does not end the program, so one run reports them all and later checks still execute.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

// Keeps the marker position that the run hands out, since the phase charts are drawn only after
// the run has returned. A later placement overwrites an earlier one.
class MarkerHooks : public rdsim::RunHooks {
 public:
  explicit MarkerHooks(rdsim::Panel& p) : panel_(p) {}
  // The rdsim:: is needed: inside the class the plain name finds this one-argument member, which
  // hides the free function.
  void show_parameters(rdsim::Model& m) override { rdsim::show_parameters(m, panel_); }
  void place_threshold_marker(double x_ms, double y) override { marker = {true, x_ms, y}; }
  rdsim::MarkerPoint marker;

 private:
  // Not owned: the panel has to outlive the hooks, as it does in main, where it is declared first.
  rdsim::Panel& panel_;
};

}  // namespace

int main() {
  // Has to come before any chart is saved, because saving one leaves an application behind.
  check(QCoreApplication::instance() == nullptr, "no application before the first chart");

  // the main chart from recorded points
  std::vector<rdsim::TimePoint> points;
  // The rate is a sawtooth from 0 to 99.5 that drops to 0 at every 200th point; V climbs from
  // -64.99 to -55.
  for (int k = 1; k <= 1000; ++k) points.push_back({k * 0.1, k % 200 * 0.5, -65 + k * 0.01});
  check(rdsim::save_main_chart_png("main.png", points, 800, 400), "main chart written");
  check(QCoreApplication::instance() != nullptr, "an application exists after the first chart");
  const QImage main_png("main.png");
  check(main_png.width() == 800 && main_png.height() == 400, "main chart has the size asked for");
  check(rdsim::uitest::count_pixels_near(main_png, Qt::red, 0, 400) > 500, "main chart shows the red nu line");
  check(rdsim::uitest::count_pixels_near(main_png, QColor(0, 0, 128), 0, 400) > 500, "main chart shows the navy V line");

  // "nu direct" in green where the points have it, and only there
  const QColor direct_green(0, 160, 70);
  check(rdsim::uitest::count_pixels_near(main_png, direct_green, 0, 400) == 0, "no nu direct without a direct rate");
  std::vector<rdsim::TimePoint> with_direct = points;
  // Values run from 20 to 59.2 and start again every 50 points.
  for (std::size_t k = 0; k < with_direct.size(); ++k) with_direct[k].nu_direct_Hz = 20 + k % 50 * 0.8;
  check(rdsim::save_main_chart_png("direct.png", with_direct, 800, 400), "main chart with nu direct written");
  const QImage direct_png("direct.png");
  check(rdsim::uitest::count_pixels_near(direct_png, direct_green, 0, 400) > 500, "main chart shows the green nu direct line");
  check(rdsim::uitest::count_pixels_near(direct_png, Qt::red, 0, 400) > 500, "nu is still drawn beside it");

  // the phase-space charts from the state after a run
  rdsim::uitest::write_threshold_fixtures();
  rdsim::Model m;
  m.data_dir = RDSIM_SOURCE_DIR "/data";
  rdsim::Panel panel(m);
  rdsim::load_defaults(m);
  rdsim::show_parameters(m, panel);
  MarkerHooks hooks(panel);
  rdsim::run_simulation(m, hooks);
  check(hooks.marker.placed, "a Tarn run places the threshold marker");
  check(rdsim::save_phase_charts_png("phase.png", m, hooks.marker, 700, 800), "phase charts written");
  const QImage phase("phase.png");
  check(phase.width() == 700 && phase.height() == 800, "phase charts have the size asked for");
  check(rdsim::uitest::count_pixels_near(phase, Qt::red, 0, 400) > 300, "upper chart shows the red density");
  check(rdsim::uitest::count_pixels_near(phase, QColor(128, 128, 0), 400, 800) > 100, "lower chart shows the olive nn line");
  check(rdsim::uitest::count_pixels_near(phase, QColor(240, 90, 0), 400, 800) > 10, "lower chart shows the orange marker");

  // a point that is not a number (a run that failed in its step) is left out of the axes
  points.front().nu_Hz = std::numeric_limits<double>::quiet_NaN();
  // Each series loses one point and keeps 999 finite ones, so the pixel limits of the first chart
  // still apply.
  points.back().V_mV = std::numeric_limits<double>::infinity();
  check(rdsim::save_main_chart_png("main-nan.png", points, 800, 400), "main chart with a nan written");
  const QImage nan_png("main-nan.png");
  check(rdsim::uitest::count_pixels_near(nan_png, Qt::red, 0, 400) > 500, "the other points of nu are still drawn");
  check(rdsim::uitest::count_pixels_near(nan_png, QColor(0, 0, 128), 0, 400) > 500, "the other points of V are still drawn");

  check(!rdsim::save_main_chart_png("no/such/dir/main.png", points), "an unwritable file is reported");
  check(!rdsim::save_phase_charts_png("no/such/dir/phase.png", m, {}), "an unwritable file is reported");

  std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
  // The count itself is not returned, as a status cut to eight bits would turn 256 failures into
  // 0.
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
