// The desktop program: the one Model of the process, the parameters panel and the three
// windows, and the call-back points of a run (show_parameters, plot_time_point, plot_profiles,
// the "xThr" marker, processing of window events).
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <memory>
#include <string>

#include "model/direct/Direct.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"
#include "ui/correspond/ParamHistory.h"
#include "ui/graph_0d.h"

namespace rdsim {

struct Model;
class TForm1;
class TForm2;
class TForm4;
class DirectGroup;
class RasterStrip;
class FileMenu;
class NetworkDesk;

class Desktop : public RunHooks, public ControlView {
 public:
  // Creates Form1, Form2 and Form4 in this order; Form2 and Form4 are shown at once, Form1 when
  // show() is called (its first show loads the defaults). Data files are looked for in the
  // working directory, then in data_dir; with data_dir_only (rdsim --data-dir), in data_dir alone.
  explicit Desktop(const std::string& data_dir, bool data_dir_only = false);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  void show();

  // Puts the three windows side by side inside this screen area (the first-start layout); the
  // network window, when it is first shown, goes under the main and phase-space windows,
  // which give it the bottom of their columns.
  void place_windows(const QRect& available);
  // Positions and sizes of the windows are kept in the user's settings (QSettings of the
  // application): written when the Desktop ends, read when the next one starts.
  void save_layout() const;

  [[nodiscard]] Model& model() const { return *model_; }
  [[nodiscard]] Panel& panel() const { return *panel_; }
  [[nodiscard]] TForm1* form1() const { return form1_.get(); }
  [[nodiscard]] TForm2* form2() const { return form2_.get(); }
  [[nodiscard]] TForm4* form4() const { return form4_.get(); }
  [[nodiscard]] DirectGroup* direct_group() const { return direct_group_; }
  [[nodiscard]] RasterStrip& raster_strip() const { return *raster_; }
  // The direct simulation of the last run (N = 0: none ran).
  [[nodiscard]] const DirectSim& direct() const { return direct_; }

  // RunHooks
  void show_parameters(Model& m) override;
  void plot_time_point(Model& m) override;
  void plot_profiles(Model& m) override;
  void place_threshold_marker(double x_ms, double y) override;
  void process_events(Model& m) override;

  // ControlView
  void text_changed(Ctl c, const std::string& text) override;
  void check_changed(Box b, bool on) override;
  void enabled_changed(Ctl c, bool on) override;
  void type_ticked(std::string_view type) override;
  void direct_changed(const DirectSettings& d) override;
  void hazard_noise_changed(HazardNoise h) override;
  void hazard_form_changed(HazardForm h) override;
  void synaptic_noise_changed(SynapticNoise s) override;
  void continue_runs_changed(bool on) override;
  void validity_changed(Ctl c, const std::string& error) override;
  // The status bar says what the field's decimals did to a value ("gKA keeps 2 decimals: ...").
  void value_rounded(Ctl c, const std::string& note) override;

  // The "File" menu of the main window.
  [[nodiscard]] FileMenu& file_menu() const { return *file_menu_; }
  // Undo and redo of parameter changes (Edit › Undo, Edit › Redo).
  [[nodiscard]] ParamHistory& history() { return history_; }
  void undo();
  void redo();
  // Forgets the changes so far: undo comes back to the present state (another population of a
  // network is shown).
  void restart_history();
  // Undo and redo, enabled when there is something to do and no run goes on (of the network's
  // edits while a network is shown).
  void update_edit_actions();
  // A network of populations in the windows.
  [[nodiscard]] NetworkDesk& network() const { return *network_; }
  // Opens a parameter or network file (the command line's, a dropped one); false when refused.
  bool open_file(const QString& path);
  // The window titles, with the name of the open parameter (or network) file, and the
  // population shown when a network is.
  void update_titles();

 private:
  // A parameter change by the user: undoable from now on.
  void edited(const QString& what, bool restarts = false);
  // A run starts (idle false) or the last run ends.
  void set_idle(bool idle);

  // The saved layout, or the first-start layout when there is none.
  void restore_layout();
  // The network window's first show: its first-start place (when it has none saved).
  void place_network_window();
  QRect available_;  // the screen area of the first-start layout; empty when it was restored
  bool network_placed_ = false;  // the network window has its place
  void show_phase_space();
  void show_parameters_window();
  // Repaints the time label and the charts of the visible windows.
  void draw();
  // The profiles of the last step, and the threshold marker placed since the last fill, into
  // the phase-space series.
  void fill_phase_space(const Model& m);
  // The "Direct simulation" group in the parameters window and the raster strip under the
  // main chart.
  void add_direct_simulation();
  // The raster strip on the main chart's time axis, when it is shown.
  void draw_raster();

  // Least wall time between two processings of pending window events during a run.
  static constexpr qint64 kEventIntervalNs = 1'000'000;

  FrameClock frames_;
  struct {
    double x_ms = 0, y = 0;
    bool due = false;
  } marker_;
  // The clock of the window runs. A read can cost from 30 ns to a microsecond on a virtual
  // machine, as much as a small step, so it is read about every kClockIntervalNs of steps: the
  // number of steps between reads follows the pace of the steps. step_ns_ is the time of the
  // last read, events_ns_ that of the last processing of events (< 0: process at the next call).
  static constexpr qint64 kClockIntervalNs = 200'000;
  void read_clock();
  QElapsedTimer clock_;
  qint64 step_ns_ = 0;
  qint64 events_ns_ = -1;
  int clock_stride_ = 1;     // steps between reads
  int steps_to_clock_ = 1;  // steps until the next read
  std::unique_ptr<Model> model_;
  std::unique_ptr<Panel> panel_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm4> form4_;
  // The direct simulation beside the density model and its raster strip.
  DirectSim direct_;
  DirectGroup* direct_group_ = nullptr;
  std::unique_ptr<RasterStrip> raster_;
  FileMenu* file_menu_;  // owned by form1
  ParamHistory history_;
  NetworkDesk* network_ = nullptr;  // owned by form1
};

}  // namespace rdsim
