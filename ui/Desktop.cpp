#include "ui/Desktop.h"

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QUndoStack>
#include <qcustomplot.h>

#include "model/Model.h"
#include "ui/DirectView.h"
#include "ui/FileDrop.h"
#include "ui/FileMenu.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/WindowPlacement.h"

namespace rdsim {

Desktop::Desktop(const std::string& data_dir, bool data_dir_only)
    : model_(std::make_unique<Model>()), panel_(std::make_unique<Panel>(*model_)) {
  model_->data_dir = data_dir;
  model_->data_dir_only = data_dir_only;
  clock_.start();
  form1_ = std::make_unique<TForm1>(*model_, *panel_, *this);
  form2_ = std::make_unique<TForm2>();
  form4_ = std::make_unique<TForm4>(*panel_);
  add_direct_simulation();
  file_menu_ = new FileMenu(*model_, *panel_, *form1_, *form2_);
  QMenuBar* bar = form1_->menuBar();
  bar->insertMenu(bar->actions().value(0), file_menu_->menu());
  network_ = new NetworkDesk(*this);
  // a parameter or network file dropped on any window is opened
  auto* drop = new FileDrop([this](const QString& path) { return open_file(path); }, form1_.get());
  for (QWidget* w : {static_cast<QWidget*>(form1_.get()), static_cast<QWidget*>(form2_.get()),
                     static_cast<QWidget*>(form4_.get()), static_cast<QWidget*>(&network_->window())})
    drop->watch(w);
  QObject::connect(&network_->window(), &NetworkWindow::firstShown, form1_.get(), [this] { place_network_window(); });
  restore_layout();
  form2_->show();
  form4_->show();
  panel_->set_view(this);

  QObject::connect(form1_->show_phase_space_action(), &QAction::triggered, form1_.get(),
                   [this] { show_phase_space(); });
  QObject::connect(form1_->show_parameters_action(), &QAction::triggered, form1_.get(),
                   [this] { show_parameters_window(); });
  QObject::connect(form1_.get(), &TForm1::runEnded, form2_.get(), [this] {
    // a stop comes during the events of a step, after its profiles were passed over
    if (model_->run_stopped) fill_phase_space(*model_);
    form2_->draw();
  });

  // what the user changes, to undo
  QObject::connect(form1_.get(), &TForm1::edited, form1_.get(), [this](const QString& what) { edited(what); });
  QObject::connect(form4_.get(), &TForm4::edited, form1_.get(), [this](const QString& what) { edited(what); });
  QObject::connect(form1_.get(), &TForm1::continueRunsClicked, form1_.get(), [this](bool on) {
    if (network_->shown()) {
      network_->set_continue_runs(on);
      return;
    }
    panel_->set_continue_runs(on);
    edited(QString::fromUtf8(kContinueRuns.caption));
  });
  // a file load and "Reset to defaults" start the model afresh
  QObject::connect(file_menu_, &FileMenu::edited, form1_.get(), [this](const QString& what) { edited(what, true); });
  QObject::connect(direct_group_, &DirectGroup::settingsEdited, form1_.get(),
                   [this] { edited(QStringLiteral("direct simulation")); });
  QObject::connect(form4_.get(), &TForm4::doubleClickDone, form1_.get(),
                   [this](const QString& report) { form1_->show_status(report, 15000); });
  QObject::connect(form1_->undo_action(), &QAction::triggered, form1_.get(), [this] { undo(); });
  QObject::connect(form1_->redo_action(), &QAction::triggered, form1_.get(), [this] { redo(); });
  QObject::connect(form1_.get(), &TForm1::runStarted, form1_.get(), [this] { set_idle(false); });
  QObject::connect(form1_.get(), &TForm1::runEnded, form1_.get(), [this] {
    if (!form1_->running()) set_idle(true);
  });
  QObject::connect(file_menu_, &FileMenu::currentFileChanged, form1_.get(), [this] { update_titles(); });
  QObject::connect(form1_.get(), &TForm1::startedUp, form1_.get(), [this] {
    history_.start(*model_, *panel_);
    update_edit_actions();
  });
  update_titles();
}

void Desktop::edited(const QString& what, bool restarts) {
  // a network is one document: its populations' parameters are edits of it
  if (network_ != nullptr && network_->shown()) {
    network_->record(what);
    return;
  }
  history_.commit(*model_, *panel_, what.toStdString(), restarts);
  update_edit_actions();
}

void Desktop::restart_history() {
  history_.start(*model_, *panel_);
  update_edit_actions();
}

void Desktop::update_edit_actions() {
  const bool idle = !form1_->running();
  QAction* undo = form1_->undo_action();
  QAction* redo = form1_->redo_action();
  const bool network = network_ != nullptr && network_->shown();
  const QUndoStack* stack = network ? &network_->undo_stack() : nullptr;
  undo->setEnabled(idle && (network ? stack->canUndo() : history_.can_undo()));
  redo->setEnabled(idle && (network ? stack->canRedo() : history_.can_redo()));
  const QString u = network ? stack->undoText() : QString::fromStdString(history_.undo_text());
  const QString r = network ? stack->redoText() : QString::fromStdString(history_.redo_text());
  undo->setText(u.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo %1").arg(u));
  redo->setText(r.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo %1").arg(r));
}

void Desktop::undo() {
  if (network_ != nullptr && network_->shown()) {
    network_->undo();
    update_edit_actions();
    return;
  }
  if (form1_->running() || !history_.can_undo()) return;
  const QString what = QString::fromStdString(history_.undo(*model_, *panel_));
  form1_->show_status(QStringLiteral("Undone: %1").arg(what), 8000);
  update_edit_actions();
}

void Desktop::redo() {
  if (network_ != nullptr && network_->shown()) {
    network_->redo();
    update_edit_actions();
    return;
  }
  if (form1_->running() || !history_.can_redo()) return;
  const QString what = QString::fromStdString(history_.redo(*model_, *panel_));
  form1_->show_status(QStringLiteral("Redone: %1").arg(what), 8000);
  update_edit_actions();
}

void Desktop::set_idle(bool idle) {
  file_menu_->set_idle(idle);
  // during a run a typed text acts when the user ends it, not at every keystroke
  form4_->hold_typing(!idle);
  // the run's start rounded values to the shown decimals: no change of the user's
  if (idle) history_.settle(*model_, *panel_);
  update_edit_actions();
}

void Desktop::update_titles() {
  const bool network = network_ != nullptr && network_->shown();
  const QString file = network ? network_->current_file() : file_menu_->current_file();
  const QString name = file.isEmpty() ? QString() : QStringLiteral(" — ") + QFileInfo(file).fileName();
  const QString pop = network ? QStringLiteral(": ") + network_->population_shown() : QString();
  // "[*]": the mark of a network with unsaved changes
  const QString mark = network ? QStringLiteral("[*]") : QString();
  const bool modified = network && network_->modified();
  form1_->setWindowTitle(QStringLiteral("rdsim — rates") + name + mark);
  form2_->setWindowTitle(QStringLiteral("Phase space") + pop + name + mark);
  form4_->setWindowTitle(QStringLiteral("Parameters") + pop + name + mark);
  QWidget* windows[] = {form1_.get(), form2_.get(), form4_.get(), network_ != nullptr ? &network_->window() : nullptr};
  if (network_ != nullptr) network_->window().setWindowTitle(QStringLiteral("Network") + name + mark);
  for (QWidget* w : windows)
    if (w != nullptr) w->setWindowModified(modified);
}

Desktop::~Desktop() {
  save_layout();
  panel_->set_view(nullptr);
  model_->hooks = nullptr;
  model_->direct = nullptr;
}

void Desktop::add_direct_simulation() {
  // below the other groups of the parameters window
  direct_group_ = new DirectGroup(form4_.get());
  if (auto* grid = qobject_cast<QGridLayout*>(form4_->layout()))
    grid->addWidget(direct_group_, grid->rowCount(), 0, 1, grid->columnCount());
  else if (form4_->layout() != nullptr)
    form4_->layout()->addWidget(direct_group_);
  direct_group_->show_settings(panel_->direct());
  QObject::connect(direct_group_, &DirectGroup::settingsEdited, direct_group_,
                   [this] { panel_->set_direct(direct_group_->settings()); });

  // under the main chart, hidden until switched on
  QWidget* central = form1_->centralWidget();
  auto* strip = new QCustomPlot(central);
  strip->setMinimumHeight(110);
  strip->setMaximumHeight(160);
  strip->hide();
  raster_ = std::make_unique<RasterStrip>(*strip);
  if (central->layout() != nullptr) central->layout()->addWidget(strip);
  QObject::connect(direct_group_, &DirectGroup::rasterToggled, strip, [this](bool shown) {
    raster_->chart().setVisible(shown);
    if (shown) draw_raster();
  });
  QObject::connect(form1_.get(), &TForm1::runEnded, strip, [this] { draw_raster(); });
  if (auto* clear = form1_->findChild<QPushButton*>(QStringLiteral("Button1")))
    QObject::connect(clear, &QPushButton::clicked, strip, [this] { raster_->clear(); });
}

void Desktop::show() { form1_->show(); }

bool Desktop::open_file(const QString& path) { return file_menu_->open_parameters(path); }

namespace {

const char* const kLayoutKeys[] = {"layout/Form1", "layout/Form2", "layout/Form4"};
const char* const kNetworkLayoutKey = "layout/Network";

}  // namespace

void Desktop::place_windows(const QRect& available) {
  const WindowPlacement p = first_placement(available, kFrameAllowance, form4_->sizeHint());
  form1_->setGeometry(p.main);
  form2_->setGeometry(p.phase);
  form4_->setGeometry(p.parameters);
  available_ = available;
  network_placed_ = false;
  if (network_ != nullptr && network_->window().isVisible()) place_network_window();
}

void Desktop::place_network_window() {
  if (network_placed_) return;
  // a layout saved before the network window had a place: it goes where a first start puts it
  if (available_.isEmpty())
    if (const QScreen* screen = QGuiApplication::primaryScreen()) available_ = screen->availableGeometry();
  if (available_.isEmpty()) return;
  network_placed_ = true;
  const WindowPlacement p = first_placement(available_, kFrameAllowance, form4_->sizeHint());
  // the main and phase-space windows give up the bottom of their columns only where the user
  // has not moved them
  if (form1_->geometry() == p.main) form1_->setGeometry(p.main_beside_network);
  if (form2_->geometry() == p.phase) form2_->setGeometry(p.phase_beside_network);
  network_->window().setGeometry(p.network);
}

void Desktop::restore_layout() {
  const QSettings settings;
  QWidget* windows[] = {form1_.get(), form2_.get(), form4_.get()};
  bool restored = true;
  for (int k = 0; k < 3; ++k) {
    const QByteArray saved = settings.value(QLatin1String(kLayoutKeys[k])).toByteArray();
    // restoreGeometry brings a window back onto a screen that has become smaller
    restored = restored && !saved.isEmpty() && windows[k]->restoreGeometry(saved);
  }
  const QByteArray network = settings.value(QLatin1String(kNetworkLayoutKey)).toByteArray();
  if (!network.isEmpty() && network_->window().restoreGeometry(network)) network_placed_ = true;
  if (restored) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) place_windows(screen->availableGeometry());
}

void Desktop::save_layout() const {
  QSettings settings;
  const QWidget* windows[] = {form1_.get(), form2_.get(), form4_.get()};
  for (int k = 0; k < 3; ++k) settings.setValue(QLatin1String(kLayoutKeys[k]), windows[k]->saveGeometry());
  // the network window's place once it has been shown
  if (network_ != nullptr && network_placed_)
    settings.setValue(QLatin1String(kNetworkLayoutKey), network_->window().saveGeometry());
}

void Desktop::show_parameters(Model& m) {
  rdsim::show_parameters(m, *panel_);
  // Every run, nested ones too, processes the events pending at its first step.
  events_ns_ = -1;
  step_ns_ = clock_.nsecsElapsed();
  clock_stride_ = 1;
  steps_to_clock_ = 1;
  frames_.run_started(step_ns_);
  // A run takes the direct simulation's settings in force when it starts.
  direct_.N = panel_->direct().neurons;
  direct_.seed = panel_->direct().seed;
  direct_.raster_count = kRasterListed;  // the strip draws the first RasterStrip::kNeurons
  m.direct = direct_.N > 0 ? &direct_ : nullptr;
}

void Desktop::read_clock() {
  if (--steps_to_clock_ > 0) return;
  const qint64 now = clock_.nsecsElapsed();
  const qint64 per_step = std::max<qint64>(1, (now - step_ns_) / clock_stride_);
  clock_stride_ = static_cast<int>(std::clamp<qint64>(kClockIntervalNs / per_step, 1, 1000));
  steps_to_clock_ = clock_stride_;
  step_ns_ = now;
}

void Desktop::plot_time_point(Model& m) {
  read_clock();
  form1_->plot_time_point(m);
  if (m.direct != nullptr && direct_group_->raster_shown())
    raster_->add_spikes(m.t * 1000, m.direct->raster_fired);
}

// The last call-back that draws in a step: the screen is brought up to date here when a
// repaint is due.
// The profiles are copied into the phase-space series only for a repaint and at the last step
// of a run (or at its end when it was stopped), so the window ends with the profiles of the
// last step.
void Desktop::plot_profiles(Model& m) {
  const bool last = m.step_count >= m.n_steps;
  if (frames_.due(step_ns_)) {
    fill_phase_space(m);
    draw();
  } else if (last) {
    fill_phase_space(m);
  }
}

void Desktop::fill_phase_space(const Model& m) {
  form2_->plot_profiles(m);
  if (marker_.due) form2_->place_threshold_marker(marker_.x_ms, marker_.y);
  marker_.due = false;
}

void Desktop::draw() {
  const qint64 start = clock_.nsecsElapsed();
  form1_->draw();
  draw_raster();
  form2_->draw();
  const qint64 end = clock_.nsecsElapsed();
  frames_.drawn(end, end - start);
}

void Desktop::draw_raster() {
  if (!direct_group_->raster_shown()) return;
  const QCustomPlot& main = form1_->main_chart().chart();
  const QCPRange t = main.xAxis->range();
  const QMargins m = main.axisRect()->margins();
  raster_->draw(t.lower, t.upper, m.left(), m.right());
}

// Placed with the profiles it belongs to.
void Desktop::place_threshold_marker(double x_ms, double y) { marker_ = {x_ms, y, true}; }

// Twice per step is far more often than anyone can act: pending events are processed at a call
// that comes at least kEventIntervalNs after the last processing. What they change still acts
// from the next step, a nested "Run" still runs inside the step that processed the click.
void Desktop::process_events(Model& /*m*/) {
  if (events_ns_ < 0 || step_ns_ - events_ns_ >= kEventIntervalNs) {
    form1_->show_progress(*model_);
    QCoreApplication::processEvents();
    events_ns_ = step_ns_;
  }
  if (form1_->closing()) throw ProgramClosing{};
}

void Desktop::text_changed(Ctl c, const std::string& text) {
  form4_->show_text(c, text);
  if (network_ != nullptr) network_->control_changed(c);
}

void Desktop::check_changed(Box b, bool on) {
  form4_->show_checked(b, on);
  if (network_ != nullptr) network_->box_changed(b, on);
}

void Desktop::enabled_changed(Ctl c, bool on) { form4_->show_enabled(c, on); }

void Desktop::type_ticked(std::string_view type) { form1_->tick_type(type); }

void Desktop::direct_changed(const DirectSettings& d) { direct_group_->show_settings(d); }

void Desktop::hazard_noise_changed(HazardNoise h) { form4_->show_hazard_noise(h); }
void Desktop::hazard_form_changed(HazardForm h) { form4_->show_hazard_form(h); }
void Desktop::synaptic_noise_changed(SynapticNoise s) { form4_->show_synaptic_noise(s); }
void Desktop::continue_runs_changed(bool on) {
  // a network shows its own
  if (network_ == nullptr || !network_->shown()) form1_->show_continue_runs(on);
}
void Desktop::validity_changed(Ctl c, const std::string& error) { form4_->show_validity(c, error); }

void Desktop::value_rounded(Ctl, const std::string& note) {
  (void)panel_->take_rounding_notes();  // said here
  // during a run the run's own messages keep the status bar; the field shows the rounded text
  if (form1_->running()) return;
  form1_->show_status(QString::fromStdString(note));
}

void Desktop::show_phase_space() {
  const bool was_hidden = !form2_->isVisible();
  form2_->show();
  form2_->raise();
  form2_->activateWindow();
  // while hidden it was not redrawn: catch up with the profiles of the last step
  if (was_hidden && model_->step_count > 0) {
    fill_phase_space(*model_);
    form2_->draw();
  }
}

void Desktop::show_parameters_window() {
  form4_->show();
  form4_->raise();
  form4_->activateWindow();
}

}  // namespace rdsim
