// Where the windows go and what they tell: the first-start placement on small and large
// screens, the remembered layout, the tooltips of the controls, the "Help" menu.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/NetworkChart.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/correspond/ControlTips.h"
#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/WindowPlacement.h"

using namespace rdsim;
using namespace rdsim::uitest;

class TestLayout : public QObject {
  Q_OBJECT

 private slots:
  void first_start_places_the_windows_side_by_side_data() {
    QTest::addColumn<QRect>("available");
    // the screen less a panel at the bottom or the top
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 740);
    QTest::newRow("1366x768, panel on top") << QRect(0, 28, 1366, 740);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050);
    QTest::newRow("2560x1440 at an offset") << QRect(1920, 0, 2560, 1400);
  }
  void first_start_places_the_windows_side_by_side() {
    QFETCH(QRect, available);
    auto d = make_desktop();
    d->place_windows(available);
    const WindowPlacement p = first_placement(available, kFrameAllowance, d->form4()->sizeHint());
    QWidget* windows[] = {d->form1(), d->form2(), d->form4()};
    const QRect wanted[] = {p.main, p.phase, p.parameters};
    for (int k = 0; k < 3; ++k) {
      QWidget* w = windows[k];
      // the window took the place it was given (its minimum size did not push it out) and, with
      // its frame, lies on the screen
      QCOMPARE(w->geometry(), wanted[k]);
      QVERIFY2(available.contains(w->geometry().marginsAdded(kFrameAllowance)), qPrintable(w->objectName()));
    }
    // side by side, left to right: main, phase space, parameters
    QVERIFY(d->form1()->geometry().right() < d->form2()->geometry().left());
    QVERIFY(d->form2()->geometry().right() < d->form4()->geometry().left());
    for (QWidget* a : windows)
      for (QWidget* b : windows)
        if (a != b) QVERIFY(!a->geometry().marginsAdded(kFrameAllowance).intersects(b->geometry().marginsAdded(kFrameAllowance)));
  }

  // The main window has the whole height of its column, and the chart the room in it; once the
  // network window is shown it takes the bottom of the main and phase-space columns: four
  // windows on the screen, none over another.
  void the_network_window_has_a_place_of_its_own_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 740);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050);
  }
  void the_network_window_has_a_place_of_its_own() {
    QFETCH(QRect, available);
    auto d = make_desktop();
    d->place_windows(available);
    const int frame_h = kFrameAllowance.top() + kFrameAllowance.bottom();
    QCOMPARE(d->form1()->height() + frame_h, available.height());
    QTest::qWait(0);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QVERIFY2(c4->height() > d->form1()->height() - 160, qPrintable(QString::number(c4->height())));
    child<QAction>(d->form1(), "NewNetwork1")->trigger();
    NetworkWindow& w = d->network().window();
    QVERIFY(w.isVisible());
    QTest::qWait(0);
    const WindowPlacement p = first_placement(available, kFrameAllowance, d->form4()->sizeHint());
    QCOMPARE(w.geometry(), p.network);
    QWidget* windows[] = {d->form1(), d->form2(), d->form4(), &w};
    for (QWidget* a : windows) {
      QVERIFY2(available.contains(a->geometry().marginsAdded(kFrameAllowance)), qPrintable(a->objectName()));
      for (QWidget* b : windows)
        if (a != b)
          QVERIFY2(!a->geometry().marginsAdded(kFrameAllowance).intersects(b->geometry().marginsAdded(kFrameAllowance)),
                   qPrintable(a->objectName() + " / " + b->objectName()));
    }
    QCustomPlot& net_chart = d->network().chart().chart();
    QVERIFY(net_chart.height() > d->form1()->height() - 160);
  }

  // Where the user put the network window is where it opens at the next start.
  void the_network_window_keeps_its_place() {
    use_private_settings();
    QSettings().clear();
    const QRect placed(140, 160, 720, 420);
    {
      Desktop first(RDSIM_SOURCE_DIR "/data");
      first.show();
      child<QAction>(first.form1(), "NewNetwork1")->trigger();
      first.network().window().setGeometry(placed);
    }  // the layout is saved when the program ends
    Desktop again(RDSIM_SOURCE_DIR "/data");
    again.show();
    child<QAction>(again.form1(), "ShowNetwork1")->trigger();
    QCOMPARE(again.network().window().geometry(), placed);
  }

  void legend_labels_are_whole_at_the_first_start_layout_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 740);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050);
  }
  void legend_labels_are_whole_at_the_first_start_layout() {
    QFETCH(QRect, available);
    auto d = make_desktop();
    d->place_windows(available);
    QTest::qWait(20);  // the resizes are delivered
    for (const char* name : {"Chart4", "Chart1", "Chart3"}) {
      QCustomPlot* c = chart(*d, name);
      c->replot();
      QCPLegend* legend = c->legend;
      for (int k = 0; k < legend->itemCount(); ++k) {
        QCPAbstractLegendItem* item = legend->item(k);
        if (item == nullptr) continue;  // an empty cell of a wrapped legend
        const QString what = QStringLiteral("%1 entry %2").arg(QLatin1String(name)).arg(k);
        // as wide as its label needs, and inside the chart
        QVERIFY2(item->outerRect().width() >= item->minimumOuterSizeHint().width(), qPrintable(what));
        QVERIFY2(c->rect().contains(item->outerRect()), qPrintable(what));
      }
    }
  }

  void the_layout_is_remembered() {
    QRect moved1, moved2, moved4;
    {
      auto d = make_desktop();
      // places that fit the offscreen screen of 800 x 600
      d->form1()->setGeometry(10, 40, 380, 260);
      d->form2()->setGeometry(400, 40, 390, 540);
      d->form4()->setGeometry(10, 320, d->form4()->minimumWidth(), d->form4()->minimumHeight());
      moved1 = d->form1()->geometry();
      moved2 = d->form2()->geometry();
      moved4 = d->form4()->geometry();
    }  // the program ends: the layout is saved
    Desktop again(RDSIM_SOURCE_DIR "/data");
    again.show();
    QCOMPARE(again.form1()->geometry(), moved1);
    QCOMPARE(again.form2()->geometry(), moved2);
    QCOMPARE(again.form4()->geometry(), moved4);
    // a window closed and shown again from the "Windows" menu comes back where it was
    again.form2()->close();
    child<QAction>(again.form1(), "ShowPhaseSpace1")->trigger();
    QCOMPARE(again.form2()->geometry(), moved2);
  }

  void every_control_has_a_tooltip_with_its_unit_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("unit");
    QTest::newRow("dt") << "DDSpinEdit43" << "ms";
    QTest::newRow("I_ind") << "DDSpinEdit46" << "pA";
    QTest::newRow("nu_ind") << "DDSpinEdit47" << "Hz";
    QTest::newRow("Square") << "DDSpinEdit2" << "10⁻⁵ cm²";
    QTest::newRow("Vrest") << "DDSpinEdit49" << "mV";
    QTest::newRow("gAHP") << "DDSpinEdit56" << "mS/cm²";
    QTest::newRow("gKM") << "DDSpinEdit74" << "mS/cm²";
    QTest::newRow("gK") << "DDSpinEdit87" << "mS/cm²";
    QTest::newRow("gKA") << "DDSpinEdit85" << "mS/cm²";
    QTest::newRow("C_membr") << "DDSpinEdit96" << "µF/cm²";
    QTest::newRow("sgm_V") << "DDSpinEdit55" << "mV";
    QTest::newRow("min dV/dt") << "DDSpinEdit82" << "V/s";
  }
  void every_control_has_a_tooltip_with_its_unit() {
    QFETCH(QString, control);
    QFETCH(QString, unit);
    auto d = make_desktop();
    const QString tip = spin(*d, control.toLatin1().constData())->toolTip();
    QVERIFY2(tip.contains(QStringLiteral("in ") + unit), qPrintable(tip));
    // the caption beside it tells the same
    QCOMPARE(child<QLabel>(d->form4(), (control + "Caption").toLatin1().constData())->toolTip(), tip);
  }

  void no_control_is_without_a_tooltip() {
    auto d = make_desktop();
    for (const ControlEntry& row : control_table()) QVERIFY2(!spin(*d, row.name)->toolTip().isEmpty(), row.name);
    for (const BoxEntry& row : box_table())
      QVERIFY2(!child<QCheckBox>(d->form4(), row.name)->toolTip().isEmpty(), row.name);
    QVERIFY(!child<QWidget>(d->form1(), "ShowButton")->toolTip().isEmpty());
  }

  void user_guide_opens_the_shipped_guide_or_its_folder() {
    auto d = make_desktop();
    QList<QUrl> asked;
    bool has_viewer = true;
    d->form1()->set_url_opener([&](const QUrl& url) {
      asked << url;
      return has_viewer || !url.path().endsWith(QLatin1String(".md"));
    });
    QAction* guide = child<QAction>(d->form1(), "UserGuide1");
    QVERIFY(guide);
    guide->trigger();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].isLocalFile());
    QVERIFY(asked[0].toLocalFile().endsWith(QLatin1String("/docs/user-guide.md")));
    QVERIFY(QFile::exists(asked[0].toLocalFile()));
    // without a viewer for Markdown, its folder
    has_viewer = false;
    asked.clear();
    guide->trigger();
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked[1].toLocalFile().endsWith(QLatin1String("/docs")));
  }

  void about_names_the_version_and_the_licences() {
    auto d = make_desktop();
    MessageBoxCatcher boxes;
    child<QAction>(d->form1(), "About1")->trigger();
    QCOMPARE(boxes.texts().size(), 1);
    const QString text = boxes.texts().at(0);
    for (const char* word : {"rdsim " RDSIM_TEST_VERSION, "QCustomPlot", "GPL", "LGPL", "Qt", "MIT"})
      QVERIFY2(text.contains(QLatin1String(word)), qPrintable(text));
  }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
