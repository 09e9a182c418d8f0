// Run is refused, with the field named, while a field of the parameters window holds a text it
// refused: the run would take another value than the field shows.
#include <QTest>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"

using namespace rdsim;
using namespace rdsim::uitest;

class TestRunRefusal : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void run_is_refused_while_a_field_is_refused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("I_ind 1,5") << "DDSpinEdit46" << "1,5"
                               << "Run refused: I_ind: \"1,5\" is not a number: use a point as the decimal separator";
    QTest::newRow("C_membr 0") << "DDSpinEdit96" << "0" << "Run refused: C_membr must be > 0";
    QTest::newRow("gKA empty") << "DDSpinEdit85" << "" << "Run refused: gKA: an empty field is not a number";
    QTest::newRow("t_end 0.4") << "DDSpinEdit7" << "0.4"
                               << "Run refused: t_end keeps 0 decimals: 0.4 \u2192 0, and t_end must be > 0";
  }
  void run_is_refused_while_a_field_is_refused() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, says);
    auto d = make_desktop();
    type_into(spin(*d, field.toLatin1().constData()), text);
    press_run(*d);
    QCOMPARE(d->model().step_count, 0);  // nothing ran
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), 0);
    QVERIFY2(status(*d).startsWith(says), qPrintable(status(*d)));
    // corrected, the run goes
    type_into(spin(*d, field.toLatin1().constData()), QStringLiteral("1"));
    press_run(*d);
    QVERIFY(d->model().step_count > 0);
    QVERIFY2(status(*d).startsWith(QLatin1String("Run finished")), qPrintable(status(*d)));
  }
};

QTEST_MAIN(TestRunRefusal)
#include "tst_run_refusal.moc"
