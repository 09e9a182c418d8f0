// A network of populations in the desktop program. While a network is shown, the parameters and
// phase-space windows show the population selected in the network window (the Desktop's Model
// holds a copy of it, stored back before anything else reads the network), Run and Stop act on
// the whole network, and the main window draws the network chart in place of the chart of one
// population. A run takes the network as a saved file would give it, so its numbers equal those
// of rdsim-batch --network on that file.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/NetworkRun.h"
#include "ui/correspond/Correspond.h"
#include "files/NetworkFile.h"
#include "ui/graph_0d.h"

class QAction;
class QComboBox;
class QCustomPlot;
class QUndoStack;

namespace rdsim {

class Desktop;
class NetworkEdit;
class NetworkChart;
class NetworkWindow;

class NetworkDesk : public QObject, public net::NetworkObserver {
  Q_OBJECT
  friend class NetworkEdit;

 public:
  // Adds the menu entries, the network chart and the coupling choice to the Desktop's windows.
  explicit NetworkDesk(Desktop& desk);
  ~NetworkDesk() override;

  // Whether a network is shown (else the windows show one population, as always).
  [[nodiscard]] bool shown() const { return shown_; }
  [[nodiscard]] NetworkWindow& window() const { return *window_; }
  [[nodiscard]] NetworkChart& chart() const { return *chart_; }
  // The network as edited, with the population shown in the parameters window stored into it.
  [[nodiscard]] const NetworkDocument& document();
  [[nodiscard]] int selected() const { return selected_; }
  // The network of the last run, with its populations' state at its end.
  [[nodiscard]] const NetworkDocument& last_run() const { return ran_; }
  [[nodiscard]] bool running() const { return running_; }

  // Shows this network (population 0 selected) in place of whatever was shown.
  void show_network(NetworkDocument doc);
  // A network of one population "E": the one the parameters window shows.
  void new_network();
  // Back to the one population shown in the parameters window.
  void close_network();
  // File › New network and File › Close network: each asks first when the network shown has
  // unsaved changes; false when that was refused or nothing was done.
  bool new_network_asked();
  bool close_network_asked();

  // The network as a document: edits (the network window's, and the parameters of the
  // population shown) are undoable, and the network is modified until it is saved.
  [[nodiscard]] bool modified() const;
  [[nodiscard]] QUndoStack& undo_stack() const { return *undo_; }
  // Takes the network as it is now as one edit (what: "type Chow", "E I_ind"); nothing when it
  // is as it was. Edits of the same name in a row are one (the keystrokes of a typed value).
  void record(const QString& what);
  void undo();
  void redo();
  // Reset to defaults while a network is shown: population shown only, with its name and N;
  // the network's dt, t_end and direct simulation stay.
  void reset_selected();
  // Asked before the network's unsaved changes would be lost (what: "quit", "open
  // chow.json"): true when they may go (saved first, or discarded); false: do not go on.
  bool may_discard(const QString& what);
  enum class Discard { Save, Discard, Cancel };
  using DiscardQuestion = std::function<Discard(const QString& text)>;
  void set_discard_question(DiscardQuestion ask) { ask_discard_ = std::move(ask); }
  // The parameters and phase-space windows show population k. false while a run is in
  // progress or for no such population.
  bool select(int k);

  // Each returns true on success; a failure is reported through the main window's error report.
  bool open_network(const QString& path);
  bool save_network(const QString& path);
  [[nodiscard]] const QString& current_file() const { return current_; }
  // The name of the population the parameters window shows; "" without a network.
  [[nodiscard]] QString population_shown() const;

  // Runs the whole network from t = 0; returns when it has ended.
  void run();
  void stop();
  // The rates of the last run as rdsim-batch --network --out writes them, or its profiles.
  void write_rates_csv(std::FILE* f) const;
  void write_profiles_csv(std::FILE* f) const;

  // A control or check box of the parameters window changed: during a run it acts on the
  // population shown from the next step, as in a run of one population (dt and t_end are the
  // network's and act from the next run).
  void control_changed(Ctl c);
  void box_changed(Box b, bool on);
  // "Start from the last run's end" for the network (its file's continue_runs), as one edit:
  // ticked, a run starts every population from the profiles the network's last run left.
  void set_continue_runs(bool on);

  // The question asked when a parameter file is opened while a network is shown; by default a
  // message box. true: replace the network.
  using Question = std::function<bool(const QString& text)>;
  void set_question(Question ask) { ask_ = std::move(ask); }

  // A file of the network kind (by its "format")?
  [[nodiscard]] static bool is_network_file(const QString& path);

  // NetworkObserver
  void step_done(const net::Network& net, const net::NetworkRun& run) override;

 private:
  // The Desktop's Model into the selected population, and back.
  void store_selected();
  void load_selected();
  void set_titles();
  // The network of this text as the one edited (undo, redo), population k selected.
  void restore(const std::string& text, int k);
  // doc as the network shown, its undo history from now on.
  void take_document(NetworkDocument doc);
  [[nodiscard]] std::string text_now();
  void show_charts(bool network);
  // The first step of a run: the charts and rows of the last run give way to it.
  void start_charts(const net::Network& net);
  // The time label and the status bar's progress, together.
  void show_progress(const net::NetworkRun& run);
  void draw();
  void report(const QString& text);

  Desktop& desk_;
  NetworkDocument doc_;  // the network as edited
  NetworkDocument ran_;  // the network of the last run
  std::unique_ptr<net::NetworkRun> run_;
  std::vector<double> rows_;  // the rate columns of every step of the last run
  std::vector<RasterSpike> raster_;  // the direct simulation's listed spikes of the last run
  std::size_t columns_ = 0;
  std::size_t charted_ = 0;  // rows put on the chart
  NetworkWindow* window_;
  std::unique_ptr<NetworkChart> chart_;
  QComboBox* coupling_;
  QAction* show_window_;
  QAction* close_network_;
  Question ask_;
  DiscardQuestion ask_discard_;
  QUndoStack* undo_;
  std::string last_text_;  // the network's text after the last edit taken
  int last_selected_ = 0;
  bool restoring_ = false;
  bool charts_started_ = false;
  // last_run() holds the end of a run of the network shown (opened or new since: nothing to
  // continue from), and the runs of it that followed one another, the last one included
  bool carry_ = false;
  int runs_in_row_ = 0;
  QString current_;
  int selected_ = 0;
  bool shown_ = false;
  bool running_ = false;
  FrameClock frames_;
  // The clock is read about every kClockIntervalNs of steps (a read can cost as much as a
  // small step on a virtual machine).
  static constexpr qint64 kClockIntervalNs = 200'000;
  QElapsedTimer clock_, since_progress_;
  qint64 events_ns_ = 0;
  qint64 step_ns_ = 0;
  int clock_stride_ = 1;
  int steps_to_clock_ = 1;
};

}  // namespace rdsim
