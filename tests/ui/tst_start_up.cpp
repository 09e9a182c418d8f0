// What the window shows is all a result depends on: after any history of type changes, runs,
// edits, options and file loads, "Reset to defaults" then "Run" gives a fresh program's run bit
// for bit, and opening a parameter file then "Run" gives rdsim-batch's run of that file.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <random>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/FileMenu.h"
#include "files/ParamFile.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// Two data-driven tests put a desktop through seeded random user actions, bring it to a known
// state, run it and compare the result with a reference. For the reset test the reference is a
// second, untouched desktop; for the file test it is what the batch program writes. The setup slot
// must come first, because the random actions open the parameter file it writes. Each row builds
// its own desktops, while the files share one temporary folder and are overwritten from row to
// row.
bool write_all(const QString& path, const QByteArray& content) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The points of the main chart, bit for bit.
bool same_points(const std::vector<TimePoint>& a, const std::vector<TimePoint>& b) {
  if (a.size() != b.size()) return false;
  // Fields are compared one by one, so padding or other members of TimePoint cannot matter. Unlike
  // ==, memcmp tells -0.0 from 0.0 and accepts NaNs with equal bits.
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k].t_ms, &b[k].t_ms, sizeof(double)) != 0 ||
        std::memcmp(&a[k].nu_Hz, &b[k].nu_Hz, sizeof(double)) != 0 ||
        std::memcmp(&a[k].V_mV, &b[k].V_mV, sizeof(double)) != 0)
      return false;
  return true;
}

bool same_profiles(const Model& a, const Model& b) {
  const Profile Model::*profiles[] = {&Model::ro, &Model::Hzrd, &Model::V,  &Model::g_ph, &Model::dVdt, &Model::nn,
                                      &Model::yK, &Model::nA,   &Model::lA, &Model::nM,   &Model::wAHP, &Model::VT};
  // sizeof(Profile) is the byte count compared, so Profile must hold its elements in place; with
  // heap storage it would count only the handle.
  for (const auto p : profiles)
    if (std::memcmp((a.*p).data(), (b.*p).data(), sizeof(Profile)) != 0) return false;
  return true;
}

const char* const kSpins[] = {"DDSpinEdit43", "DDSpinEdit7",  "DDSpinEdit46", "DDSpinEdit49", "DDSpinEdit51",
                              "DDSpinEdit63", "DDSpinEdit64", "DDSpinEdit55", "DDSpinEdit85", "DDSpinEdit5",
                              "DDSpinEdit82", "DDSpinEdit87", "DDSpinEdit56", "DDSpinEdit83"};
// Texts are drawn without regard to the field, so a control may get an unsuitable number, a word
// or nothing.
const char* const kTexts[] = {"0.05", "20", "700", "-60", "1,5", "abc", "150", "0", "2.5", "-1", "0.123", ""};
const char* const kBoxes[] = {"CheckBox1", "CheckBox14", "CheckBox9", "CheckBox2"};

// What a user may do, drawn from rng, through the windows.
void random_history(Desktop& d, std::mt19937& rng, int actions, const QString& file) {
  // Both bounds are inclusive, hence n - 1. A seed repeats its history only with the same compiler
  // and standard library: the distribution's algorithm and the order of two draws within one
  // call's arguments are not fixed by C++.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int k = 0; k < actions; ++k) {
    switch (pick(7)) {
      case 0: action(d, kTypeItems[static_cast<std::size_t>(pick(5))])->trigger(); break;
      case 1:
        type_into(spin(d, kSpins[pick(std::size(kSpins))]), QString::fromLatin1(kTexts[pick(std::size(kTexts))]));
        break;
      case 2:
        // Keeps this run short: at the default step of 0.1 ms, 12 ms is 120 steps instead of 1000.
        type_into(spin(d, "DDSpinEdit7"), QStringLiteral("12"));
        press_run(d);
        break;
      case 3: {
        DDSpinEdit* s = spin(d, kSpins[pick(std::size(kSpins))]);
        // A double-click can change another control: on DDSpinEdit87 (gK) it sets gAHP to 0. If
        // the field is disabled, the action is spent without effect.
        if (s->isEnabled()) QTest::mouseDClick(s->lineEdit(), Qt::LeftButton);
        break;
      }
      // The point (8, 8) aims at the box itself; the default, the widget's centre, may lie beyond
      // the label, where a click does not toggle.
      case 4: QTest::mouseClick(child<QCheckBox>(d.form4(), kBoxes[pick(4)]), Qt::LeftButton, {}, QPoint(8, 8)); break;
      case 5: d.file_menu().open_parameters(file); break;
      case 6: d.undo(); break;
    }
  }
}

}  // namespace

class TestStartUp : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

 private slots:
  void initTestCase() {
    write_threshold_fixtures();
    QVERIFY(dir_.isValid());
    // These values differ from the defaults, so whatever a reset or a later load fails to put back
    // can show in the comparisons.
    QVERIFY(write_all(path("chow.json"), R"({"format_version": 1, "type": "Chow",
        "controls": {"I_ind": 300, "t_end": 15, "Vrest": -62.5}, "check_boxes": {"without_A": true}})"));
  }

  void reset_then_run_is_a_fresh_run_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<unsigned>("seed");
    for (const char* t : kTypeNames)
      for (unsigned seed : {1u, 2u}) QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(t).arg(seed))) << t << seed;
  }
  void reset_then_run_is_a_fresh_run() {
    QFETCH(QString, type);
    QFETCH(unsigned, seed);
    auto used = make_desktop();
    // Random texts may leave values that a run refuses; such reports are dropped, since only the
    // last run is judged.
    used->form1()->set_error_report([](const QString&) {});
    // Chow, Run, then Reset, Clear, Run: the history that once left the Chow threshold table in use
    action(*used, "Chow1")->trigger();
    press_run(*used);
    std::mt19937 rng(seed);
    random_history(*used, rng, 12, path("chow.json"));
    action(*used, "ResetToDefaults1")->trigger();
    QTest::mouseClick(child<QPushButton>(used->form1(), "Button1"), Qt::LeftButton);
    // Chosen after the reset, so both desktops reach the type from the defaults. "Chow" gives the
    // menu item "Chow1".
    action(*used, (type + "1").toLatin1().constData())->trigger();
    press_run(*used);

    auto fresh = make_desktop();
    action(*fresh, (type + "1").toLatin1().constData())->trigger();
    press_run(*fresh);

    const std::vector<TimePoint> got = used->form1()->main_chart().points();
    // 100 ms in steps of 0.1 ms. The count also keeps two empty charts from passing as equal.
    QCOMPARE(got.size(), std::size_t(1000));
    QVERIFY(same_points(got, fresh->form1()->main_chart().points()));
    QVERIFY(same_profiles(used->model(), fresh->model()));
    // Catches a control or option left different even when it has no effect on this run.
    QCOMPARE(param_file_to_json(used->model(), used->panel()), param_file_to_json(fresh->model(), fresh->panel()));
  }

  void open_then_run_is_rdsim_batch_s_run_data() {
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {3u, 4u, 5u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
  }
  void open_then_run_is_rdsim_batch_s_run() {
    QFETCH(unsigned, seed);
    auto d = make_desktop();
    d->form1()->set_error_report([](const QString&) {});
    std::mt19937 rng(seed);
    random_history(*d, rng, 12, path("chow.json"));
    // a short file, after dt, t_end and "without F" were changed
    type_into(spin(*d, "DDSpinEdit43"), "5");
    type_into(spin(*d, "DDSpinEdit7"), "250");
    // A click toggles, and the history may have left the box either way, so it is clicked only
    // when clear.
    if (!child<QCheckBox>(d->form4(), "CheckBox14")->isChecked())
      QTest::mouseClick(child<QCheckBox>(d->form4(), "CheckBox14"), Qt::LeftButton, {}, QPoint(8, 8));
    const QString file = path("short.json");
    QVERIFY(write_all(file, R"({"format_version":1,"type":"Chow","controls":{"I_ind":300}})"));
    QVERIFY(d->file_menu().open_parameters(file));
    // The file names only the type and I_ind; the rest must come from the defaults, not the
    // window: 5 returns to 0.1000, 250 to 100, and the box is cleared.
    QCOMPARE(spin(*d, "DDSpinEdit43")->text(), QString("0.1000"));
    QCOMPARE(spin(*d, "DDSpinEdit7")->text(), QString("100"));
    QVERIFY(!child<QCheckBox>(d->form4(), "CheckBox14")->isChecked());
    // Saved before the run, so it records what opening the file alone put in the controls.
    QVERIFY(d->file_menu().save_parameters(path("window.json")));
    QTest::mouseClick(child<QPushButton>(d->form1(), "Button1"), Qt::LeftButton);
    press_run(*d);
    QVERIFY(d->file_menu().export_rates_csv(path("window.csv")));

    QCOMPARE(run_batch({"--params", file, "--out", path("batch.csv"), "--save-params", path("batch.json")}), 0);
    QCOMPARE(read_all(path("window.json")), read_all(path("batch.json")));
    const QByteArray rates = read_all(path("window.csv"));
    // One header line and 1000 steps; without this, two empty files would compare equal.
    QCOMPARE(rates.count('\n'), 1001);
    QCOMPARE(rates, read_all(path("batch.csv")));
  }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestStartUp)
#include "tst_start_up.moc"
