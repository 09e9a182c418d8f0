// Edits in the parameters window: texts that are not numbers, edits between the steps of a run
// (checked as a run's start checks them, taken when the user ends the text), double-click
// actions told in the status bar, and Edit › Undo / Redo of every parameter change.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <set>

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

// Compares bit patterns, not values: equal NaNs pass and 0.0 differs from -0.0, where == would say
// the opposite. The sizes come first because the loop indexes both vectors by the length of a. Of
// each TimePoint, nu_Hz and V_mV are looked at.
bool same_rates(const std::vector<TimePoint>& a, const std::vector<TimePoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k].nu_Hz, &b[k].nu_Hz, sizeof(double)) != 0 ||
        std::memcmp(&a[k].V_mV, &b[k].V_mV, sizeof(double)) != 0)
      return false;
  return true;
}

// Types text into a field and ends it with Enter.
void enter_into(DDSpinEdit* s, const QString& text) {
  type_into(s, text);
  // Return is what ends the text; during a run the value is taken at that point, not at the
  // keystrokes before it.
  QTest::keyClick(s->lineEdit(), Qt::Key_Return);
}

}  // namespace

// Each test builds its own Desktop, and where a run must stay undisturbed a second, untouched one
// (fresh) gives the curve to compare with. Edits inside a run are made from an EveryStep callback,
// set up before press_run because press_run comes back after the run has ended. dir_ is shared, so
// data rows overwrite files of the same name.
class TestEdits : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    write_threshold_fixtures();
    QVERIFY(dir_.isValid());
  }

  // Qt Test calls this before the test of the same name without _data and runs that test once per
  // row; QFETCH finds the columns by these names. The error is compared as a whole text, field
  // label included.
  void a_text_that_is_not_a_number_is_refused_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("decimal comma") << "DDSpinEdit46" << "1,5"
                                   << "I_ind: \"1,5\" is not a number: use a point as the decimal separator";
    QTest::newRow("0,75 in C_membr") << "DDSpinEdit96" << "0,75"
                                     << "C_membr: \"0,75\" is not a number: use a point as the decimal separator";
    QTest::newRow("letters") << "DDSpinEdit49" << "abc" << "Vrest: \"abc\" is not a number";
    QTest::newRow("emptied") << "DDSpinEdit46" << "" << "I_ind: an empty field is not a number";
  }
  void a_text_that_is_not_a_number_is_refused() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, error);
    auto d = make_desktop();
    auto fresh = make_desktop();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    // pasted whole: typed key by key, "1,5" passes through "1"
    s->lineEdit()->setFocus();
    // With the whole text selected, insert replaces the old value instead of adding to it; the
    // empty row has nothing to insert and deletes the selection by key.
    s->lineEdit()->selectAll();
    if (text.isEmpty())
      QTest::keyClick(s->lineEdit(), Qt::Key_Delete);
    else
      s->lineEdit()->insert(text);
    QCOMPARE(s->text(), text);
    QCOMPARE(s->error(), error);
    QCOMPARE(s->lineEdit()->toolTip(), error);
    QVERIFY(s->lineEdit()->styleSheet().contains("red"));
    // the last valid value is kept: saved and run as before
    const QString file = dir_.filePath("kept.json");
    QVERIFY(d->file_menu().save_parameters(file));
    // The untouched desktop saves the reference. Byte equality of the two files means that the
    // refused text left no trace in any saved parameter, not just in the edited field.
    QVERIFY(fresh->file_menu().save_parameters(dir_.filePath("fresh.json")));
    QFile a(file), b(dir_.filePath("fresh.json"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
  }

  void a_text_that_is_not_a_number_during_a_run_leaves_the_run_alone() {
    auto d = make_desktop();
    auto fresh = make_desktop();
    EveryStep at_10([&] {
      // The callback is asked again while it returns false; true says that the edit has been made.
      // Testing for "at least 10" avoids depending on a call at exactly that step.
      if (d->model().step_count < 10) return false;
      enter_into(spin(*d, "DDSpinEdit49"), "abc");
      return true;
    });
    press_run(*d);
    press_run(*fresh);
    QCOMPARE(spin(*d, "DDSpinEdit49")->error(), QString("Vrest: \"abc\" is not a number"));
    QCOMPARE(d->model().step_count, 1000);
    QVERIFY(same_rates(d->form1()->main_chart().points(), fresh->form1()->main_chart().points()));
  }

  // The refusals are beginnings of messages, matched with startsWith, so the wording after them is
  // free. 1e9 comes back as 1e+09, the value as a printed number and not as typed.
  void an_edit_that_would_fail_a_run_start_is_refused_during_a_run_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Vrest 0") << "DDSpinEdit49" << "0" << "Vrest: This value cannot be taken during the run: the leak";
    QTest::newRow("dt 1e9") << "DDSpinEdit43" << "1e9" << "dt: This value cannot be taken during the run: dt = 1e+09 ms";
    QTest::newRow("Nts 0") << "DDSpinEdit63" << "0" << "Nts must be > 0";
    QTest::newRow("C_membr 0") << "DDSpinEdit96" << "0" << "C_membr must be > 0";
  }
  void an_edit_that_would_fail_a_run_start_is_refused_during_a_run() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    auto d = make_desktop();
    auto fresh = make_desktop();
    MessageBoxCatcher boxes;
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    EveryStep at_10([&] {
      if (d->model().step_count < 10) return false;
      enter_into(s, text);
      return true;
    });
    press_run(*d);
    QVERIFY2(s->error().startsWith(refusal), qPrintable(s->error()));
    QCOMPARE(s->lineEdit()->toolTip(), s->error());
    // the run went on unchanged to its end
    QCOMPARE(d->model().step_count, 1000);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY2(status(*d).startsWith("Run finished: 1000 steps"), qPrintable(status(*d)));
    press_run(*fresh);
    QVERIFY(same_rates(d->form1()->main_chart().points(), fresh->form1()->main_chart().points()));
    // between runs the same text is taken as it always was (the run's own start refuses it);
    // a value outside the field's domain is refused then too
    if (control != "DDSpinEdit96" && control != "DDSpinEdit63") {
      // The 1 puts an accepted value in between, so that the text is entered as a new change; the
      // error from the run must then be gone. The two excluded fields, Nts and C_membr, refuse 0
      // between runs as well.
      enter_into(s, "1");
      enter_into(s, text);
      QCOMPARE(s->error(), QString());
    }
  }

  void a_type_that_would_fail_a_run_start_is_refused_during_a_run() {
    // Destexhe keeps the resting potential: at -50 mV its conductances need a negative leak
    auto d = make_desktop();
    auto fresh = make_desktop();
    for (auto* w : {d.get(), fresh.get()}) {
      action(*w, "Passive1")->trigger();
      enter_into(spin(*w, "DDSpinEdit49"), "-50");
    }
    MessageBoxCatcher boxes;
    QString said;
    EveryStep at_10([&] {
      if (d->model().step_count < 10) return false;
      action(*d, "Destexhe1")->trigger();
      // Read inside the run, since the message at the end of the run takes its place in the status
      // bar.
      said = status(*d);
      return true;
    });
    press_run(*d);
    QVERIFY2(said.contains("(type Destexhe: This value cannot be taken during the run: the leak"),
             qPrintable(said));
    QCOMPARE(d->model().HH_type, std::string("Passive"));
    QVERIFY(action(*d, "Passive1")->isChecked());
    QVERIFY(!action(*d, "Destexhe1")->isChecked());
    QCOMPARE(d->model().step_count, 1000);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY2(status(*d).startsWith("Run finished: 1000 steps"), qPrintable(status(*d)));
    QVERIFY(status(*d).contains("type Destexhe"));
    press_run(*fresh);
    QVERIFY(same_rates(d->form1()->main_chart().points(), fresh->form1()->main_chart().points()));
    // between runs the type is taken as it always was (the run's own start refuses it)
    action(*d, "Destexhe1")->trigger();
    QCOMPARE(d->model().HH_type, std::string("Destexhe"));
  }

  void a_text_typed_during_a_run_acts_when_it_is_ended() {
    auto d = make_desktop();
    std::set<int> nts_seen;
    const Qt::Key keys[] = {Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_Return};
    int next_key = 0;
    QLineEdit* edit = spin(*d, "DDSpinEdit63")->lineEdit();
    // one key at each of steps 10 to 13, as a user types while the run goes on
    EveryStep typing([&] {
      const Model& m = d->model();
      // Recorded before the next key is sent, so each call sees what the previous key did to the
      // model: after "2" a leaked edit would give 2, after "20" it would give 20.
      nts_seen.insert(m.Nts);
      if (m.step_count < 10 + next_key) return false;
      // Selected once, before the first key, so that 2 replaces the old text; selecting again
      // would make each digit replace the one before, ending with 0 instead of 200.
      if (next_key == 0) {
        edit->setFocus();
        edit->selectAll();
      }
      QTest::keyClick(edit, keys[next_key]);
      return ++next_key == int(std::size(keys));
    });
    type_into(spin(*d, "DDSpinEdit7"), "300");
    press_run(*d);
    QCOMPARE(next_key, 4);
    QCOMPARE(d->model().Nts, 200);
    QVERIFY2(!nts_seen.count(2) && !nts_seen.count(20), "a keystroke reached the run");
  }

  void a_run_cut_short_by_an_edit_says_so() {
    auto d = make_desktop();
    EveryStep at_100([&] {
      if (d->model().step_count < 100) return false;
      // At step 100 the run stands at 10 ms (0.1 ms a step), already past the new end of 5 ms, so
      // it has to stop early instead of going on to step 1000.
      enter_into(spin(*d, "DDSpinEdit7"), "5");
      return true;
    });
    press_run(*d);
    QVERIFY(d->model().step_count >= 100 && d->model().step_count < 1000);
    QVERIFY2(status(*d).startsWith("Run cut short by an edit at t = "), qPrintable(status(*d)));
  }

  void double_click_actions_are_told_and_undone_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("changed");  // the control the action changes
    QTest::addColumn<QString>("said");
    // The field clicked and the field changed are not always the same: gK and gKA act on gAHP,
    // I_ind and Nts on themselves.
    QTest::newRow("gK") << "DDSpinEdit87" << "DDSpinEdit56" << "Double-click on gK: gAHP 0.60 -> 0.00";
    QTest::newRow("gKA") << "DDSpinEdit85" << "DDSpinEdit56" << "Double-click on gKA: gAHP 0.60 -> 0.00";
    QTest::newRow("I_ind") << "DDSpinEdit46" << "DDSpinEdit46" << "Double-click on I_ind: I_ind 500 -> 0";
    QTest::newRow("Nts") << "DDSpinEdit63" << "DDSpinEdit63" << "Double-click on Nts: Nts 100 -> 1";
  }
  void double_click_actions_are_told_and_undone() {
    QFETCH(QString, control);
    QFETCH(QString, changed);
    QFETCH(QString, said);
    auto d = make_desktop();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    DDSpinEdit* target = spin(*d, changed.toLatin1().constData());
    QVERIFY2(s->toolTip().contains("Double-click"), qPrintable(s->toolTip()));
    const QString before = target->text();
    QTest::mouseDClick(s->lineEdit(), Qt::LeftButton);
    QVERIFY(target->text() != before);
    QVERIFY2(status(*d).startsWith(said), qPrintable(status(*d)));
    // Ctrl+Z from the parameters window's field, Ctrl+Shift+Z back
    QVERIFY(action(*d, "Undo1")->isEnabled());
    action(*d, "Undo1")->trigger();
    // Undo must give back the very text, so a value shown as 0.60 may not return as 0.6.
    QCOMPARE(target->text(), before);
    action(*d, "Redo1")->trigger();
    QVERIFY(target->text() != before);
  }

  void every_double_click_action_is_named_in_its_tooltip() {
    auto d = make_desktop();
    for (const ControlEntry& row : control_table()) {
      const QString tip = spin(*d, row.name)->toolTip();
      QCOMPARE(tip.contains("Double-click"), row.dbl_click != nullptr);
    }
  }

  void undo_and_redo_every_kind_of_change_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("typed value") << 0;
    QTest::newRow("type change") << 1;
    QTest::newRow("file load") << 2;
    QTest::newRow("reset") << 3;
    QTest::newRow("check box") << 4;
    QTest::newRow("hazard noise box") << 5;
  }
  void undo_and_redo_every_kind_of_change() {
    QFETCH(int, kind);
    auto d = make_desktop();
    const QString file = dir_.filePath("calmar.json");
    {
      // The braces close the file, and so flush its text, before open_parameters reads it in the
      // "file load" row.
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(R"({"format_version": 1, "type": "Calmar", "controls": {"I_ind": 40}})");
    }
    // Moves away from the start-up state, so that the reset row has something to change. These
    // edits also lie earlier in the undo history, and a single Ctrl+Z must stop short of them.
    action(*d, "Destexhe1")->trigger();
    type_into(spin(*d, "DDSpinEdit7"), "30");
    const std::string before = param_file_to_json(d->model(), d->panel());
    switch (kind) {
      case 0: type_into(spin(*d, "DDSpinEdit46"), "250"); break;
      case 1: action(*d, "Chow1")->trigger(); break;
      case 2: QVERIFY(d->file_menu().open_parameters(file)); break;
      case 3: action(*d, "ResetToDefaults1")->trigger(); break;
      // Clicked near the left edge, on the box, because the default is the widget's centre, which
      // can lie beyond the label and toggle nothing.
      case 4: QTest::mouseClick(child<QCheckBox>(d->form4(), "CheckBox9"), Qt::LeftButton, {}, QPoint(8, 8)); break;
      case 5: QTest::mouseClick(child<QCheckBox>(d->form4(), "HazardNoiseBox"), Qt::LeftButton, {}, QPoint(8, 8)); break;
    }
    const std::string after = param_file_to_json(d->model(), d->panel());
    QVERIFY(after != before);
    // the shortcuts act from a field of the parameters window (not as the field's own undo)
    d->form4()->activateWindow();
    // Shortcuts go by the active window, and activation comes asynchronously from the window
    // system, so keys sent sooner could be lost.
    QVERIFY(QTest::qWaitForWindowActive(d->form4()));
    QLineEdit* field = spin(*d, "DDSpinEdit55")->lineEdit();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(param_file_to_json(d->model(), d->panel()), before);
    // The noise setting lives in the model, the panel and the check box; undo has to bring all
    // three back together.
    QCOMPARE(d->model().hazard_noise, d->panel().hazard_noise());
    QCOMPARE(child<QCheckBox>(d->form4(), "HazardNoiseBox")->isChecked(),
             d->panel().hazard_noise() == HazardNoise::SqrtK);
    QVERIFY2(status(*d).startsWith("Undone: "), qPrintable(status(*d)));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(param_file_to_json(d->model(), d->panel()), after);
    QCOMPARE(d->model().hazard_noise, d->panel().hazard_noise());
  }

  void undo_waits_for_the_end_of_a_run() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit46"), "250");
    bool enabled_during = true;
    // press_run blocks until the run ends, so the zero timer fires from the events handled during
    // the run. The flag starts as true, so a timer that did not fire would fail the test too.
    QTimer::singleShot(0, [&] { enabled_during = action(*d, "Undo1")->isEnabled(); });
    press_run(*d);
    QVERIFY(!enabled_during);
    QVERIFY(action(*d, "Undo1")->isEnabled());
    action(*d, "Undo1")->trigger();
    QCOMPARE(d->model().I_ind, 500.0);
  }
};

QTEST_MAIN(TestEdits)
#include "tst_edits.moc"
