// Controlling a run from the windows: "Stop" (button, Esc), Ctrl+R,
// the status bar (progress, run time, the step cap, errors), and refused texts in the
// parameters window, which mark their field and leave the run alone.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

QPushButton* button(const Desktop& d, const char* name) { return child<QPushButton>(d.form1(), name); }

}  // namespace

class TestRunControl : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void stop_ends_a_run_and_keeps_its_points() {
    auto d = make_desktop();
    QVERIFY(!button(*d, "StopButton")->isEnabled());
    bool enabled_during_run = false;
    int clicked_at = -1;  // events are processed every few steps: the step of the click
    EveryStep at_step_200([&] {
      if (d->model().step_count < 200) return false;
      enabled_during_run = button(*d, "StopButton")->isEnabled();
      clicked_at = d->model().step_count;
      QTest::mouseClick(button(*d, "StopButton"), Qt::LeftButton);
      return true;
    });
    press_run(*d);
    const Model& m = d->model();
    QVERIFY(enabled_during_run);
    QVERIFY(clicked_at >= 200 && clicked_at < 1000);
    // the run ends after the step in progress
    QCOMPARE(m.step_count, clicked_at);
    QVERIFY(m.run_stopped);
    QVERIFY(std::abs(m.t - clicked_at * 1e-4) < 1e-12);
    // every point of the stopped run stays, the last one the state the run ended with
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(points(c4, "Series4"), clicked_at);
    QCOMPARE(series(c4, "Series4")->data()->at(clicked_at - 1)->value, m.nu);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), time_caption(m.t));
    // the phase-space charts show the profiles of that last step
    QCPGraph* ro = series(chart(*d, "Chart1"), "SeriesE_ro");
    QCOMPARE(ro->dataCount(), m.Nts + 1);
    for (int i = 0; i <= m.Nts; ++i) QCOMPARE(ro->data()->at(i)->value, m.ro[i]);
    const QString said = QStringLiteral("Run stopped at t = %1 ms: %2 steps in ").arg(clicked_at * 0.1, 0, 'f', 2).arg(clicked_at);
    QVERIFY2(status(*d).startsWith(said), qPrintable(status(*d)));
    QVERIFY(!button(*d, "StopButton")->isEnabled());
    // the next run goes to its end, and its last profiles are shown
    press_run(*d);
    QCOMPARE(m.step_count, 1000);
    for (int i = 0; i <= m.Nts; ++i) QCOMPARE(ro->data()->at(i)->value, m.ro[i]);
    QVERIFY(!m.run_stopped);
    QCOMPARE(points(c4, "Series4"), clicked_at + 1000);
  }

  void escape_stops_and_ctrl_r_runs_from_any_window() {
    auto d = make_desktop();
    // Ctrl+R in the parameters window presses "Run", Esc there stops it
    d->form4()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d->form4()));
    int pressed_at = -1;
    EveryStep at_step_50([&] {
      if (d->model().step_count < 50) return false;
      pressed_at = d->model().step_count;
      QTest::keyClick(spin(*d, "DDSpinEdit46")->lineEdit(), Qt::Key_Escape);
      return true;
    });
    QTest::keyClick(spin(*d, "DDSpinEdit46")->lineEdit(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(pressed_at >= 50 && pressed_at < 1000);
    QCOMPARE(d->model().step_count, pressed_at);
    QVERIFY(d->model().run_stopped);
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), pressed_at);
    // Esc without a run does nothing
    QTest::keyClick(d->form1(), Qt::Key_Escape);
    QCOMPARE(d->model().step_count, pressed_at);
  }

  void status_bar_tells_progress_and_run_time() {
    auto d = make_desktop();
    QString during;
    QTimer::singleShot(0, [&] { during = status(*d); });
    press_run(*d);
    QVERIFY2(during.startsWith("Running"), qPrintable(during));
    // the test's own threshold tables lie in the working directory, and the status says so
    const QRegularExpression done(
        R"(^Run finished: 1000 steps in \d+\.\d\d s \(\d+ steps/s\)( Note: data files? .* of the working directory used in place of the shipped ones?\.)?( Accuracy: .*)?$)");
    QVERIFY2(done.match(status(*d)).hasMatch(), qPrintable(status(*d)));
  }

  void progress_says_percentage_and_time_left() {
    auto d = make_desktop();
    // The longest run (100 000 steps) on the finest grid: it lasts well beyond the watch below
    // however fast the step is.
    type_into(spin(*d, "DDSpinEdit7"), "10000");
    type_into(spin(*d, "DDSpinEdit63"), "500");
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    EveryStep watch([&] {
      if (seen.isEmpty() || seen.constLast() != status(*d)) seen << status(*d);
      // enough to see a second message
      if (clock.elapsed() < 900) return false;
      QTest::mouseClick(button(*d, "StopButton"), Qt::LeftButton);
      return true;
    });
    press_run(*d);
    // a few messages a second, not one per step
    QVERIFY2(seen.size() >= 2 && seen.size() <= 8, qPrintable(seen.join(" | ")));
    const QRegularExpression progress(R"(^Running: \d+ % done, about [0-9.]+ (s|min \d\d s) left$)");
    QVERIFY2(progress.match(seen.constLast()).hasMatch(), qPrintable(seen.join(" | ")));
  }

  void the_step_cap_is_said() {
    auto d = make_desktop();
    // t_end/dt is 3000 steps, not one less for the rounding of 300/0.1
    type_into(spin(*d, "DDSpinEdit7"), "300");
    QCOMPARE(d->model().n_steps, 3000);
    type_into(spin(*d, "DDSpinEdit7"), "20000");
    QCOMPARE(d->model().n_steps, 100000);
    QString during;
    QTimer::singleShot(0, [&] {
      during = status(*d);
      QTest::mouseClick(button(*d, "StopButton"), Qt::LeftButton);
    });
    press_run(*d);
    QVERIFY2(during.contains("the run ends after 100000 steps, at t = 10000.00 ms"), qPrintable(during));
    // a run within the cap says nothing of it
    type_into(spin(*d, "DDSpinEdit7"), "10000");
    QTimer::singleShot(0, [&] {
      during = status(*d);
      QTest::mouseClick(button(*d, "StopButton"), Qt::LeftButton);
    });
    press_run(*d);
    QVERIFY2(!during.contains("100000"), qPrintable(during));
  }

  void a_fault_is_said_in_a_message_box_and_the_status_bar() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit5"), "1e308");  // ThrCorr: an overflow at the first step
    MessageBoxCatcher boxes;
    press_run(*d);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().at(0).startsWith("Floating point"));
    QVERIFY2(status(*d).startsWith("Run ended on an error at t = 0.10 ms, step 1: Floating point"), qPrintable(status(*d)));
    QVERIFY2(status(*d).contains("0 steps in"), qPrintable(status(*d)));
    QVERIFY(!button(*d, "StopButton")->isEnabled());
  }

  void each_run_s_message_replaces_the_last() {
    auto d = make_desktop();
    MessageBoxCatcher boxes;
    type_into(spin(*d, "DDSpinEdit5"), "1e308");  // ThrCorr: a fault at the first step
    press_run(*d);
    QVERIFY2(status(*d).startsWith("Run ended on an error"), qPrintable(status(*d)));
    type_into(spin(*d, "DDSpinEdit5"), "0");
    type_into(spin(*d, "DDSpinEdit43"), "5");  // wider than a phase-space cell
    press_run(*d);
    QVERIFY2(status(*d).startsWith("Run refused: The run cannot start: dt = 5 ms"), qPrintable(status(*d)));
    QVERIFY(!status(*d).contains("steps in"));
    // a message longer than the bar is whole in its tooltip
    QCOMPARE(d->form1()->statusBar()->toolTip(), status(*d));
    type_into(spin(*d, "DDSpinEdit43"), "0.1");
    press_run(*d);
    QVERIFY2(status(*d).startsWith("Run finished: 1000 steps"), qPrintable(status(*d)));
    QCOMPARE(boxes.texts().size(), 2);
  }

  void the_step_cap_is_told_in_a_banner_until_the_next_run() {
    auto d = make_desktop();
    QLabel* banner = d->form1()->cap_banner();
    QVERIFY(!banner->isVisibleTo(d->form1()));
    type_into(spin(*d, "DDSpinEdit7"), "20000");
    QTimer::singleShot(0, [&] { QTest::mouseClick(button(*d, "StopButton"), Qt::LeftButton); });
    press_run(*d);
    QVERIFY(banner->isVisibleTo(d->form1()));
    QVERIFY2(banner->text().contains("100000 steps, at t = 10000.00 ms"), qPrintable(banner->text()));
    QVERIFY(d->form1()->statusBar()->toolTip().contains("the run ends after 100000 steps"));
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    QVERIFY(!banner->isVisibleTo(d->form1()));
  }

  void a_refused_text_keeps_the_parameter_and_marks_the_field_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // Typed key by key, a negative number passes through "-", which reads as 0 and is a valid
    // value where the domain allows 0: those texts are pasted whole instead.
    QTest::addColumn<bool>("pasted");
    QTest::newRow("C_membr 0") << "DDSpinEdit96" << "0" << "C_membr must be > 0" << false;
    QTest::newRow("C_membr emptied") << "DDSpinEdit96" << "" << "C_membr: an empty field is not a number" << false;
    QTest::newRow("tau_m -1") << "DDSpinEdit51" << "-1" << "tau_m must be > 0" << false;
    QTest::newRow("Square 0") << "DDSpinEdit2" << "0" << "Square must be > 0" << false;
    QTest::newRow("sgm_V -1") << "DDSpinEdit55" << "-1" << "sgm_V must be >= 0" << true;
    QTest::newRow("gK -0.1") << "DDSpinEdit87" << "-0.1" << "gK must be >= 0" << true;
    QTest::newRow("dt 0") << "DDSpinEdit43" << "0" << "dt must be > 0" << false;
    QTest::newRow("t_end -5") << "DDSpinEdit7" << "-5" << "t_end must be > 0" << true;
    QTest::newRow("min dV/dt -1") << "DDSpinEdit82" << "-1" << "min_dVdt must be >= 0" << true;
  }
  void a_refused_text_keeps_the_parameter_and_marks_the_field() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(bool, pasted);
    auto d = make_desktop();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    const auto before_copy = std::make_unique<Model>(d->model());
    const Model& before = *before_copy;
    const QString tip = s->toolTip();
    if (pasted)
      s->lineEdit()->setText(text);
    else
      type_into(s, text);
    // the text stays as typed, the parameter as it was
    QCOMPARE(s->text(), text);
    const Model& m = d->model();
    QCOMPARE(m.C_membr, before.C_membr);
    QCOMPARE(m.tau_m, before.tau_m);
    QCOMPARE(m.Square, before.Square);
    QCOMPARE(m.sgm_V, before.sgm_V);
    QCOMPARE(m.gK, before.gK);
    QCOMPARE(m.dt, before.dt);
    QCOMPARE(m.t_end, before.t_end);
    QCOMPARE(m.n_steps, before.n_steps);
    QCOMPARE(m.min_dVdt_shown, before.min_dVdt_shown);
    // the field is marked and says why
    QCOMPARE(s->error(), error);
    QCOMPARE(s->lineEdit()->toolTip(), error);
    QVERIFY(s->lineEdit()->styleSheet().contains("red"));
    // an accepted text takes the mark away
    type_into(s, "2");
    QCOMPARE(s->error(), QString());
    QCOMPARE(s->lineEdit()->toolTip(), QString());
    QVERIFY(s->lineEdit()->styleSheet().isEmpty());
    QCOMPARE(s->toolTip(), tip);
  }

  void typing_0_75_into_C_membr_during_a_run_passes_no_keystroke() {
    auto d = make_desktop();
    MessageBoxCatcher boxes;
    QString marked_on_the_way;
    double C_on_the_way = 0;
    QTimer::singleShot(0, [&] {
      DDSpinEdit* c = spin(*d, "DDSpinEdit96");
      c->lineEdit()->setFocus();
      c->lineEdit()->selectAll();
      // key by key: "0", "0.", "0.7", "0.75"; none of them reaches the model on its own
      QTest::keyClick(c->lineEdit(), Qt::Key_0);
      marked_on_the_way = c->error();
      C_on_the_way = d->model().C_membr;
      QTest::keyClicks(c->lineEdit(), ".75");
    });
    const double C_before = d->model().C_membr;
    press_run(*d);
    QCOMPARE(marked_on_the_way, QString());
    QCOMPARE(C_on_the_way, C_before);
    QVERIFY(boxes.texts().isEmpty());
    QCOMPARE(d->model().step_count, 1000);
    // the text the user ended with is taken (at the latest when the run ends)
    QCOMPARE(d->model().C_membr, 0.75e-3);
    QCOMPARE(spin(*d, "DDSpinEdit96")->error(), QString());
    QVERIFY(status(*d).startsWith("Run finished: 1000 steps"));
  }
};

QTEST_MAIN(TestRunControl)
#include "tst_run_control.moc"
