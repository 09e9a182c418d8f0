// The network as a document in the windows: what the tables show is what runs, edits are undone
// and redone, unsaved changes are marked and asked about before they would be lost, and a run
// that is refused or has just begun never hides the results of the last one.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/FileMenu.h"
#include "ui/NetworkChart.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkDiagram.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// A network of E (Passive) and I, started from the menu, with a 30 ms run.
void two_populations(Desktop& d) {
  child<QAction>(d.form1(), "NewNetwork1")->trigger();
  QVERIFY(d.network().shown());
  NetworkWindow& w = d.network().window();
  type_into(spin(d, "DDSpinEdit7"), QStringLiteral("30"));
  w.edit_population(0, NetworkWindow::PopType, QStringLiteral("Passive"));
  QVERIFY(w.add_population());
  w.edit_population(1, NetworkWindow::PopName, QStringLiteral("I"));
  w.edit_population(1, NetworkWindow::PopType, QStringLiteral("Passive"));
}

// Counts what brings a window to the front: raise() (its z-order change) and activation.
class WindowRaises : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange || event->type() == QEvent::WindowActivate) ++count;
    return QObject::eventFilter(watched, event);
  }
  int count = 0;
};

QString type_cell(const Desktop& d, int row) {
  return d.network().window().populations()->item(row, NetworkWindow::PopType)->text();
}

const net::Network& net_of(Desktop& d) { return d.network().document().net; }

// Counts the paint events of a widget.
struct PaintCounter : QObject {
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
  int count = 0;
};

// Every title with its modified mark as the window shows it.
bool all_marked(const Desktop& d, bool modified) {
  for (const QWidget* w : {static_cast<const QWidget*>(d.form1()), static_cast<const QWidget*>(d.form2()),
                           static_cast<const QWidget*>(d.form4()), static_cast<const QWidget*>(&d.network().window())})
    if (w->isWindowModified() != modified || !w->windowTitle().contains(QStringLiteral("[*]"))) return false;
  return true;
}

}  // namespace

class TestNetworkDocument : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  // The Populations table shows the type that runs, whichever way it was picked; Reset to
  // defaults resets the population shown only and leaves the network's t_end and direct M.
  void table_shows_the_type_that_runs() {
    auto d = make_desktop();
    two_populations(*d);
    d->panel().set_direct({300, 5});
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("500"));
    QVERIFY(d->network().select(0));
    // the main window's status bar names the type of the population shown, as the table does
    const auto type_label = [&] { return child<QLabel>(d->form1(), "TypeLabel")->text(); };
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Passive"));
    child<QAction>(d->form1(), "Chow1")->trigger();
    QCOMPARE(type_cell(*d, 0), QStringLiteral("Chow"));
    QCOMPARE(net_of(*d).populations[0].model.HH_type, std::string("Chow"));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Chow"));
    QVERIFY(d->network().select(1));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Passive"));
    d->network().window().edit_population(1, NetworkWindow::PopType, QStringLiteral("Destexhe"));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Destexhe"));
    d->undo();  // back to the population shown before the edit, E
    QCOMPARE(type_cell(*d, 1), QStringLiteral("Passive"));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: ") + type_cell(*d, d->network().window().selected_population()));
    QVERIFY(d->network().select(1));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Passive"));
    QVERIFY(d->network().select(0));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Chow"));

    d->file_menu().reset_to_defaults();
    QCOMPARE(type_cell(*d, 0), QStringLiteral("Tarn"));
    QCOMPARE(type_label(), QStringLiteral("Neuron type: Tarn"));
    QCOMPARE(d->panel().ticked_type(), std::string("Tarn"));
    QVERIFY2(status(*d).contains(QStringLiteral("Population E reset")), qPrintable(status(*d)));
    const net::Network& net = net_of(*d);
    QCOMPARE(net.populations[0].model.HH_type, std::string("Tarn"));
    QCOMPARE(net.populations[1].model.HH_type, std::string("Passive"));
    QCOMPARE(net.populations[0].name, std::string("E"));
    QCOMPARE(net.t_end, 0.5);
    QCOMPARE(d->network().document().direct.M, 300);
    QCOMPARE(spin(*d, "DDSpinEdit7")->text().trimmed(), QStringLiteral("500"));
    // and it is one edit
    d->undo();
    QCOMPARE(type_cell(*d, 0), QStringLiteral("Chow"));
  }

  // Every kind of edit is undone and redone; the titles carry the mark of unsaved changes from
  // the first edit until the network is saved, and lose it when undo comes back to the saved
  // state.
  void undo_redo_and_the_modified_mark_data() {
    QTest::addColumn<QString>("edit");
    for (const char* e : {"add", "duplicate", "remove", "table", "parameter", "link"}) QTest::newRow(e) << QString(e);
  }
  void undo_redo_and_the_modified_mark() {
    QFETCH(QString, edit);
    QTemporaryDir dir;
    auto d = make_desktop();
    two_populations(*d);
    NetworkWindow& w = d->network().window();
    QVERIFY(w.add_projection());  // I -> I
    w.edit_link(0, NetworkWindow::LinkPre, QStringLiteral("E"));
    QVERIFY(w.add_input());  // onto I
    QVERIFY(d->network().save_network(dir.filePath(QStringLiteral("net.json"))));
    QVERIFY(all_marked(*d, false));
    QVERIFY(!d->network().modified());
    const std::string saved = network_to_json(d->network().document());

    QVERIFY(d->network().select(1));
    if (edit == "add") {
      QVERIFY(w.add_population());
    } else if (edit == "duplicate") {
      QVERIFY(w.duplicate_population());
    } else if (edit == "remove") {
      QVERIFY(w.remove_population());  // I, with its projection and input
      QCOMPARE(net_of(*d).projections.size(), std::size_t{0});
      QCOMPARE(net_of(*d).inputs.size(), std::size_t{0});
    } else if (edit == "table") {
      w.edit_population(1, NetworkWindow::PopN, QStringLiteral("1234"));
    } else if (edit == "parameter") {
      type_into(spin(*d, "DDSpinEdit46"), QStringLiteral("275"));
    } else {
      w.edit_link(0, NetworkWindow::LinkG, QStringLiteral("0.25"));
    }
    const std::string changed = network_to_json(d->network().document());
    QVERIFY(changed != saved);
    QVERIFY(d->network().modified());
    QVERIFY(all_marked(*d, true));
    QVERIFY(d->form1()->undo_action()->isEnabled());

    // one undo for the whole edit, the keystrokes of a typed value too
    d->undo();
    QCOMPARE(network_to_json(d->network().document()), saved);
    QVERIFY(all_marked(*d, false));
    QCOMPARE(w.populations()->rowCount(), 2);
    QCOMPARE(w.links()->rowCount(), 2);
    d->redo();
    QCOMPARE(network_to_json(d->network().document()), changed);
    QVERIFY(all_marked(*d, true));
    // the windows show the state undo and redo give
    QCOMPARE(w.populations()->rowCount(), static_cast<int>(net_of(*d).populations.size()));
    if (edit == "parameter") QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("275"));
    QVERIFY(d->network().save_network(dir.filePath(QStringLiteral("net.json"))));
    QVERIFY(all_marked(*d, false));
  }

  // Before unsaved changes would be lost the user is asked; Cancel keeps everything, Discard
  // goes on, Save writes the file first.
  void asked_before_changes_are_lost_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");  // NetworkDesk::Discard
    for (const char* a : {"quit", "open network", "open parameters", "new network", "close network"}) {
      QTest::newRow((std::string(a) + ", cancel").c_str()) << QString(a) << int(NetworkDesk::Discard::Cancel);
      QTest::newRow((std::string(a) + ", discard").c_str()) << QString(a) << int(NetworkDesk::Discard::Discard);
      QTest::newRow((std::string(a) + ", save").c_str()) << QString(a) << int(NetworkDesk::Discard::Save);
    }
  }
  void asked_before_changes_are_lost() {
    QFETCH(QString, action);
    QFETCH(int, answer);
    QTemporaryDir dir;
    const QString net_file = dir.filePath(QStringLiteral("net.json"));
    const QString other = dir.filePath(QStringLiteral("other.json"));
    const QString params = dir.filePath(QStringLiteral("one.json"));
    auto d = make_desktop();
    QVERIFY(d->file_menu().save_parameters(params));
    two_populations(*d);
    QVERIFY(d->network().save_network(other));
    QVERIFY(d->network().save_network(net_file));
    QVERIFY(d->network().window().add_population());  // unsaved
    QVERIFY(d->network().modified());
    QStringList asked;
    d->network().set_discard_question([&](const QString& text) {
      asked << text;
      return static_cast<NetworkDesk::Discard>(answer);
    });
    d->network().set_question([](const QString&) { return true; });

    bool went_on = false;
    if (action == "quit") {
      d->form1()->close();
      went_on = d->form1()->closing();
    } else if (action == "open network") {
      went_on = d->network().open_network(other);
    } else if (action == "open parameters") {
      went_on = d->file_menu().open_parameters(params);
    } else if (action == "new network") {
      went_on = d->network().new_network_asked();
    } else {
      went_on = d->network().close_network_asked();
    }
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("not saved")), qPrintable(asked[0]));
    const bool cancel = answer == int(NetworkDesk::Discard::Cancel);
    QCOMPARE(went_on, !cancel);
    if (cancel) {
      QVERIFY(d->network().shown());
      QVERIFY(d->network().modified());
      QCOMPARE(d->network().window().populations()->rowCount(), 3);
    }
    // Save wrote the three populations before going on
    if (answer == int(NetworkDesk::Discard::Save))
      QCOMPARE(load_network_file(QFile::encodeName(net_file).toStdString(), RDSIM_SOURCE_DIR "/data").net.populations.size(),
               std::size_t{3});
    else
      QCOMPARE(load_network_file(QFile::encodeName(net_file).toStdString(), RDSIM_SOURCE_DIR "/data").net.populations.size(),
               std::size_t{2});
    // a network without changes is not asked about
    if (!cancel && d->network().shown() && !d->network().modified()) {
      asked.clear();
      QVERIFY(d->network().close_network_asked());
      QVERIFY(asked.isEmpty());
    }
  }

  // Windows › Network shows the window and nothing else: the chart of the single run and its
  // export stay.
  void network_window_alone_starts_no_network() {
    QTemporaryDir dir;
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("20"));
    press_run(*d);
    const int shown = points(chart(*d, "Chart4"), "Series4");
    QCOMPARE(shown, 200);
    child<QAction>(d->form1(), "ShowNetwork1")->trigger();
    QVERIFY(d->network().window().isVisible());
    QVERIFY(!d->network().shown());
    QVERIFY(d->form1()->main_chart().chart().isVisibleTo(d->form1()));
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), shown);
    QVERIFY(child<QWidget>(&d->network().window(), "NoNetworkNote")->isVisibleTo(&d->network().window()));
    QVERIFY(!child<QWidget>(&d->network().window(), "AddPopulation")->isEnabled());
    const QString csv = dir.filePath(QStringLiteral("rates.csv"));
    QVERIFY(d->file_menu().export_rates_csv(csv));
    QCOMPARE(read_all(csv).count('\n'), shown + 1);
    // the window's own button starts one
    child<QPushButton>(&d->network().window(), "NewNetworkButton")->click();
    QVERIFY(d->network().shown());
    QVERIFY(child<QWidget>(&d->network().window(), "AddPopulation")->isEnabled());
  }

  // A run refused before its first step leaves the last run on the chart and says why.
  void refused_run_keeps_the_last_chart() {
    auto d = make_desktop();
    two_populations(*d);
    NetworkWindow& w = d->network().window();
    QVERIFY(w.add_projection());
    w.edit_link(0, NetworkWindow::LinkK, QStringLiteral("50"));
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    const int before = d->network().chart().series(QStringLiteral("nu_E"))->dataCount();
    QCOMPARE(before, 300);
    const QString label = child<QLabel>(d->form1(), "Label1")->text();
    // sparse coupling with fewer direct neurons than K: refused before anything runs
    d->panel().set_direct({20, 1});
    child<QComboBox>(d->form4(), "CouplingBox")->setCurrentIndex(1);
    MessageBoxCatcher boxes;
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run refused: ")), qPrintable(status(*d)));
    QVERIFY(status(*d).contains(QStringLiteral("K = 50")));
    QCOMPARE(d->network().chart().series(QStringLiteral("nu_E"))->dataCount(), before);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), label);
    QCOMPARE(d->network().last_run().net.populations.size(), std::size_t{2});
  }

  // A run's first points are drawn with its first step, and the time label always agrees with
  // the progress in the status bar.
  void feedback_during_a_run() {
    auto d = make_desktop();
    two_populations(*d);
    press_run(*d);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), time_caption(0.03));
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("400"));
    QStringList label_at_first;
    int first_points = -1;
    QStringList disagree;
    EveryStep watch([&] {
      if (!d->network().running()) return false;
      if (first_points < 0) {
        first_points = d->network().chart().series(QStringLiteral("nu_E"))->dataCount();
        label_at_first << child<QLabel>(d->form1(), "Label1")->text();
      }
      static const QRegularExpression progress(QStringLiteral("^Running: (\\d+) % done"));
      const auto m = progress.match(status(*d));
      const QString label = child<QLabel>(d->form1(), "Label1")->text();
      if (m.hasMatch()) {
        const double t_ms = label.mid(2).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toDouble();
        if (std::abs(t_ms / 400 * 100 - m.captured(1).toInt()) > 1.0) disagree << status(*d) + " / " + label;
      }
      return false;
    });
    press_run(*d);
    QVERIFY(first_points >= 1);
    QVERIFY(label_at_first.size() == 1 && label_at_first[0] != time_caption(0.03));
    QVERIFY2(disagree.isEmpty(), qPrintable(disagree.join('\n')));
  }

  // The first repaint of a run comes soon after its start, however long the last one took.
  void first_frame_of_a_run_is_not_put_off() {
    FrameClock clock;
    clock.run_started(0);
    clock.drawn(1'000'000'000, 400'000'000);  // a repaint of 0.4 s puts the next 10 s off
    QVERIFY(!clock.due(2'000'000'000));
    clock.run_started(3'000'000'000);
    QVERIFY(!clock.due(3'000'000'000 + FrameClock::kFirstFrameNs - 1));
    QVERIFY(clock.due(3'000'000'000 + FrameClock::kFirstFrameNs));
  }

  // The drawing follows every edit of the table at once.
  void diagram_follows_the_table() {
    auto d = make_desktop();
    two_populations(*d);
    NetworkWindow& w = d->network().window();
    QVERIFY(d->network().select(0));
    QVERIFY(w.add_projection());  // E -> E: a loop
    auto* diagram = child<NetworkDiagram>(&w, "NetworkDiagram");
    QVERIFY(diagram);
    const auto drawn = [&] {
      // what a drawing made afresh of the network shows at the same size
      NetworkDiagram fresh(net_of(*d));
      fresh.setFixedSize(diagram->size());
      return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage loop = diagram->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(loop, drawn());
    // the window on the screen is painted again, not only a picture taken of it
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaintCounter painted(diagram);
    QTest::qWait(20);
    painted.count = 0;
    w.edit_link(0, NetworkWindow::LinkPre, QStringLiteral("I"));
    QCOMPARE(net_of(*d).projections[0].pre, 1);
    QTest::qWait(20);
    QVERIFY(painted.count > 0);
    const QImage arrow = diagram->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(arrow != loop);
    QCOMPARE(arrow, drawn());
  }

  // The status bar's message stays when a menu comes and goes, for the rest of its time.
  void status_message_survives_a_menu() {
    auto d = make_desktop();
    d->form1()->show_status(QStringLiteral("Run finished: 1000 steps"));
    QStatusTipEvent hover(QStringLiteral("/home/user/params.json"));
    QCoreApplication::sendEvent(d->form1(), &hover);
    QCOMPARE(status(*d), QStringLiteral("/home/user/params.json"));
    QStatusTipEvent gone{QString()};
    QCoreApplication::sendEvent(d->form1(), &gone);
    QCOMPARE(status(*d), QStringLiteral("Run finished: 1000 steps"));
    // a menu opened for real
    QMenu* file = child<QMenu>(d->form1(), "File1");
    file->popup(QPoint(0, 0));
    QTest::qWait(20);
    file->hide();
    QTest::qWait(20);
    QCOMPARE(status(*d), QStringLiteral("Run finished: 1000 steps"));
  }

  // Only Windows › Network brings the network window to the front: clicks in its tables, its
  // diagram, the charts and the run controls raise and activate no window, and the network
  // window is a window of its own (no window to stay above) without a stay-on-top hint.
  void clicks_raise_no_window() {
    auto d = make_desktop();
    two_populations(*d);
    NetworkWindow& w = d->network().window();
    QVERIFY(w.isWindow());
    QCOMPARE(w.parentWidget(), nullptr);
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w.windowFlags().testFlag(Qt::Tool));
    QVERIFY(!w.windowFlags().testFlag(Qt::Dialog));
    WindowRaises raises;
    for (QWidget* window : {static_cast<QWidget*>(&w), static_cast<QWidget*>(d->form1()),
                            static_cast<QWidget*>(d->form2()), static_cast<QWidget*>(d->form4())})
      window->installEventFilter(&raises);
    // the menu item does raise it: what is counted is seen
    child<QAction>(d->form1(), "ShowNetwork1")->trigger();
    QVERIFY(raises.count > 0);
    QTest::qWait(50);  // the activations the windows' first show asked for come now
    raises.count = 0;

    const auto click = [](QWidget* target, QPoint at) {
      QVERIFY(target != nullptr);
      QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, at);
    };
    QTableWidget* pops = w.populations();
    for (int k = 0; k < pops->columnCount(); ++k)
      click(pops->viewport(), pops->visualItemRect(pops->item(1, k)).center());
    QVERIFY(w.add_projection());
    QTableWidget* links = w.links();
    for (int k = 0; k < links->columnCount(); ++k)
      if (QTableWidgetItem* cell = links->item(0, k)) click(links->viewport(), links->visualItemRect(cell).center());
    auto* diagram = child<QWidget>(&w, "NetworkDiagram");
    click(diagram, diagram->rect().center());
    press_run(*d);
    QCustomPlot& chart = d->network().chart().chart();
    click(&chart, chart.rect().center());
    QVERIFY(d->network().select(0));
    type_into(spin(*d, "DDSpinEdit46"), QStringLiteral("120"));
    press_run(*d);
    QCOMPARE(raises.count, 0);
  }
};

QTEST_MAIN(TestNetworkDocument)
#include "tst_network_document.moc"
