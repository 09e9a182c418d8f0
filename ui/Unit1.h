// The main window: neuron type menu, "Run", the time label, "Clear" and the time chart.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QCustomPlot;
class QCPAbstractLegendItem;
class QLabel;
class QMenu;
class QPushButton;
class QUrl;

namespace rdsim {

struct Model;
class Panel;
class RunHooks;
class MainChart;
class TimeAxisNavigation;

// Thrown out of a run when the main window has been closed, to end the run quietly.
struct ProgramClosing {};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  TForm1(Model& m, Panel& panel, RunHooks& hooks, QWidget* parent = nullptr);
  ~TForm1() override;

  // Ticks the menu item of this type name and unticks the others (no click handler runs);
  // any other name unticks all.
  void tick_type(std::string_view type);
  // The point of the current t in Chart4 and, for the next draw(), the time of the label.
  // Nothing is repainted here: during a run the time label and the chart are repainted by
  // draw().
  void plot_time_point(const Model& m);
  // Repaints the time label and Chart4 at once.
  void draw();
  // The status bar during a run: percentage done and time left, at most a few times a second.
  void show_progress(const Model& m);

  [[nodiscard]] MainChart& main_chart() const { return *chart_; }
  [[nodiscard]] QAction* show_phase_space_action() const { return show_phase_space_; }
  [[nodiscard]] QAction* show_parameters_action() const { return show_parameters_; }
  [[nodiscard]] QAction* run_action() const { return run_; }
  [[nodiscard]] QAction* undo_action() const { return undo_; }
  [[nodiscard]] QAction* redo_action() const { return redo_; }
  // The line above the chart that tells of the 100 000-step cap until the next run.
  [[nodiscard]] QLabel* cap_banner() const { return cap_banner_; }
  // A message in the status bar; the whole text is also its tooltip, for a text that does not
  // fit. timeout_ms 0: until the next message.
  void show_status(const QString& text, int timeout_ms = 0);
  [[nodiscard]] QAction* stop_action() const { return stop_; }
  // "Start from the last run's end" of the run controls; show_continue_runs ticks it from code
  // (no continueRunsClicked).
  [[nodiscard]] QCheckBox* continue_runs_box() const { return continue_box_; }
  void show_continue_runs(bool on);
  // What the chart shows of a run that started from the end of an earlier one, which no file
  // alone reproduces: "run 3, continued from the end of run 2" (empty: every run shown started
  // afresh). Kept until "Clear"; a network's runs set it too.
  [[nodiscard]] const QString& continued_shown() const { return continued_shown_; }
  void set_continued_shown(const QString& what) { continued_shown_ = what; }
  // "Run 3 continued from the end of run 2." for a run of this number after `runs_done` runs
  // of the same state, "" for a first run.
  [[nodiscard]] static QString continued_text(int runs_done);
  // "run 3, which continued from the end of run 2", for run number `run` (at least 2).
  [[nodiscard]] static QString continued_shown_text(int run);
  [[nodiscard]] QMenu* help_menu() const { return help_; }
  [[nodiscard]] TimeAxisNavigation& chart_navigation() const { return *navigation_; }

  // How "User guide" opens a file or folder; by default the desktop's viewer for it.
  using UrlOpener = std::function<bool(const QUrl& url)>;
  void set_url_opener(UrlOpener open) { open_url_ = std::move(open); }
  // The user guide as shipped: next to the installed program, else in the source tree.
  [[nodiscard]] static QString user_guide_path();

  // How a run that ends on an error is reported; by default a message box over this window.
  using ErrorReport = std::function<void(const QString& report)>;
  void set_error_report(ErrorReport report) { error_report_ = std::move(report); }
  void report_error(const QString& report) {
    if (error_report_) error_report_(report);
  }

  // Asked when the window is closed during a run; true: quit all the same. By default a
  // question box over this window.
  using QuitQuestion = std::function<bool()>;
  void set_quit_question(QuitQuestion ask) { ask_quit_ = std::move(ask); }
  // Asked when the window is closed, after the question of a run in progress; false keeps the
  // program open (unsaved work that the user wants to keep).
  using CloseGuard = std::function<bool()>;
  void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }

  // True once the window has been closed: the program is ending.
  [[nodiscard]] bool closing() const { return closing_; }
  // True while a run (or a nested run) is in progress.
  [[nodiscard]] bool running() const { return !runs_.empty(); }

 signals:
  // A run (or a nested run) has ended, normally or on an error.
  void runEnded();
  // The outermost run starts.
  void runStarted();
  // The first show has loaded the defaults.
  void startedUp();
  // The user picked a neuron type (what: "type Chow").
  void edited(const QString& what);
  // The user ticked or unticked "Start from the last run's end".
  void continueRunsClicked(bool on);

 public slots:
  void ShowButtonClick();
  void Button1Click();
  void Passive1Click();
  void Calmar1Click();
  void Destexhe1Click();
  void Chow1Click();
  void Tarn1Click();
  // Ends the current run after its step in progress (and with it the runs it interrupted).
  void StopButtonClick();
  // A click on a legend entry of Chart4 shows or hides its series.
  void LegendClick(QCPAbstractLegendItem* item);
  void UserGuideClick();
  void AboutClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A menu's status tips leave the last message in place when they go.
  bool event(QEvent* event) override;

 private:
  void FormShow();
  void type_click(std::string_view type);
  // What the status bar adds when a data file of the working directory was used, or "".
  [[nodiscard]] QString data_note() const;
  void fit_time_label(int digits);
  // The status bar: a run starts and ends.
  void run_started();
  // error: the report of a run that ended on an error, else empty.
  void run_ended(const QString& error);

  Model& m_;
  Panel& panel_;
  RunHooks& hooks_;
  QPushButton* ShowButton;
  QLabel* Label1;
  QPushButton* StopButton;
  QPushButton* Button1;
  QCustomPlot* Chart4;
  std::unique_ptr<MainChart> chart_;
  QActionGroup* types_;
  QAction* show_phase_space_;
  QAction* show_parameters_;
  QAction* run_;
  QAction* stop_;
  QAction* undo_;
  QAction* redo_;
  QCheckBox* continue_box_;
  QString continued_shown_;
  QString continued_note_;  // the run in progress continued from an earlier one: what the status says
  QLabel* cap_banner_;
  QLabel* type_label_;  // the neuron type, at the right of the status bar
  QString message_;     // the last message of show_status and when it goes (invalid: never)
  QElapsedTimer message_since_;
  int message_timeout_ms_ = 0;
  QuitQuestion ask_quit_;
  CloseGuard close_guard_;
  QMenu* help_;
  TimeAxisNavigation* navigation_;  // owned by Chart4
  ErrorReport error_report_;
  UrlOpener open_url_;
  // the runs in progress, outermost first: wall clock and steps done before each began
  struct RunClock {
    QElapsedTimer wall;
    long long steps_before;
    int n_steps;  // the steps t_end and dt asked for when the run started
  };
  std::vector<RunClock> runs_;
  long long steps_ = 0;  // steps plotted since start-up
  QElapsedTimer since_progress_;
  QString cap_note_;  // what the status bar says of the step cap during a run
  QString type_note_;  // a type refused during the run, kept in its later messages
  int label_digits_ = 0;
  double label_t_ = 0;     // model time of the last step plotted, s
  bool label_due_ = false;  // the label does not show it yet  // characters of the number that the time label has room for
  bool shown_once_ = false;
  bool closing_ = false;
};

}  // namespace rdsim
