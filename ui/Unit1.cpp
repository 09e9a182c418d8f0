/*
 * Builds the main window and carries a simulation run from the click on Run to the closing message
 * in the status bar. ShowButtonClick runs the simulation synchronously between run_started and
 * run_ended, which keep a stack of run clocks, switch the Run and Stop controls and word the
 * outcome. While steps are computed, plot_time_point counts them and feeds the chart,
 * show_progress rewrites the status message, and draw brings the time label and chart up to date.
 * The notes on the step cap and on a refused type are members, because several methods append them
 * to their messages. The model and panel get their start-up state when the window is first shown,
 * not in the constructor.
 */
#include "ui/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "model/Faults.h"
#include "model/AccuracyNotes.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunChecks.h"
#include "model/data/DataFilesRead.h"
#include "files/ParamFile.h"
#include "rdsim/Version.h"
#include "ui/ChartNavigation.h"
#include "ui/correspond/Correspond.h"
#include "ui/graph_0d.h"

namespace rdsim {

namespace {

// "0.84 s", "12.3 s", "3 min 05 s"
QString duration_text(double s) {
  // Written as a negation so that NaN becomes 0 too, since a comparison with NaN is false.
  if (!(s >= 0)) s = 0;
  if (s < 10) return QString::number(s, 'f', 2) + QStringLiteral(" s");
  if (s < 120) return QString::number(s, 'f', 1) + QStringLiteral(" s");
  const long long whole = std::llround(s);
  // Rounding to whole seconds comes before the split into minutes, so the seconds part cannot read
  // 60: 179.7 s becomes 180 and gives "3 min 00 s".
  return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Empty for a time of zero, a negative time or NaN, which avoids the division and lets the caller
// append the result as it is. With 5000 steps in 2 s it gives " (2500 steps/s)".
QString rate_text(long long steps, double s) {
  if (!(s > 0)) return {};
  return QStringLiteral(" (%1 steps/s)").arg(std::llround(double(steps) / s));
}

}  // namespace

// Creates the menus, widgets, actions and default callbacks, and leaves the model alone. The type
// label stays empty and no type is ticked until tick_type is called.
TForm1::TForm1(Model& m, Panel& panel, RunHooks& hooks, QWidget* parent)
    : QMainWindow(parent), m_(m), panel_(panel), hooks_(hooks) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("rdsim — rates"));

  // MainMenu1: "Neuron type" holds the five types, one ticked at a time.
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* Parameters1 = MainMenu1->addMenu(QStringLiteral("Neuron type"));
  Parameters1->setObjectName(QStringLiteral("Parameters1"));
  types_ = new QActionGroup(this);
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  using Handler = void (TForm1::*)();
  // Paired by index with kTypeNames and kTypeItems, so the three must keep the same order and
  // length. A type added to kTypeNames alone would make the loop read past the end of this array.
  const Handler handlers[] = {&TForm1::Passive1Click, &TForm1::Calmar1Click, &TForm1::Destexhe1Click,
                              &TForm1::Chow1Click, &TForm1::Tarn1Click};
  for (std::size_t k = 0; k < kTypeNames.size(); ++k) {
    QAction* item = Parameters1->addAction(QString::fromLatin1(kTypeNames[k]));
    item->setObjectName(QString::fromLatin1(kTypeItems[k]));
    item->setCheckable(true);
    types_->addAction(item);
    // triggered, not toggled: ticking an item from code runs no handler
    connect(item, &QAction::triggered, this, handlers[k]);
  }

  // Undo and redo of parameter changes (the Desktop keeps the history); from every window.
  QMenu* edit = MainMenu1->addMenu(QStringLiteral("Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  undo_ = edit->addAction(QStringLiteral("Undo"));
  undo_->setObjectName(QStringLiteral("Undo1"));
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo_->setShortcutContext(Qt::ApplicationShortcut);
  undo_->setEnabled(false);
  redo_ = edit->addAction(QStringLiteral("Redo"));
  redo_->setObjectName(QStringLiteral("Redo1"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  redo_->setShortcutContext(Qt::ApplicationShortcut);
  redo_->setEnabled(false);

  // Shows the secondary windows again after they were closed or hidden.
  QMenu* windows = MainMenu1->addMenu(QStringLiteral("Windows"));
  windows->setObjectName(QStringLiteral("Windows1"));
  show_phase_space_ = windows->addAction(QStringLiteral("Phase space"));
  show_phase_space_->setObjectName(QStringLiteral("ShowPhaseSpace1"));
  show_parameters_ = windows->addAction(QStringLiteral("Parameters"));
  show_parameters_->setObjectName(QStringLiteral("ShowParameters1"));

  help_ = MainMenu1->addMenu(QStringLiteral("Help"));
  help_->setObjectName(QStringLiteral("Help1"));
  QAction* guide = help_->addAction(QStringLiteral("User guide"));
  guide->setObjectName(QStringLiteral("UserGuide1"));
  connect(guide, &QAction::triggered, this, &TForm1::UserGuideClick);
  QAction* about = help_->addAction(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("About1"));
  connect(about, &QAction::triggered, this, &TForm1::AboutClick);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  auto* top = new QHBoxLayout;
  ShowButton = new QPushButton(QStringLiteral("Run"), central);
  ShowButton->setObjectName(QStringLiteral("ShowButton"));
  ShowButton->setToolTip(QStringLiteral("Runs a simulation from t = 0 to t_end (Ctrl+R)"));
  StopButton = new QPushButton(QStringLiteral("Stop"), central);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setToolTip(QStringLiteral("Ends the run after the step in progress (Esc)"));
  StopButton->setEnabled(false);
  Label1 = new QLabel(QStringLiteral("Time"), central);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setStyleSheet(QStringLiteral("QLabel { color: #8b0000; font-weight: bold; }"));
  Label1->setAlignment(Qt::AlignCenter);
  // Room for 12 characters of number to begin with; draw() widens the label when a longer time
  // comes.
  fit_time_label(12);
  Button1 = new QPushButton(QStringLiteral("Clear"), central);
  Button1->setObjectName(QStringLiteral("Button1"));
  continue_box_ = new QCheckBox(QString::fromUtf8(kContinueRuns.caption), central);
  continue_box_->setObjectName(QStringLiteral("ContinueRuns"));
  continue_box_->setChecked(true);
  continue_box_->setToolTip(
      QStringLiteral("Ticked: a run starts from the profiles the last run left, so two runs with the same "
                     "parameters differ and a saved file reproduces only the first. Unticked: every run "
                     "starts as the program started with the saved file would."));
  // clicked is emitted for the user's clicks and not by setChecked, so ticking the box from code
  // does not come back as a request of the user.
  connect(continue_box_, &QCheckBox::clicked, this, [this](bool on) { emit continueRunsClicked(on); });
  top->addWidget(ShowButton);
  top->addWidget(StopButton);
  top->addStretch(1);
  top->addWidget(Label1);
  top->addStretch(1);
  top->addWidget(Button1);
  column->addLayout(top);
  // under Run and Stop: the row of buttons keeps the narrow window it had
  column->addWidget(continue_box_, 0, Qt::AlignLeft);
  cap_banner_ = new QLabel(central);
  cap_banner_->setObjectName(QStringLiteral("CapBanner"));
  cap_banner_->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5c4400; padding: 3px; }"));
  cap_banner_->setWordWrap(false);
  // Stays hidden until run_started finds that the step cap applies to the run.
  cap_banner_->hide();
  column->addWidget(cap_banner_);

  Chart4 = new QCustomPlot(central);
  Chart4->setObjectName(QStringLiteral("Chart4"));
  Chart4->setMinimumSize(300, 200);
  chart_ = std::make_unique<MainChart>(*Chart4);
  // The callback reaches the chart through chart_, so chart_ has to be set before the navigation
  // can call it. It passes on whether the time axis is held.
  navigation_ = new TimeAxisNavigation(*Chart4, [this](bool held) { chart_->set_time_held(held); });
  connect(Chart4, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) LegendClick(item);
  });
  column->addWidget(Chart4, 1);
  setCentralWidget(central);

  connect(ShowButton, &QPushButton::clicked, this, &TForm1::ShowButtonClick);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(StopButton, &QPushButton::clicked, this, &TForm1::StopButtonClick);

  // Ctrl+R and Esc act from every window of the program
  run_ = new QAction(QStringLiteral("Run"), this);
  run_->setObjectName(QStringLiteral("RunAction"));
  run_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  run_->setShortcutContext(Qt::ApplicationShortcut);
  // Goes through the button instead of calling ShowButtonClick: click() does nothing on a disabled
  // button, so the shortcut follows the button's state as well as the action's own.
  connect(run_, &QAction::triggered, ShowButton, &QPushButton::click);
  // The shortcut of an action works only once the action belongs to a widget. This one is in no
  // menu, so the window itself has to take it.
  addAction(run_);
  stop_ = new QAction(QStringLiteral("Stop"), this);
  stop_->setObjectName(QStringLiteral("StopAction"));
  stop_->setShortcut(QKeySequence(Qt::Key_Escape));
  stop_->setShortcutContext(Qt::ApplicationShortcut);
  stop_->setEnabled(false);
  connect(stop_, &QAction::triggered, this, &TForm1::StopButtonClick);
  addAction(stop_);

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  // the type that the next run takes, beside every message
  type_label_ = new QLabel(statusBar());
  type_label_->setObjectName(QStringLiteral("TypeLabel"));
  type_label_->setToolTip(QStringLiteral("The neuron type of the next run (menu \"Neuron type\")"));
  statusBar()->addPermanentWidget(type_label_);
  // The question, the opening of links and the error box are held as callables that can be
  // replaced. closeEvent and ShowButtonClick skip an empty ask_quit_ or error_report_, while
  // UserGuideClick calls open_url_ without testing it, so that one must stay set.
  ask_quit_ = [this] {
    return QMessageBox::question(this, QStringLiteral("rdsim"),
                                 QStringLiteral("A run is in progress. Quit and lose the rest of the run?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  open_url_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  resize(820, 520);

  error_report_ = [this](const QString& report) {
    QMessageBox::critical(this, QStringLiteral("rdsim"), report);
  };
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events also come when a hidden window is shown again. Without the flag each of them would
  // put the model and the panel back to their start-up state and lose the user's values.
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  start_up(m_, panel_);
  emit startedUp();
}

// The question about the running simulation comes first, then close_guard_, and either can keep
// the window open. closing_ is set only after both agreed and before quit(), so a further close
// event during the shutdown asks nothing again.
void TForm1::closeEvent(QCloseEvent* event) {
  // The main window ends the program, also in the middle of a run once the user agrees.
  if (running() && !closing_ && ask_quit_ && !ask_quit_()) {
    event->ignore();
    return;
  }
  if (!closing_ && close_guard_ && !close_guard_()) {
    event->ignore();
    return;
  }
  closing_ = true;
  event->accept();
  QCoreApplication::quit();
}

// Makes the status label and the menu follow a type chosen by any route. The item is found by its
// text, which is the type name given in the constructor; a name that matches no item leaves the
// whole menu unticked, though the label still shows it.
void TForm1::tick_type(std::string_view type) {
  type_label_->setText(QStringLiteral("Neuron type: ") + QString::fromUtf8(type.data(), qsizetype(type.size())));
  QAction* ticked = nullptr;
  for (QAction* item : types_->actions())
    if (item->text().toStdString() == type) ticked = item;
  if (ticked != nullptr) {
    ticked->setChecked(true);
    return;
  }
  // an exclusive group keeps its ticked item: untick with the exclusion off
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  for (QAction* item : types_->actions()) item->setChecked(false);
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

// By the time this is called the click has already ticked the new item, so a refusal has to move
// the tick back to the type the model still has. A refusal also emits no edited signal, as nothing
// changed.
void TForm1::type_click(std::string_view type) {
  std::string refused;
  if (!select_neuron_type(m_, panel_, type, &refused)) {
    tick_type(m_.HH_type);  // the run goes on with the type it has
    if (!refused.empty()) {
      const QString why = QString::fromStdString(refused);
      // Only the first line of the reason fits the status bar. The note is kept in type_note_ so
      // that show_progress, which soon overwrites this message, repeats it until the next run
      // starts.
      type_note_ = QStringLiteral(" (") + why.section(QLatin1Char('\n'), 0, 0) + QStringLiteral(")");
      show_status(QStringLiteral("Running…") + type_note_ + cap_note_);
      // Must follow show_status, which sets the tooltip to the short message; here the full reason
      // replaces it.
      statusBar()->setToolTip(why);
    }
    return;
  }
  emit edited(QStringLiteral("type ") + QString::fromLatin1(type.data(), qsizetype(type.size())));
}

void TForm1::Passive1Click() { type_click("Passive"); }
void TForm1::Calmar1Click() { type_click("Calmar"); }
void TForm1::Destexhe1Click() { type_click("Destexhe"); }
void TForm1::Chow1Click() { type_click("Chow"); }
void TForm1::Tarn1Click() { type_click("Tarn"); }

void TForm1::ShowButtonClick() {
  // a run is not started from inside another (Run is disabled then; a queued click may remain)
  if (running()) return;
  // a field that shows a refused text would run another value than it shows
  if (const std::string refused = first_refused_text(panel_); !refused.empty()) {
    show_status(QStringLiteral("Run refused: %1; the field does not show the value a run would take.")
                    .arg(QString::fromStdString(refused)));
    return;
  }
  // Read before the run, while runs_done still counts the earlier runs only: with 2 done the note
  // is "Run 3 continued from the end of run 2."
  continued_note_ = panel_.continue_runs() ? continued_text(m_.runs_done) : QString();
  QString report;
  run_started();
  try {
    // unticked, the run starts as a fresh process with the saved file would
    if (!panel_.continue_runs() && m_.runs_done > 0) start_as_saved(m_, panel_);
    run_simulation(m_, hooks_);
  } catch (const ModelError& e) {
    // The error is kept as text and the method goes on, so run_ended still gives the buttons back
    // and reports how far the run came.
    report = QString::fromStdString(e.what());
  } catch (const ProgramClosing&) {
    // The program is ending: the run's clock is dropped, and no message, drawing or runEnded
    // signal follows.
    runs_.pop_back();
    return;
  }
  // The order matters here: the window shows its final state and listeners hear of the end before
  // the error report, which by default is a modal box that holds this method until it is
  // dismissed.
  run_ended(report);
  draw();
  emit runEnded();
  if (!report.isEmpty() && error_report_) error_report_(report);
}

void TForm1::StopButtonClick() {
  // This only asks. The controls change later, when run_simulation has returned and
  // ShowButtonClick calls run_ended.
  if (running()) request_stop(m_);
}

// Chart4 keeps no data on the time label: "Clear" gives the window its look at start-up.
void TForm1::Button1Click() {
  chart_->clear();
  continued_shown_.clear();
  // A time still waiting for the next draw() is dropped, otherwise it would overwrite the caption
  // set below.
  label_due_ = false;
  Label1->setText(QStringLiteral("Time"));
}

void TForm1::show_continue_runs(bool on) {
  // Keeps every signal of the box silent while it is set from code, so showing a state cannot be
  // taken for a change of it.
  const QSignalBlocker quiet(continue_box_);
  continue_box_->setChecked(on);
}

QString TForm1::continued_text(int runs_done) {
  // The first run has nothing to continue from, and the empty text makes run_ended leave the
  // sentence out.
  if (runs_done <= 0) return {};
  return QStringLiteral("Run %1 continued from the end of run %2.").arg(runs_done + 1).arg(runs_done);
}

// Takes the run's own number, where continued_text takes the number of runs done before it: 3
// gives "run 3, which continued from the end of run 2".
QString TForm1::continued_shown_text(int run) {
  return QStringLiteral("run %1, which continued from the end of run %2").arg(run).arg(run - 1);
}

void TForm1::LegendClick(QCPAbstractLegendItem* item) {
  // The cast gives null for a click on the legend beside its items and for an item that stands for
  // no plotted series; both are ignored.
  if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item))
    chart_->toggle_series(entry->plottable()->objectName());
}

// Besides showing the text, remembers it with its timeout and starting time, from which event()
// can bring it back. A timeout of 0 means that the message stays until another replaces it.
void TForm1::show_status(const QString& text, int timeout_ms) {
  statusBar()->showMessage(text, timeout_ms);
  statusBar()->setToolTip(text);
  message_ = text;
  message_timeout_ms_ = timeout_ms;
  message_since_.start();
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
    // a menu opened or left: the message it replaced comes back for the rest of its time
    const qint64 left = message_timeout_ms_ > 0 ? message_timeout_ms_ - message_since_.elapsed() : 0;
    // A message without a timeout comes back whole. One shown for 5000 ms and restored after 2000
    // ms gets the remaining 3000 ms, and one whose time has run out is cleared.
    if (message_timeout_ms_ == 0)
      statusBar()->showMessage(message_);
    else if (left > 0)
      statusBar()->showMessage(message_, static_cast<int>(left));
    else
      statusBar()->clearMessage();
    // The event stops here: the base class would handle the empty tip by clearing the status bar,
    // and with it the message just restored.
    return true;
  }
  return QMainWindow::event(event);
}

// Has to be matched by one removal from runs_, in run_ended or, when the program closes, in
// ShowButtonClick. Otherwise the controls would stay as in a run.
void TForm1::run_started() {
  // Keeps the step counter and the planned number of steps as they are now, since run_ended needs
  // the differences: steps_ runs on across runs, and n_steps can change by an edit during the run.
  runs_.push_back({QElapsedTimer(), steps_, m_.n_steps});
  // Emitted for the outermost run only, and before the clock starts, so the time listeners take is
  // not counted as run time.
  if (runs_.size() == 1) emit runStarted();
  runs_.back().wall.start();
  // With the timer invalid, the first show_progress of this run is not held back by the interval
  // left from the run before.
  since_progress_.invalidate();
  StopButton->setEnabled(true);
  stop_->setEnabled(true);
  ShowButton->setEnabled(false);
  run_->setEnabled(false);
  // said at the start and kept in every message of this run
  cap_note_.clear();
  type_note_.clear();
  // The cap note doubles as the flag for the banner: empty means that the cap does not apply. One
  // arg() call fills both places of %1, and dt is in seconds, hence the factor 1000 for ms.
  if (step_cap_applied(m_))
    cap_note_ = QStringLiteral(" (t_end/dt asks for more than %1 steps: the run ends after %1 steps, at t = %2 ms)")
                    .arg(kMaxSteps)
                    .arg(kMaxSteps * m_.dt * 1000, 0, 'f', 2);
  cap_banner_->setText(QStringLiteral("This run ends after %1 steps, at t = %2 ms: t_end/dt asks for more steps "
                                      "than a run takes.")
                           .arg(kMaxSteps)
                           .arg(kMaxSteps * m_.dt * 1000, 0, 'f', 2));
  cap_banner_->setToolTip(cap_note_.trimmed());
  cap_banner_->setVisible(!cap_note_.isEmpty());
  show_status(QStringLiteral("Running…") + cap_note_);
}

void TForm1::run_ended(const QString& error) {
  // Copied because the entry is removed on the next line, while its clock and starting values are
  // used further down.
  const RunClock run = runs_.back();
  runs_.pop_back();
  // An inner run that ends leaves the controls as they are, since the outer one is still going and
  // must remain stoppable.
  if (runs_.empty()) {
    StopButton->setEnabled(false);
    stop_->setEnabled(false);
    ShowButton->setEnabled(true);
    run_->setEnabled(true);
  }
  const double wall_s = double(run.wall.nsecsElapsed()) * 1e-9;
  // Steps as counted by plot_time_point: a counter of 1500 now and 1000 at the start gives 500 for
  // this run.
  const long long steps = steps_ - run.steps_before;
  const QString work = QStringLiteral("%1 steps in %2%3").arg(steps).arg(duration_text(wall_s), rate_text(steps, wall_s));
  // the first line of an error tells what went wrong; the report box has the rest
  const QString reason = error.section(QLatin1Char('\n'), 0, 0);
  // refused before its first step: nothing of the run is in the model's t and step count
  const bool refused = error.startsWith(QLatin1String(kRunCannotStart));
  QString what;
  // The order of the cases matters. A stopped run also has fewer steps than planned, so
  // run_stopped is tested before the count is taken as a sign of an edit; an error outranks both.
  // A run planned with 1000 steps that ends by itself at 500 is reported as cut short.
  if (refused)
    what = QStringLiteral("Run refused: ") + reason;
  else if (!error.isEmpty())
    what = QStringLiteral("Run ended on an error at t = %1 ms, step %2: %3. ")
               .arg(m_.t * 1000, 0, 'f', 2)
               .arg(m_.step_count)
               .arg(reason);
  else if (m_.run_stopped)
    what = QStringLiteral("Run stopped at t = %1 ms: ").arg(m_.t * 1000, 0, 'f', 2);
  else if (m_.step_count < run.n_steps)
    what = QStringLiteral("Run cut short by an edit at t = %1 ms (step %2 of the %3 asked at its start; t_end or dt "
                          "was changed during the run): ")
               .arg(m_.t * 1000, 0, 'f', 2)
               .arg(m_.step_count)
               .arg(run.n_steps);
  else
    what = QStringLiteral("Run finished: ");
  // what the validation report says of the accuracy of a run like this one, with its remedy
  QString notes;
  // Settings without effect are worth telling even after an error, but not for a run that never
  // began.
  if (!refused)
    for (const std::string& n : unused_setting_notes(m_, RunOf::Single)) notes += QStringLiteral(" Note: ") + QString::fromStdString(n);
  // Accuracy is judged only for a run that ended without an error and made at least one step.
  if (error.isEmpty() && steps > 0)
    for (const std::string& n : accuracy_notes(m_)) notes += QStringLiteral(" Accuracy: ") + QString::fromStdString(n);
  const QString continued = refused || continued_note_.isEmpty() ? QString() : QStringLiteral(" ") + continued_note_;
  if (!continued.isEmpty()) continued_shown_ = continued_shown_text(m_.runs_done);
  // A refused run gets the reason without step count or timing. The type and cap notes are added
  // only when no outer run remains.
  show_status((refused ? what : what + work + continued + (runs_.empty() ? type_note_ + cap_note_ : QString())) +
              data_note() + notes);
}

// Starts with a space and is empty without a notice, so run_ended can append it directly.
QString TForm1::data_note() const {
  const std::string notice = working_folder_notice(m_);
  return notice.empty() ? QString() : QStringLiteral(" Note: %1.").arg(QString::fromStdString(notice));
}

void TForm1::show_progress(const Model& m) {
  // At most one update every 250 ms, however often the steps call this, so that writing the
  // message does not slow the run.
  if (since_progress_.isValid() && since_progress_.elapsed() < 250) return;
  since_progress_.start();
  if (runs_.empty()) return;
  // An edit during the run can bring n_steps below the steps already made, or to 0; the lower
  // bound of 1 and the clamp keep the fraction between 0 and 1.
  const double done = std::clamp(double(m.step_count) / double(std::max(1, m.n_steps)), 0.0, 1.0);
  const double wall_s = double(runs_.back().wall.nsecsElapsed()) * 1e-9;
  // Cut, not rounded, so 100 % appears only when all steps are made.
  QString text = QStringLiteral("Running: %1 % done").arg(int(done * 100));
  // Assumes the rest goes at the average speed so far: 6 s for 25 % gives 6 * 0.75 / 0.25, "about
  // 18.0 s left". The first 0.2 s give no estimate, as too little has been measured.
  if (done > 0 && wall_s > 0.2) text += QStringLiteral(", about %1 left").arg(duration_text(wall_s * (1 - done) / done));
  // Written without show_status so that the tooltip survives, which may hold the full reason of a
  // refused type. The fields that event() reads are therefore set by hand here.
  statusBar()->showMessage(text + type_note_ + cap_note_);
  message_ = text + type_note_ + cap_note_;
  message_timeout_ms_ = 0;
}

// Prefers the guide installed beside the program, with the ".." of its path resolved, and falls
// back to the documentation folder fixed at build time. That second path is returned unchecked, so
// the caller tests that it exists.
QString TForm1::user_guide_path() {
  const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/rdsim/user-guide.md");
  if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  return QStringLiteral(RDSIM_SOURCE_DOCS_DIR "/user-guide.md");
}

void TForm1::UserGuideClick() {
  const QString guide = user_guide_path();
  if (!QFileInfo::exists(guide)) {
    QMessageBox::information(this, QStringLiteral("User guide"),
                             QStringLiteral("The user guide is not installed (looked for %1).").arg(guide));
    return;
  }
  // a desktop without a viewer for Markdown still opens the folder
  if (open_url_(QUrl::fromLocalFile(guide))) return;
  if (open_url_(QUrl::fromLocalFile(QFileInfo(guide).absolutePath()))) return;
  QMessageBox::information(this, QStringLiteral("User guide"),
                           QStringLiteral("The user guide is %1; no program to show it was found.").arg(guide));
}

void TForm1::AboutClick() {
  QString data = QStringLiteral("<p>Data files in use:</p><ul>");
  const std::vector<std::string> in_use = data_files_in_use(m_);
  // The box shows rich text, so a path containing "&" or "<" has to be escaped to appear as it is.
  for (const std::string& path : in_use) data += QStringLiteral("<li>%1</li>").arg(QString::fromStdString(path).toHtmlEscaped());
  data += QStringLiteral("</ul>");
  if (in_use.empty())
    data = QStringLiteral("<p>No data file read yet: they are looked for in %1.</p>")
               .arg((m_.data_dir_only ? QString() : QStringLiteral("the working directory, then in ")) +
                    QString::fromStdString(m_.data_dir).toHtmlEscaped());
  // The four values go into a single arg() call, which replaces the markers in one pass. With
  // chained calls, a "%2" inside a file path would be taken for a marker.
  QMessageBox::about(
      this, QStringLiteral("About rdsim"),
      QStringLiteral("<p><b>rdsim %1</b></p>"
                     "<p>A population of neurons simulated by the refractory-density method.</p>"
                     "<p>Libraries used by this program, with their licences:</p><ul>"
                     "<li>Qt %2 (LGPL 3)</li>"
                     "<li>QCustomPlot %3 (GPL 3)</li>"
                     "<li>JSON for Modern C++ by Niels Lohmann (MIT), for parameter files</li>"
                     "</ul><p>The command lines of rdsim and rdsim-batch are read with CLI11 (BSD 3-clause).</p>%4")
          .arg(QString::fromLatin1(kVersion), QString::fromLatin1(qVersion()), QStringLiteral(QCUSTOMPLOT_VERSION_STR), data));
}

// digits counts the characters of the number, its decimal point included, without "t=" and " ms".
void TForm1::fit_time_label(int digits) {
  // A label of fixed size: a new text then asks for no new layout of the window.
  QFont bold = Label1->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const QString widest = QStringLiteral("t=") + QString(digits, QLatin1Char('0')) + QStringLiteral(" ms");
  Label1->setFixedSize(metrics.horizontalAdvance(widest) + 16, metrics.height() + 8);
  // Kept for draw(), which compares the length of each new caption with it.
  label_digits_ = digits;
}

void TForm1::plot_time_point(const Model& m) {
  // This counter is the source of the step count and speed in the closing message, so the method
  // must be called once for each step.
  ++steps_;
  // the time label takes the time of the last step when the window is drawn
  label_t_ = m.t;
  label_due_ = true;
  // Qualified because the member of the same name hides the free function; without rdsim:: the
  // call would not find it.
  rdsim::plot_time_point(*chart_, m);
}

void TForm1::draw() {
  // The label is written only when a step came since the last drawing, so a redraw after Clear
  // keeps the caption "Time".
  if (label_due_) {
    label_due_ = false;
    // The 5 below is the length of "t=" and " ms" together. A caption of 18 characters leaves 13
    // for the number, more than the initial 12, and the label is fitted to 13; a shorter caption
    // does not narrow it again.
    Label1->setText(time_caption(label_t_));
    // the number grows beyond its field, never cut
    if (Label1->text().size() - 5 > label_digits_) fit_time_label(int(Label1->text().size()) - 5);
  }
  Label1->update();
  chart_->draw();
}

}  // namespace rdsim
