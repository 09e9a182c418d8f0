/*
 * Edits, saves and runs a network of populations through windows built for one population. The
 * selected population's values are copied into the desk's shared model for editing, and
 * store_selected copies them back into doc_ before the network is compared, saved or run. Each
 * recorded edit holds the network's whole JSON text before and after, so undo and redo reload a
 * text. A run works on ran_, a separate copy made by writing doc_ to text and loading it again;
 * step_done gets control after each step, gathers the rows, draws and lets window events through.
 * While running_ is set, undo, redo, selecting, opening and closing do nothing.
 */
#include "ui/NetworkDesk.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <qcustomplot.h>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/SynapticNoise.h"
#include "ui/Desktop.h"
#include "ui/DirectView.h"
#include "ui/FileMenu.h"
#include "ui/NetworkChart.h"
#include "files/NetworkCsv.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

namespace rdsim {

namespace {

// Least wall time between two processings of window events during a run.
constexpr qint64 kEventIntervalNs = 1'000'000;

// The parent owns the action. The object name is the key by which findChild can find it, as the
// constructor does for other menus.
QAction* action(const QString& text, const char* name, QObject* parent) {
  auto* a = new QAction(text, parent);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

// Notes of values taken rounded, one after another: "population E: I_ind keeps 0 decimals:
// 300.6 → 301; projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 → 1 ms".
QString notes_text(const std::vector<std::string>& notes) {
  // No notes give an empty string, which the callers test to leave the part out of their status
  // line.
  QStringList parts;
  for (const std::string& note : notes) parts.append(QString::fromStdString(note));
  return parts.join(QStringLiteral("; "));
}

}  // namespace

// One edit of the network: its text before and after. Edits of the same name in a row merge
// (the keystrokes of one typed value); an edit that comes back to where it began goes.
class NetworkEdit : public QUndoCommand {
 public:
  // Whole texts are kept, not differences, so one edit can be restored without replaying others.
  // The two selections let undo and redo show the population that was selected on that side of the
  // edit.
  NetworkEdit(NetworkDesk& desk, std::string before, std::string after, int selected_before, int selected_after,
              const QString& what)
      : QUndoCommand(what),
        desk_(desk),
        before_(std::move(before)),
        after_(std::move(after)),
        selected_before_(selected_before),
        selected_after_(selected_after) {}
  void undo() override { desk_.restore(before_, selected_before_); }
  void redo() override {
    // QUndoStack::push calls redo() itself. Without this flag, recording an edit would at once
    // reload the document that has just been edited.
    if (first_) {
      first_ = false;  // done already, when it was recorded
      return;
    }
    desk_.restore(after_, selected_after_);
  }
  // QUndoStack tries mergeWith on two commands with equal ids other than -1. One id for all edits
  // lets any neighbours be tried, and makes the cast in mergeWith valid as long as no other
  // command class on this stack uses 1.
  [[nodiscard]] int id() const override { return 1; }
  bool mergeWith(const QUndoCommand* other) override {
    const auto* o = static_cast<const NetworkEdit*>(other);
    if (o->text() != text()) return false;
    // before_ stays that of the first edit, so one undo takes back the whole series. Typing 5, 50
    // and then the original 0 again leaves after_ equal to before_, and the stack drops the
    // obsolete command.
    after_ = o->after_;
    selected_after_ = o->selected_after_;
    setObsolete(after_ == before_);
    return true;
  }

 private:
  NetworkDesk& desk_;
  std::string before_, after_;
  int selected_before_, selected_after_;
  bool first_ = true;
};

// window_ works on doc_ itself and gets no parent here, so the destructor deletes it. The plot,
// the undo stack, the actions and the coupling box have Qt parents that own them.
NetworkDesk::NetworkDesk(Desktop& desk) : QObject(desk.form1()), desk_(desk) {
  TForm1& form1 = *desk_.form1();
  window_ = new NetworkWindow(doc_);

  // the network chart takes the place of the chart of one population while a network is shown
  QWidget* central = form1.centralWidget();
  auto* plot = new QCustomPlot(central);
  plot->setMinimumSize(300, 200);
  // Hidden until show_charts(true), which swaps it with the chart of one population.
  plot->hide();
  chart_ = std::make_unique<NetworkChart>(*plot);
  if (auto* column = qobject_cast<QVBoxLayout*>(central->layout())) column->insertWidget(2, plot, 1);

  // View: the network window; File: network files
  show_window_ = action(QStringLiteral("Network"), "ShowNetwork1", this);
  if (auto* windows = form1.findChild<QMenu*>(QStringLiteral("Windows1"))) windows->addAction(show_window_);
  // the window only: the program shows a network once one is started or opened
  connect(show_window_, &QAction::triggered, this, [this] {
    window_->show();
    window_->raise();
    window_->activateWindow();
  });
  undo_ = new QUndoStack(this);
  connect(undo_, &QUndoStack::cleanChanged, this, [this] { set_titles(); });
  connect(undo_, &QUndoStack::indexChanged, this, [this] { desk_.update_edit_actions(); });
  // The lambdas below capture this reference by reference; that binds them to the FileMenu object
  // and not to the local name, so the menu must live as long as the connections.
  FileMenu& files = desk_.file_menu();
  QAction* new_net = action(QStringLiteral("New network"), "NewNetwork1", this);
  new_net->setToolTip(QStringLiteral("A network of one population, the one the parameters window shows"));
  QAction* close_net = action(QStringLiteral("Close network"), "CloseNetwork1", this);
  close_net->setEnabled(false);
  connect(new_net, &QAction::triggered, this, [this] { new_network_asked(); });
  connect(close_net, &QAction::triggered, this, [this] { close_network_asked(); });
  connect(window_, &NetworkWindow::newNetworkAsked, this, [this] { new_network_asked(); });
  close_network_ = close_net;
  QAction* open = action(QStringLiteral("Open network…"), "OpenNetwork1", this);
  QAction* save = action(QStringLiteral("Save network"), "SaveNetwork1", this);
  QAction* save_as = action(QStringLiteral("Save network as…"), "SaveNetworkAs1", this);
  QMenu* recent = files.menu()->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
  // With no recent files menu, before is null and insertAction appends the actions at the end. The
  // separator goes in afterwards because it needs new_net in the menu as its anchor.
  QAction* before = recent != nullptr ? recent->menuAction() : nullptr;
  for (QAction* a : {new_net, open, save, save_as, close_net}) files.menu()->insertAction(before, a);
  files.menu()->insertSeparator(new_net);
  connect(open, &QAction::triggered, this, [this, &files] {
    files.ask_and(FileMenu::Ask::OpenNetwork, files.suggestion({}), [this, &files](const QString& p) {
      if (open_network(p)) files.remember(p);
    });
  });
  // A local of the constructor, so the lambdas below take it by value; a reference to it would
  // dangle once the constructor returns. A path is remembered after a successful save and not
  // after a failed one.
  const auto save_to = [this, &files](const QString& p) {
    if (save_network(p)) files.remember(p);
  };
  connect(save, &QAction::triggered, this, [this, &files, save_to] {
    if (current_.isEmpty())
      files.ask_and(FileMenu::Ask::SaveNetwork, files.suggestion(QStringLiteral("network.json")), save_to);
    else
      save_to(current_);
  });
  connect(save_as, &QAction::triggered, this, [this, &files, save_to] {
    files.ask_and(FileMenu::Ask::SaveNetwork,
                  current_.isEmpty() ? files.suggestion(QStringLiteral("network.json")) : current_, save_to);
  });
  FileMenu::NetworkHooks hooks;
  hooks.is_network_file = [](const QString& p) { return is_network_file(p); };
  hooks.open_network = [this](const QString& p) { return open_network(p); };
  hooks.network_shown = [this] { return shown_; };
  // Asks one question in either case: about saving when there are unsaved changes, a plain yes or
  // no otherwise. A false answer leaves the network shown; before true is returned the network is
  // closed, so shown_ is already false when the caller goes on.
  hooks.replace_network = [this] {
    if (running_) return false;
    if (modified()) {
      if (!may_discard(QStringLiteral("open the parameter file in its place"))) return false;
    } else if (!ask_(QStringLiteral("A network is shown. Replace it by the single population of the parameter file?"))) {
      return false;
    }
    close_network();
    return true;
  };
  hooks.reset_population = [this] { reset_selected(); };
  hooks.write_csv = [this](FileMenu::Ask what, std::FILE* f) {
    if (what == FileMenu::Ask::ExportProfiles)
      write_profiles_csv(f);
    else if (what == FileMenu::Ask::ExportRaster)
      write_network_raster_csv(f, ran_.net, raster_);
    else
      write_rates_csv(f);
  };
  // columns_ is zero until the first step of a run has set up the charts, so both a charted run
  // and a direct simulation in it are required.
  hooks.has_raster = [this] { return columns_ > 0 && ran_.direct.M > 0; };
  hooks.main_chart = [this] { return &chart_->chart(); };
  files.set_network_hooks(std::move(hooks));
  ask_ = [this](const QString& text) {
    return QMessageBox::question(desk_.form1(), QStringLiteral("rdsim"), text) == QMessageBox::Yes;
  };
  ask_discard_ = [this](const QString& text) {
    const auto answer = QMessageBox::question(desk_.form1(), QStringLiteral("rdsim"), text,
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    // An answer other than Save or Discard, such as closing the box with Escape, counts as Cancel
    // and keeps the network.
    return answer == QMessageBox::Save ? Discard::Save : answer == QMessageBox::Discard ? Discard::Discard : Discard::Cancel;
  };
  form1.set_close_guard([this] { return running_ || may_discard(QStringLiteral("quit")); });

  // Run and Stop act on the whole network while one is shown
  auto* run_button = form1.findChild<QPushButton*>(QStringLiteral("ShowButton"));
  auto* stop_button = form1.findChild<QPushButton*>(QStringLiteral("StopButton"));
  // The form's own connection has to go, since otherwise one click would start the run of the
  // single population along with that of the network. The lambda calls the form's handler when no
  // network is shown.
  disconnect(run_button, &QPushButton::clicked, &form1, &TForm1::ShowButtonClick);
  connect(run_button, &QPushButton::clicked, this, [this, &form1] {
    if (shown_)
      run();
    else
      form1.ShowButtonClick();
  });
  connect(stop_button, &QPushButton::clicked, this, [this] { stop(); });
  connect(form1.stop_action(), &QAction::triggered, this, [this] { stop(); });
  if (auto* clear = form1.findChild<QPushButton*>(QStringLiteral("Button1")))
    connect(clear, &QPushButton::clicked, this, [this] {
      if (!running_) chart_->clear();
    });

  // the coupling of the direct network, under the direct simulation's other settings
  coupling_ = new QComboBox(desk_.direct_group());
  coupling_->setObjectName(QStringLiteral("CouplingBox"));
  // The enum value is stored as item data, and findData and currentData go by it, so the order of
  // the entries has no meaning.
  for (const auto& c : net::kCouplingNames) coupling_->addItem(QString::fromLatin1(c.name), static_cast<int>(c.value));
  coupling_->setToolTip(QStringLiteral("How the direct simulation couples the populations of a network"));
  if (auto* form = qobject_cast<QFormLayout*>(desk_.direct_group()->layout()))
    form->addRow(QStringLiteral("coupling"), coupling_);
  coupling_->setVisible(false);
  if (auto* form = qobject_cast<QFormLayout*>(desk_.direct_group()->layout())) form->setRowVisible(coupling_, false);

  // Values typed for the selected population may so far be in the shared model alone. They go into
  // doc_ before the window changes it, because networkEdited then loads the model from doc_ and
  // would lose them.
  connect(window_, &NetworkWindow::aboutToEdit, this, [this] { store_selected(); });
  connect(window_, &NetworkWindow::networkEdited, this, [this](const QString& what) {
    // Removing the last of three populations while it is selected leaves two, and index 2 becomes
    // 1. load_selected must come before record: record copies the shared model back into doc_, and
    // a model still holding the old values would overwrite the edit.
    selected_ = std::clamp(window_->selected_population(), 0, static_cast<int>(doc_.net.populations.size()) - 1);
    load_selected();
    set_titles();
    record(what);
  });
  connect(coupling_, &QComboBox::currentIndexChanged, this, [this] {
    // Setting the box from code emits this signal too; restoring_ keeps such a change from being
    // recorded as an edit of the user's.
    if (shown_ && !restoring_) record(QStringLiteral("coupling"));
  });
  connect(window_, &NetworkWindow::populationSelected, this, [this](int k) {
    // When select refuses, for instance during a run, the window is put back on the population
    // still selected. The test against selected_ ends the exchange if that call sends the signal
    // again.
    if (k != selected_ && !select(k)) window_->select_population(selected_);
  });
  connect(window_, &NetworkWindow::valueRounded, this, [this](const QString& note) {
    if (!running_) desk_.form1()->show_status(note);
  });
  connect(window_, &NetworkWindow::conductancesToggled, this, [this](bool on) { chart_->show_conductances(on); });

}

NetworkDesk::~NetworkDesk() { delete window_; }

// Looks for the quoted marker in the first 4096 bytes and parses nothing; a marker further on is
// not found. A file that cannot be opened counts as no network file.
bool NetworkDesk::is_network_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(4096);
  return head.contains("\"rdsim-network\"");
}

// Returns a reference to the live document, brought up to date first, so later edits show through
// it.
const NetworkDocument& NetworkDesk::document() {
  store_selected();
  return doc_;
}

void NetworkDesk::show_network(NetworkDocument doc) {
  if (running_) return;
  doc_ = std::move(doc);
  // A model copied from elsewhere can carry pointers to another model's hooks and direct
  // simulation. The document keeps both null, as store_selected and restore do.
  for (net::Population& p : doc_.net.populations) {
    p.model.hooks = nullptr;
    p.model.direct = nullptr;
  }
  // The end state of an earlier run belongs to the network shown before, so the first run of this
  // one starts afresh even with continuing ticked.
  carry_ = false;
  runs_in_row_ = 0;
  desk_.form1()->set_continued_shown({});
  desk_.form1()->show_continue_runs(doc_.continue_runs);
  // Has to be set before load_selected and text_now, since load_selected and store_selected return
  // at once while no network is shown.
  shown_ = true;
  selected_ = 0;
  window_->set_network_shown(true);
  desk_.form4()->show_network_open(true);
  window_->select_population(0);
  // The direct settings go into their controls before text_now is called, because store_selected
  // reads M, seed and coupling back from the controls and would otherwise put the previous ones
  // into the new document.
  desk_.panel().set_direct({doc_.direct.M, doc_.direct.seed});
  restoring_ = true;
  coupling_->setCurrentIndex(coupling_->findData(static_cast<int>(doc_.direct.coupling)));
  restoring_ = false;
  if (auto* form = qobject_cast<QFormLayout*>(desk_.direct_group()->layout())) form->setRowVisible(coupling_, true);
  load_selected();
  chart_->clear();
  show_charts(true);
  close_network_->setEnabled(true);
  // a document of its own from here: nothing to undo, nothing unsaved
  undo_->clear();
  // The text that the first edit is compared with. It is taken after load_selected, so that the
  // shared model copied back into doc_ is already this network's.
  last_text_ = text_now();
  last_selected_ = 0;
  desk_.update_edit_actions();
  set_titles();
  window_->show();
}

std::string NetworkDesk::text_now() {
  store_selected();
  return network_to_json(doc_);
}

// Follows the undo stack's clean mark: undoing back to the saved state makes the network
// unmodified again.
bool NetworkDesk::modified() const { return shown_ && !undo_->isClean(); }

// Turns whatever has changed since last_text_ into one undo step. Nothing is recorded while
// restore or show_network fills the controls.
void NetworkDesk::record(const QString& what) {
  if (!shown_ || restoring_) return;
  std::string text = text_now();
  window_->show_types();
  // An unchanged text is no edit, so a call that altered nothing saved leaves the undo stack
  // alone.
  if (text == last_text_) return;
  // last_text_ and last_selected_ still describe the state before the edit here; they are moved on
  // after the push.
  undo_->push(new NetworkEdit(*this, last_text_, text, last_selected_, selected_, what));
  last_text_ = std::move(text);
  last_selected_ = selected_;
  desk_.update_edit_actions();
}

// Puts the network back to a recorded text with population k selected. The text is loaded into a
// document of its own first, so a load that throws leaves the present network untouched.
void NetworkDesk::restore(const std::string& text, int k) {
  NetworkDocument doc;
  try {
    const std::string name = current_.isEmpty() ? std::string("network") : QFile::encodeName(current_).toStdString();
    doc = load_network_text(text, name, desk_.model().data_dir);
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return;
  }
  restoring_ = true;
  doc_ = std::move(doc);
  for (net::Population& p : doc_.net.populations) {
    p.model.data_dir = desk_.model().data_dir;
    p.model.hooks = nullptr;
    p.model.direct = nullptr;
  }
  // The restored network may have fewer populations than the index was taken for.
  selected_ = std::clamp(k, 0, static_cast<int>(doc_.net.populations.size()) - 1);
  desk_.form1()->show_continue_runs(doc_.continue_runs);
  window_->refill();
  window_->select_population(selected_);
  desk_.panel().set_direct({doc_.direct.M, doc_.direct.seed});
  coupling_->setCurrentIndex(coupling_->findData(static_cast<int>(doc_.direct.coupling)));
  load_selected();
  // The next record compares with the restored text; with the older one kept, it would record the
  // undo itself as a new edit.
  last_text_ = text;
  last_selected_ = selected_;
  restoring_ = false;
  set_titles();
}

void NetworkDesk::undo() {
  if (running_ || !undo_->canUndo()) return;
  // Read before the step is undone, since afterwards undoText names the next older edit.
  const QString what = undo_->undoText();
  undo_->undo();
  desk_.form1()->show_status(QStringLiteral("Undone: %1").arg(what), 8000);
}

void NetworkDesk::redo() {
  if (running_ || !undo_->canRedo()) return;
  const QString what = undo_->redoText();
  undo_->redo();
  desk_.form1()->show_status(QStringLiteral("Redone: %1").arg(what), 8000);
}

void NetworkDesk::reset_selected() {
  if (!shown_ || running_ || doc_.net.populations.empty()) return;
  // Brings dt and t_end typed for this population into the network first, as they are copied from
  // there into the fresh model below.
  store_selected();
  net::Population& pop = doc_.net.populations[static_cast<std::size_t>(selected_)];
  auto fresh = std::make_unique<Model>();
  fresh->data_dir = desk_.model().data_dir;
  // A panel of its own lets start_up set the defaults on the fresh model without touching the
  // fields on screen.
  Panel panel(*fresh);
  start_up(*fresh, panel);
  // the network's own values stay
  fresh->dt = doc_.net.dt;
  fresh->t_end = doc_.net.t_end;
  fresh->hooks = nullptr;
  fresh->direct = nullptr;
  pop.model = *fresh;
  // Must precede record, which copies the shared model back into doc_ and would otherwise undo the
  // reset.
  load_selected();
  window_->refill();
  window_->select_population(selected_);
  const QString name = QString::fromStdString(pop.name);
  record(QStringLiteral("reset %1 to defaults").arg(name));
  desk_.form1()->show_status(QStringLiteral("Population %1 reset to the defaults; the network's dt, t_end and direct "
                                            "simulation are kept, and the other populations are unchanged")
                                 .arg(name),
                             15000);
}

// True when the present network may be given up: nothing unsaved, changes thrown away, or changes
// saved. `what` completes the question, as in "Save them before you quit?".
bool NetworkDesk::may_discard(const QString& what) {
  if (!modified()) return true;
  const QString name = current_.isEmpty() ? QStringLiteral("The new network")
                                          : QStringLiteral("The network \"%1\"").arg(QFileInfo(current_).fileName());
  const Discard answer =
      ask_discard_(QStringLiteral("%1 has changes that are not saved. Save them before you %2?").arg(name, what));
  if (answer == Discard::Cancel) return false;
  if (answer == Discard::Discard) return true;
  FileMenu& files = desk_.file_menu();
  // A cancelled file dialog leaves the callback uncalled, so success is judged by modified()
  // below. That needs the callback to have run by the time ask_and returns.
  if (current_.isEmpty())
    files.ask_and(FileMenu::Ask::SaveNetwork, files.suggestion(QStringLiteral("network.json")),
                  [this, &files](const QString& p) {
                    if (save_network(p)) files.remember(p);
                  });
  else
    save_network(current_);
  return !modified();  // not saved (cancelled, or the file could not be written): stay
}

bool NetworkDesk::new_network_asked() {
  if (running_ || !may_discard(QStringLiteral("start a new network"))) return false;
  new_network();
  return true;
}

bool NetworkDesk::close_network_asked() {
  if (!shown_ || running_ || !may_discard(QStringLiteral("close the network"))) return false;
  // Taken before closing, because population_shown returns an empty name once no network is shown.
  const QString last = population_shown();
  close_network();
  desk_.form1()->show_status(QStringLiteral("Network closed: the windows show population %1 alone").arg(last), 8000);
  return true;
}

void NetworkDesk::new_network() {
  if (running_) return;
  if (shown_) store_selected();
  NetworkDocument doc;
  // The new network's one population starts from the values now in the shared model, and the
  // network takes its dt and t_end from the same copy.
  Model copy = desk_.model();
  net::add_population(doc.net, "E", copy, 10000);
  net::set_time(doc.net, copy.dt, copy.t_end);
  doc.direct.M = desk_.panel().direct().neurons;
  doc.direct.seed = desk_.panel().direct().seed;
  // With no path, Save asks for one instead of writing over the file of the previous network.
  current_.clear();
  show_network(std::move(doc));
}

void NetworkDesk::close_network() {
  if (running_ || !shown_) return;
  // Comes before shown_ is cleared, since it does nothing afterwards. The shared model keeps the
  // selected population's values and goes on as the single population.
  store_selected();
  shown_ = false;
  current_.clear();
  undo_->clear();
  show_charts(false);
  window_->set_network_shown(false);
  desk_.form4()->show_network_open(false);
  close_network_->setEnabled(false);
  set_titles();
  window_->hide();
  desk_.raster_strip().set_bands({});
  if (auto* form = qobject_cast<QFormLayout*>(desk_.direct_group()->layout())) form->setRowVisible(coupling_, false);
  desk_.form1()->show_continue_runs(desk_.panel().continue_runs());
  // undo goes on from the population now shown alone
  desk_.restart_history();
}

bool NetworkDesk::select(int k) {
  if (!shown_ || running_ || k < 0 || k >= static_cast<int>(doc_.net.populations.size())) return false;
  // The shared model still holds the old selection's values, so they are stored before selected_
  // changes; the other order would write them into population k.
  store_selected();
  selected_ = k;
  window_->select_population(k);
  load_selected();
  set_titles();
  return true;
}

void NetworkDesk::set_continue_runs(bool on) {
  if (running_) {  // the network is not edited during its run
    // Sets the tick back to what the document holds, as the click has already changed it on
    // screen.
    desk_.form1()->show_continue_runs(doc_.continue_runs);
    return;
  }
  if (!shown_ || doc_.continue_runs == on) return;
  doc_.continue_runs = on;
  record(QString::fromUtf8(kContinueRuns.caption));
}

// Copies the shared model, the direct settings and the coupling into doc_. The plain assignment
// copies the model's hooks and direct pointers as well, so they are cleared right after it.
void NetworkDesk::store_selected() {
  if (!shown_ || selected_ >= static_cast<int>(doc_.net.populations.size())) return;
  Model& dst = doc_.net.populations[static_cast<std::size_t>(selected_)].model;
  dst = desk_.model();
  dst.hooks = nullptr;
  dst.direct = nullptr;
  // dt and t_end typed for one population are the network's
  net::set_time(doc_.net, dst.dt, dst.t_end);
  doc_.direct.M = desk_.panel().direct().neurons;
  doc_.direct.seed = desk_.panel().direct().seed;
  doc_.direct.coupling = static_cast<net::Coupling>(coupling_->currentData().toInt());
}

void NetworkDesk::load_selected() {
  if (!shown_ || doc_.net.populations.empty()) return;
  const net::Population& pop = doc_.net.populations[static_cast<std::size_t>(selected_)];
  Model& m = desk_.model();
  // The hooks and the data directory belong to the desk's shared model, not to a population, so
  // they are held over the assignment that replaces the whole model.
  RunHooks* hooks = m.hooks;
  const std::string data_dir = m.data_dir;
  m = pop.model;
  m.hooks = hooks;
  m.direct = nullptr;
  m.data_dir = data_dir;
  Panel& p = desk_.panel();
  // Read into locals before the first box is set, so that anything set_checked changes in m cannot
  // alter the flags still to be shown.
  const bool fix = m.fix_threshold, without_F = m.without_F, without_A = m.without_A;
  p.set_checked(Box::FixThreshold, fix);
  p.set_checked(Box::WithoutF, without_F);
  p.set_checked(Box::WithoutA, without_A);
  show_parameters(m, p);
  // undo acts within the population shown, never bringing another's values into it
  desk_.restart_history();
  // the profiles of this population at the end of the last run
  const std::size_t k = static_cast<std::size_t>(selected_);
  // The document may have changed since the run, so the index alone is not enough. If population 0
  // was removed, index 0 now has another name than in ran_, and no profiles are plotted for it.
  if (k < ran_.net.populations.size() && ran_.net.populations[k].name == pop.name &&
      ran_.net.populations[k].model.step_count > 0) {
    desk_.form2()->plot_profiles(ran_.net.populations[k].model);
    desk_.form2()->draw();
  }
}

void NetworkDesk::set_titles() { desk_.update_titles(); }

QString NetworkDesk::population_shown() const {
  if (!shown_ || doc_.net.populations.empty()) return {};
  return QString::fromStdString(doc_.net.populations[static_cast<std::size_t>(selected_)].name);
}

void NetworkDesk::show_charts(bool network) {
  desk_.form1()->main_chart().chart().setVisible(!network);
  chart_->chart().setVisible(network);
}

bool NetworkDesk::open_network(const QString& path) {
  if (running_) return false;
  if (!may_discard(QStringLiteral("open \"%1\"").arg(QFileInfo(path).fileName()))) return false;
  QString rounded;
  try {
    // Loaded completely before show_network replaces anything, so a file that cannot be read
    // leaves the present network in place.
    NetworkDocument doc = load_network_file(QFile::encodeName(path).toStdString(), desk_.model().data_dir);
    for (net::Population& p : doc.net.populations) p.model.data_dir = desk_.model().data_dir;
    // Taken out before the document is moved away.
    rounded = notes_text(doc.rounding_notes);
    show_network(std::move(doc));
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return false;
  }
  current_ = path;
  set_titles();
  // values the file gives with more decimals than their fields keep, delays off the step grid
  if (rounded.isEmpty())
    desk_.form1()->show_status(QStringLiteral("Network loaded from %1").arg(path), 8000);
  else
    desk_.form1()->show_status(QStringLiteral("Network loaded from %1; %2").arg(path, rounded));
  return true;
}

bool NetworkDesk::save_network(const QString& path) {
  if (!shown_) return false;
  try {
    save_network_file(QFile::encodeName(path).toStdString(), document());
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return false;
  }
  // document() has stored the typed values, so this is the text that was saved.
  last_text_ = network_to_json(doc_);
  last_selected_ = selected_;
  // QUndoStack does not merge into the command at its clean mark, so typing that goes on after a
  // save becomes an undo step of its own. A save that threw never gets here and leaves the network
  // modified.
  undo_->setClean();
  current_ = path;
  set_titles();
  desk_.file_menu().tell_saved(QStringLiteral("Network saved to %1").arg(path));
  return true;
}

void NetworkDesk::report(const QString& text) { desk_.form1()->report_error(text); }

void NetworkDesk::write_rates_csv(std::FILE* f) const {
  // before the first run: the columns of the network shown, no rows
  if (columns_ == 0) {
    write_network_header(f, doc_.net, doc_.direct.M > 0);
    return;
  }
  // Header and rows both come from the last charted run, so they agree even when populations have
  // been added or renamed in doc_ since.
  write_network_header(f, ran_.net, ran_.direct.M > 0);
  write_network_rows(f, rows_, columns_);
}

void NetworkDesk::write_profiles_csv(std::FILE* f) const { write_network_profiles_csv(f, ran_.net); }

// Applies a value changed during a run to the running copy in ran_, so that later steps use it. dt
// and t_end are left out, because the step count of the run and its time grid depend on them.
void NetworkDesk::control_changed(Ctl c) {
  if (!running_ || c == Ctl::dt || c == Ctl::t_end) return;
  const std::size_t k = static_cast<std::size_t>(selected_);
  if (k >= ran_.net.populations.size()) return;
  Panel& p = desk_.panel();
  const double v = p.value(c);
  const ControlEntry& entry = control_entry(c);
  // A value outside the control's domain, or a control without a change function, leaves the
  // running population as it is.
  if (entry.change != nullptr && domain_error(c, v).empty()) entry.change(ran_.net.populations[k].model, p, v);
}

void NetworkDesk::box_changed(Box b, bool on) {
  const std::size_t k = static_cast<std::size_t>(selected_);
  if (!running_ || k >= ran_.net.populations.size()) return;
  Model& m = ran_.net.populations[k].model;
  switch (b) {
    case Box::FixThreshold: m.fix_threshold = on; break;
    case Box::WithoutF: m.without_F = on; break;
    case Box::WithoutA: m.without_A = on; break;
    case Box::TVD: m.TVD_on = on ? 1 : 0; break;
  }
}

void NetworkDesk::stop() {
  // Merely a request: run() is still on the call stack beneath the window event that led here, and
  // does its closing work once run_network returns.
  if (running_ && run_) net::request_stop(*run_);
}

// Runs the network shown from start to end within this call; step_done keeps the windows alive
// meanwhile. A run refused before its first step leaves the previous run's chart, rows and
// profiles in place.
void NetworkDesk::run() {
  if (!shown_ || running_) return;
  // a field or a cell that shows a refused text would run another value than it shows
  if (const std::string refused = first_refused_text(desk_.panel()); !refused.empty()) {
    desk_.form1()->show_status(QStringLiteral("Run refused: population %1: %2; the field does not show the value a run "
                                              "would take.")
                                   .arg(population_shown(), QString::fromStdString(refused)));
    return;
  }
  if (const QString refused = window_->first_refused_cell(); !refused.isEmpty()) {
    desk_.form1()->show_status(
        QStringLiteral("Run refused: %1; the cell does not show the value a run would take.").arg(refused));
    return;
  }
  store_selected();
  // the network as its saved file gives it: the numbers depend only on what can be saved
  NetworkDocument doc;
  try {
    const std::string name = current_.isEmpty() ? std::string("network") : QFile::encodeName(current_).toStdString();
    doc = load_network_text(network_to_json(doc_), name, desk_.model().data_dir);
  } catch (const std::exception& e) {
    const QString why = QString::fromStdString(e.what());
    desk_.form1()->show_status(QStringLiteral("Run refused: ") + why.simplified());
    report(why);
    return;
  }
  // ticked, every population starts from the end of the network's last run
  const bool continued = doc.continue_runs && carry_;
  // Has to happen before ran_ is moved away below, as the end states are read from it.
  if (continued) net::take_run_end(doc.net, ran_.net);
  // the last run stays (its chart, rows and profiles) until this one has taken its first step
  NetworkDocument previous = std::move(ran_);
  std::unique_ptr<net::NetworkRun> previous_run = std::move(run_);
  ran_ = std::move(doc);
  run_ = std::make_unique<net::NetworkRun>();
  run_->direct = ran_.direct;
  run_->threads = ran_.threads;
  run_->direct.raster_count = kRasterListed;  // the strip draws the first of them
  // Set again by the first step_done, so after the run it tells whether a first step was reached.
  charts_started_ = false;

  TForm1& form1 = *desk_.form1();
  auto* stop_button = form1.findChild<QPushButton*>(QStringLiteral("StopButton"));
  auto* run_button = form1.findChild<QPushButton*>(QStringLiteral("ShowButton"));
  // Set before any signal or window event, so that a second click on Run or a switch of population
  // is turned away.
  running_ = true;
  // as for a run of one population: the File menu's opening and typing wait for the run's end
  emit form1.runStarted();
  window_->set_editable(false);
  stop_button->setEnabled(true);
  form1.stop_action()->setEnabled(true);
  run_button->setEnabled(false);
  form1.run_action()->setEnabled(false);
  form1.show_status(QStringLiteral("Running…"));
  clock_.start();
  // An invalid timer makes the first step show its progress at once instead of after 250 ms.
  // Likewise events_ns_ at -1 makes the first step process window events.
  since_progress_.invalidate();
  frames_.run_started(0);
  events_ns_ = -1;
  step_ns_ = 0;
  clock_stride_ = 1;
  steps_to_clock_ = 1;

  QString error;
  bool closing = false;
  try {
    net::run_network(ran_.net, *run_, this);
  } catch (const ModelError& e) {
    error = QString::fromStdString(e.what());
  } catch (const ProgramClosing&) {
    closing = true;
  }
  running_ = false;
  // The program is quitting, so the buttons, the status line and the charts are left alone.
  if (closing) return;
  // refused before its first step: nothing of it is shown, the last run stays as it was
  const bool refused = !error.isEmpty() && !charts_started_;
  if (refused) {
    // Puts back what was moved away before the run, so exports and a later continued run again use
    // the last run that took steps.
    ran_ = std::move(previous);
    run_ = std::move(previous_run);
  }
  window_->set_editable(true);
  stop_button->setEnabled(false);
  form1.stop_action()->setEnabled(false);
  run_button->setEnabled(true);
  form1.run_action()->setEnabled(true);
  emit form1.runEnded();
  if (refused) {
    form1.show_status(QStringLiteral("Run refused: ") + error.simplified());
    report(error);
    return;
  }
  // Counts the runs joined end to start: a first run gives 1, a continued one 2, and a run started
  // afresh gives 1 again.
  runs_in_row_ = continued ? runs_in_row_ + 1 : 1;
  // Set after a stopped or failed run too, provided it took a step; a continued run then starts
  // from where that one ended.
  carry_ = true;
  const QString continued_note =
      continued ? QStringLiteral(" ") + TForm1::continued_text(runs_in_row_ - 1) : QString();
  // the network chart shows this run alone
  form1.set_continued_shown(continued ? TForm1::continued_shown_text(runs_in_row_) : QString());
  // Wall time of the whole call, with the drawing and the window events handled between steps.
  const double wall_s = double(clock_.nsecsElapsed()) * 1e-9;
  const QString work = QStringLiteral("%1 steps in %2 s").arg(run_->step_count).arg(wall_s, 0, 'f', 2);
  QString what;
  if (!error.isEmpty())
    what = QStringLiteral("Run ended on an error at t = %1 ms, step %2: ").arg(run_->t * 1000, 0, 'f', 2).arg(run_->step_count);
  else if (run_->stopped)
    what = QStringLiteral("Run stopped at t = %1 ms: ").arg(run_->t * 1000, 0, 'f', 2);
  else
    what = QStringLiteral("Run finished: ");
  // the delays this run took on its step grid, said at every run: dt may have changed since
  const QString rounded = notes_text(ran_.rounding_notes);
  // a setting the run left without effect, then where it lies outside the accuracy the
  // validation found, with its remedy
  QString notes;
  for (const std::string& n : net::network_unused_setting_notes(ran_.net))
    notes += QStringLiteral(" Note: ") + QString::fromStdString(n);
  // Left out after an error or without any step, whereas the notes on unused settings above are
  // given in both cases.
  if (error.isEmpty() && run_->step_count > 0)
    for (const std::string& n : net::network_accuracy_notes(ran_.net))
      notes += QStringLiteral(" Accuracy: ") + QString::fromStdString(n);
  form1.show_status(what + work + (rounded.isEmpty() ? QString() : QStringLiteral("; ") + rounded) + continued_note +
                    notes);
  // running_ is already false, so the label shows the final time. This also charts the rows added
  // since the last frame of a run that stopped between two frames.
  draw();
  const std::size_t k = static_cast<std::size_t>(selected_);
  if (k < ran_.net.populations.size() && ran_.net.populations[k].model.step_count > 0) {
    desk_.form2()->plot_profiles(ran_.net.populations[k].model);
    desk_.form2()->draw();
  }
  if (!error.isEmpty()) report(error);
}

// Called from the first step and not from run(), so a refused run never clears the chart. columns_
// must match the length of the rows that append_network_row adds.
void NetworkDesk::start_charts(const net::Network& net) {
  charts_started_ = true;
  const bool direct = ran_.direct.M > 0;
  chart_->start(net, direct);
  desk_.raster_strip().clear();
  std::vector<QColor> colours;
  if (direct)
    for (int k = 0; k < static_cast<int>(net.populations.size()); ++k) colours.push_back(population_colour(k));
  desk_.raster_strip().set_bands(colours);
  columns_ = network_columns(net, direct).size();
  rows_.clear();
  raster_.clear();
  charted_ = 0;
  // Room for the whole run avoids repeated copying as it grows, with a cap for long ones: a run of
  // 500000 steps reserves 200000 rows and lets the vector grow beyond them.
  rows_.reserve(columns_ * static_cast<std::size_t>(std::clamp(steps_for(net.t_end, net.dt), 0, 200000)));
}

void NetworkDesk::show_progress(const net::NetworkRun& run) {
  // the label and the percentage of the same step, whenever the chart is drawn
  const double done = double(run.step_count) / double(std::max(1, run.n_steps));
  if (auto* label = desk_.form1()->findChild<QLabel*>(QStringLiteral("Label1"))) label->setText(time_caption(run.t));
  desk_.form1()->show_status(QStringLiteral("Running: %1 % done").arg(int(done * 100)));
}

// Called by the network run after each step, on the thread that also serves the windows. The row
// is appended at every step, while drawing, progress and events follow the clock.
void NetworkDesk::step_done(const net::Network& net, const net::NetworkRun& run) {
  const bool first = !charts_started_;
  if (first) start_charts(net);
  append_network_row(rows_, net, run);
  if (!run.sims.empty()) append_network_raster(raster_, net, run);
  if (!run.sims.empty()) chart_->add_direct_step(run);
  if (!run.sims.empty() && desk_.direct_group()->raster_shown())
    for (std::size_t k = 0; k < run.sims.size(); ++k)
      desk_.raster_strip().add_band_spikes(static_cast<int>(k), run.t * 1000, run.sims[k]->raster_fired);
  if (--steps_to_clock_ <= 0) {
    const qint64 now = clock_.nsecsElapsed();
    // Reading the clock at every step would be wasteful when steps are short. If the last 10 steps
    // took 2000000 ns, a step takes 200000 ns and the next reading comes after kClockIntervalNs /
    // 200000 steps, held between 1 and 1000. The lower limit of 1 ns prevents a division by zero.
    const qint64 per_step = std::max<qint64>(1, (now - step_ns_) / clock_stride_);
    clock_stride_ = static_cast<int>(std::clamp<qint64>(kClockIntervalNs / per_step, 1, 1000));
    steps_to_clock_ = clock_stride_;
    step_ns_ = now;
  }
  // The last reading, which can be several steps old; it is recent enough for deciding on frames
  // and events.
  const qint64 now = step_ns_;
  // the first step is drawn at once: the chart of the last run gives way to this one
  if (first || frames_.due(now) || run.step_count >= run.n_steps) {
    const std::size_t k = static_cast<std::size_t>(selected_);
    if (desk_.form2()->isVisible() && k < net.populations.size()) desk_.form2()->plot_profiles(net.populations[k].model);
    const qint64 start = clock_.nsecsElapsed();
    draw();
    const qint64 end = clock_.nsecsElapsed();
    // The first frame is drawn outside the schedule, so its time is not reported to the frame
    // timing.
    if (!first) frames_.drawn(end, end - start);
  }
  if (events_ns_ < 0 || now - events_ns_ >= kEventIntervalNs) {
    if (!since_progress_.isValid() || since_progress_.elapsed() >= 250) {
      since_progress_.start();
      show_progress(run);
    }
    // Clicks on Stop, changed values and a request to quit reach the program here during a run, so
    // their handlers run inside this step and must respect running_.
    QCoreApplication::processEvents();
    events_ns_ = now;
  }
  // Unwinds through run_network to run(), which returns without touching the windows. Checked
  // after the events, since those are what can set closing.
  if (desk_.form1()->closing()) throw ProgramClosing{};
}

void NetworkDesk::draw() {
  // during a run the label and the progress say the same step
  if (running_ && run_)
    show_progress(*run_);
  else if (run_ && run_->step_count > 0)
    if (auto* label = desk_.form1()->findChild<QLabel*>(QStringLiteral("Label1"))) label->setText(time_caption(run_->t));
  // charted_ counts the rows already in the chart, so each call adds the new ones alone.
  chart_->add_rows(rows_, columns_, charted_);
  chart_->draw();
  desk_.form2()->draw();
  if (desk_.direct_group()->raster_shown()) {
    const QCustomPlot& main = chart_->chart();
    // Read after the chart has been drawn, because that sets the time range. With the same range
    // and side margins, a spike in the strip stands directly in line with its time in the chart.
    const QCPRange t = main.xAxis->range();
    const QMargins m = main.axisRect()->margins();
    desk_.raster_strip().draw(t.lower, t.upper, m.left(), m.right());
  }
}

}  // namespace rdsim
