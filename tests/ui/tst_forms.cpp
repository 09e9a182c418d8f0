// The three windows without a run: start-up state, layout, controls bound to the parameters,
// check boxes, the type menu and the "Windows" menu.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/FileMenu.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// Looks the action up in Form1 by object name. It serves the neuron type items and the "Windows"
// items alike, and the tests fire them with trigger() instead of opening a menu.
QAction* item(const Desktop& d, const char* name) { return child<QAction>(d.form1(), name); }

// Gives the object names of the ticked type items, in the order of kTypeItems. Comparing the
// result with a one-element list such as {"Tarn1"} proves two things at once: that item is ticked
// and no other type is.
QStringList ticked_items(const Desktop& d) {
  QStringList out;
  for (const char* name : kTypeItems)
    if (item(d, name)->isChecked()) out << name;
  return out;
}

QColor pen_colour(QCPGraph* g) { return g->pen().color(); }

// Where a click ticks a check box.
QPoint indicator(QCheckBox* box) { return {8, box->height() / 2}; }

}  // namespace

// QtTest runs the private slots as tests, and a slot ending in _data fills the table for the test
// of the same name. Each test builds its own desktop with make_desktop, so edits to the model or
// the controls in one test, or in one table row, never reach the next.
class TestForms : public QObject {
  Q_OBJECT

 private slots:
  // Passing false leaves Form1 hidden while Form2 and Form4 are already visible. This is the one
  // test that sees the controls before the first show of Form1 has loaded the defaults.
  void windows_exist_before_the_first_show() {
    auto d = make_desktop(false);
    QCOMPARE(d->form1()->objectName(), QString("Form1"));
    QCOMPARE(d->form2()->objectName(), QString("Form2"));
    QCOMPARE(d->form4()->objectName(), QString("Form4"));
    QCOMPARE(d->form1()->windowTitle(), QString("rdsim — rates"));
    QCOMPARE(d->form2()->windowTitle(), QString("Phase space"));
    QCOMPARE(d->form4()->windowTitle(), QString("Parameters"));
    QVERIFY(!d->form1()->isVisible());
    QVERIFY(d->form2()->isVisible());
    QVERIFY(d->form4()->isVisible());
    // nothing loaded yet: every control shows its first text, no type is ticked
    QVERIFY(ticked_items(*d).isEmpty());
    // The loop goes through the control table, so a control added there is covered too and must
    // start with the text "0". min_dVdt is the exception: its text is "0.050" from the start.
    for (const ControlEntry& row : control_table())
      QCOMPARE(spin(*d, row.name)->text(), QString(row.id == Ctl::min_dVdt ? "0.050" : "0"));
    for (const BoxEntry& row : box_table()) QVERIFY(!child<QCheckBox>(d->form4(), row.name)->isChecked());
    QCOMPARE(d->model().HH_type, std::string());
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("Time"));
  }

  // The expected values are the literal texts, so a row checks the number of decimals as well as
  // the value: dt must read "0.1000", not "0.1". The numbers are in the units of the controls,
  // which can differ from those of the model; t_end reads 100 here but is 0.1 in the model.
  void first_show_loads_the_defaults_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("dt") << "DDSpinEdit43" << "0.1000";
    QTest::newRow("t_end") << "DDSpinEdit7" << "100";
    QTest::newRow("I_ind") << "DDSpinEdit46" << "500";
    QTest::newRow("nu_ind") << "DDSpinEdit47" << " 0";  // a field of at least 2 characters
    QTest::newRow("t_ind") << "DDSpinEdit48" << "500";
    QTest::newRow("Square") << "DDSpinEdit2" << "52.70";
    QTest::newRow("tau_m") << "DDSpinEdit51" << "14.40";
    QTest::newRow("Vrest") << "DDSpinEdit49" << "-65.70";
    QTest::newRow("Vreset") << "DDSpinEdit83" << "-40.00";
    QTest::newRow("gAHP") << "DDSpinEdit56" << "0.60";
    QTest::newRow("gKM") << "DDSpinEdit74" << "0.76";
    QTest::newRow("gK") << "DDSpinEdit87" << "0.76";
    QTest::newRow("gKA") << "DDSpinEdit85" << "4.36";
    QTest::newRow("C_membr") << "DDSpinEdit96" << "0.70";
    QTest::newRow("Nts") << "DDSpinEdit63" << "100";
    QTest::newRow("ts_end") << "DDSpinEdit64" << "100";
    QTest::newRow("ThrCorr") << "DDSpinEdit5" << "0.00";
    QTest::newRow("sgm_V") << "DDSpinEdit55" << "2.00";
    QTest::newRow("min dV/dt") << "DDSpinEdit82" << "0.050";
  }
  void first_show_loads_the_defaults() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    auto d = make_desktop();
    // The bytes made by toLatin1() live until the end of the full expression, long enough for the
    // lookup. Keeping the constData() pointer in a variable for a later statement would leave it
    // dangling.
    QCOMPARE(spin(*d, control.toLatin1().constData())->text(), text);
  }

  void first_show_state() {
    auto d = make_desktop();
    QCOMPARE(ticked_items(*d), QStringList{"Tarn1"});
    QCOMPARE(d->model().HH_type, std::string("Tarn"));
    // Follows from the default times: t_end of 0.1 divided by dt of 0.0001 gives 1000 steps.
    QCOMPARE(d->model().n_steps, 1000);
    QVERIFY(child<QCheckBox>(d->form4(), "CheckBox2")->isChecked());
    for (const char* name : {"CheckBox1", "CheckBox9", "CheckBox14"})
      QVERIFY(!child<QCheckBox>(d->form4(), name)->isChecked());
    // The default type is Tarn, which leaves the four conductance fields open for editing and
    // locks Vreset. Passive does the reverse, see type_menu_applies_presets.
    for (const char* name : {"DDSpinEdit56", "DDSpinEdit74", "DDSpinEdit85", "DDSpinEdit87"})
      QVERIFY(spin(*d, name)->isEnabled());
    QVERIFY(!spin(*d, "DDSpinEdit83")->isEnabled());
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("Time"));
    // a second show does not load the defaults again
    type_into(spin(*d, "DDSpinEdit87"), "3");
    // gK was just typed as 3, while its default is 0.76. Loading the defaults on the second show
    // would put 0.76 back, so finding 3.0 afterwards shows that they were loaded once.
    d->form1()->hide();
    d->form1()->show();
    QCOMPARE(d->model().gK, 3.0);
  }

  void main_window_controls() {
    auto d = make_desktop();
    QCOMPARE(child<QPushButton>(d->form1(), "ShowButton")->text(), QString("Run"));
    QCOMPARE(child<QPushButton>(d->form1(), "Button1")->text(), QString("Clear"));
    auto* menu = child<QMenu>(d->form1(), "Parameters1");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QString("Neuron type"));
    // the five types straight in the menu, no submenu of one item
    QVERIFY(menu->findChildren<QMenu*>().isEmpty());
    QStringList texts;
    // Collects the texts in menu order, so the comparison below fixes the order of the types as
    // well as their names. A separator or an extra entry would also make it fail.
    for (QAction* a : menu->actions()) {
      texts << a->text();
      QVERIFY(a->isCheckable());
    }
    QCOMPARE(texts, (QStringList{"Passive", "Calmar", "Destexhe", "Chow", "Tarn"}));

    QCustomPlot* c = chart(*d, "Chart4");
    QVERIFY(c);
    QCOMPARE(c->xAxis->label(), QString("t, ms"));
    QCOMPARE(c->yAxis->label(), QString("Hz"));
    QCOMPARE(c->yAxis2->label(), QString("mV"));
    QVERIFY(c->yAxis2->visible());
    QCOMPARE(c->xAxis->range().lower, 0.0);
    QCPGraph* nu = series(c, "Series4");
    QCPGraph* v = series(c, "Series5");
    // QVERIFY leaves the test when it fails, so a series that was not found is reported here and
    // is not dereferenced below.
    QVERIFY(nu && v);
    QCOMPARE(nu->name(), QString("nu"));
    QCOMPARE(v->name(), QString("V0_ph[Nts]"));
    QCOMPARE(pen_colour(nu), QColor(Qt::red));
    QCOMPARE(pen_colour(v), QColor(0, 0, 128));
    QCOMPARE(nu->pen().width(), 2);
    QCOMPARE(v->pen().width(), 2);
    // The two curves have different units and need separate scales: nu is read on the left axis in
    // Hz, V0_ph[Nts] on the right axis in mV. On a shared axis one of them could be squeezed flat.
    QCOMPARE(nu->valueAxis(), c->yAxis);
    QCOMPARE(v->valueAxis(), c->yAxis2);
    QVERIFY(nu->scatterStyle().isNone());
    QVERIFY(c->legend->visible());
    QVERIFY(c->legend->hasItemWithPlottable(nu));
    QVERIFY(c->legend->hasItemWithPlottable(v));
  }

  // One row for each series of the two phase space charts: four in Chart1 and eight in Chart3.
  // phase_space_axes expects the same numbers from graphCount(), so a new series needs a row here
  // and a new count there.
  void phase_space_series_data() {
    QTest::addColumn<QString>("chartName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("line");
    QTest::addColumn<int>("markerSize");  // 0: no markers
    QTest::addColumn<QColor>("fill");
    // A default-constructed QColor is invalid. It just fills the column in rows with markerSize 0,
    // where the test takes the branch that never looks at the fill.
    const QColor none;
    QTest::newRow("ro") << "Chart1" << "SeriesE_ro" << "ro" << QColor(Qt::red) << false << true << 0 << none;
    QTest::newRow("V") << "Chart1" << "SeriesE_V" << "V" << QColor(0, 0, 128) << true << true << 5 << QColor(0, 255, 255);
    QTest::newRow("VT") << "Chart1" << "SeriesE_VT" << "VT" << QColor(Qt::black) << true << true << 5 << QColor(Qt::white);
    QTest::newRow("Hzrd") << "Chart1" << "Series11" << "Hzrd" << QColor(200, 120, 0) << false << true << 0 << none;
    QTest::newRow("nn") << "Chart3" << "SeriesE_nn" << "nn" << QColor(128, 128, 0) << false << true << 0 << none;
    QTest::newRow("yK") << "Chart3" << "Series1" << "yK" << QColor(Qt::red) << false << true << 0 << none;
    QTest::newRow("nA") << "Chart3" << "Series2" << "nA" << QColor(0, 128, 0) << false << true << 0 << none;
    QTest::newRow("lA") << "Chart3" << "Series3" << "lA" << QColor(0, 150, 150) << false << true << 0 << none;
    QTest::newRow("nM") << "Chart3" << "Series7" << "nM" << QColor(0, 0, 255) << false << true << 0 << none;
    QTest::newRow("wAHP") << "Chart3" << "Series9" << "wAHP" << QColor(128, 0, 128) << false << true << 0 << none;
    // xThr and g_ph are drawn as markers without a connecting line, hence false in the line
    // column. In both the marker fill equals the pen colour, unlike V and VT, whose fill differs
    // from the outline.
    QTest::newRow("xThr") << "Chart3" << "Series13" << "xThr" << QColor(240, 90, 0) << false << false << 5 << QColor(240, 90, 0);
    QTest::newRow("g_ph") << "Chart3" << "Series16" << "g_ph" << QColor(128, 128, 128) << true << false << 3 << QColor(128, 128, 128);
  }
  void phase_space_series() {
    QFETCH(QString, chartName);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QColor, colour);
    QFETCH(bool, right);
    QFETCH(bool, line);
    QFETCH(int, markerSize);
    QFETCH(QColor, fill);
    auto d = make_desktop();
    QCustomPlot* c = chart(*d, chartName.toLatin1().constData());
    QVERIFY(c);
    QCPGraph* g = series(c, name.toLatin1().constData());
    QVERIFY(g);
    QCOMPARE(g->name(), title);
    QCOMPARE(pen_colour(g), colour);
    QCOMPARE(g->valueAxis(), right ? c->yAxis2 : c->yAxis);
    // Compares two booleans, so a series with a line may use any line style, while one without
    // must have exactly lsNone.
    QCOMPARE(g->lineStyle() != QCPGraph::lsNone, line);
    // The size column doubles as the switch: 0 demands that there is no scatter style, and any
    // other value demands filled circles of that size.
    if (markerSize == 0) {
      QVERIFY(g->scatterStyle().isNone());
    } else {
      QCOMPARE(g->scatterStyle().shape(), QCPScatterStyle::ssCircle);
      QCOMPARE(g->scatterStyle().size(), double(markerSize));
      QCOMPARE(g->scatterStyle().brush().color(), fill);
    }
    QVERIFY(c->legend->hasItemWithPlottable(g));
  }

  void phase_space_axes() {
    auto d = make_desktop();
    QCustomPlot* c1 = chart(*d, "Chart1");
    QCustomPlot* c3 = chart(*d, "Chart3");
    // Both charts must show the same time span, 0 to 25, so that curves in one can be read against
    // curves in the other. The graph count is the one thing in the loop that depends on the chart.
    for (QCustomPlot* c : {c1, c3}) {
      QCOMPARE(c->xAxis->label(), QString("t*, ms"));
      QCOMPARE(c->xAxis->range().lower, 0.0);
      QCOMPARE(c->xAxis->range().upper, 25.0);
      QCOMPARE(c->graphCount(), c == c1 ? 4 : 8);
    }
    QCOMPARE(c1->yAxis->label(), QString("Hz"));
    QCOMPARE(c1->yAxis2->label(), QString("mV"));
    QCOMPARE(c3->yAxis->label(), QString());
    QCOMPARE(c3->yAxis2->label(), QString("g_ph/gL"));
    // before the first run: no conductance drawn, no range of one
  }

  void parameters_layout() {
    auto d = make_desktop();
    // Maps the group in a control's table row to the object name of the widget that must hold it.
    // The lookup uses at(), which throws for a group without an entry here, so a new group has to
    // be added to this map.
    const std::map<Group, QString> owner = {{Group::Top, "Top"},
                                            {Group::Stimulation, "GroupBox3"},
                                            {Group::RefractoryDensity, "GroupBox1"},
                                            {Group::Cells, "GroupBox4"}};
    QCOMPARE(child<QGroupBox>(d->form4(), "GroupBox3")->title(), QString("Stimulation "));
    QCOMPARE(child<QGroupBox>(d->form4(), "GroupBox1")->title(), QString("Refractory density"));
    QCOMPARE(child<QGroupBox>(d->form4(), "GroupBox4")->title(), QString("Properties of cells"));
    int top = 0;
    for (const ControlEntry& row : control_table()) {
      DDSpinEdit* s = spin(*d, row.name);
      // The row name is passed as the message because the loop runs over many controls; without it
      // a failure would not tell which one is missing.
      QVERIFY2(s, row.name);
      QCOMPARE(s->parentWidget()->objectName(), owner.at(row.group));
      if (row.group == Group::Top) ++top;
      // The step and the decimals must come from the table. Other tests rely on them: typed values
      // are cut to these decimals, and the arrows move by this increment.
      QCOMPARE(s->increment(), row.increment);
      QCOMPARE(s->decimals(), row.decimals);
      // the caption is a separate text, left of its control
      auto* caption = child<QLabel>(d->form4(), (QString(row.name) + "Caption").toLatin1().constData());
      QVERIFY2(caption, row.name);
      QCOMPARE(caption->text(), QString(row.caption));
      // This has to hold before the next check means anything: geometry() is relative to the
      // parent widget, so the edges of the caption and the control are comparable only when both
      // have the same parent.
      QCOMPARE(caption->parentWidget(), s->parentWidget());
      QVERIFY(caption->geometry().right() < s->geometry().left());
      // The caption's style sheet must mention red exactly when the table row asks for it, so a
      // stray red caption fails as well as a missing one.
      QCOMPARE(caption->styleSheet().contains("red"), row.red);
    }
    QCOMPARE(top, 2);
    // the two lone spin edits top left, the groups around them
    d->form4()->resize(700, 600);
    // Lets the event loop run once, so that the pending layout work after the resize is done
    // before the rectangles are read. Without it the old positions could be measured.
    QTest::qWait(0);
    const QRect top_box = child<QWidget>(d->form4(), "Top")->geometry();
    const QRect stim = child<QWidget>(d->form4(), "GroupBox3")->geometry();
    const QRect refr = child<QWidget>(d->form4(), "GroupBox1")->geometry();
    const QRect cells = child<QWidget>(d->form4(), "GroupBox4")->geometry();
    // Together the four comparisons describe two columns and two rows: Top and Stimulation above,
    // Refractory density and Cells below. They compare edges and not pixel positions, so fonts and
    // margins may vary.
    QVERIFY(top_box.left() < stim.left() && top_box.top() < refr.top());
    QVERIFY(refr.left() < cells.left() && stim.top() < cells.top());
    // the hint first, then what the control means
    // the pulse length's tip names nothing that no field sets
    const QString t_ind_tip = spin(*d, "DDSpinEdit48")->toolTip();
    QVERIFY2(t_ind_tip.startsWith("How long the stimulus is on"), qPrintable(t_ind_tip));
    QVERIFY(!t_ind_tip.contains("t0s2") && !t_ind_tip.contains("secod"));
  }

  void check_boxes_with_hints() {
    auto d = make_desktop();
    for (const BoxEntry& row : box_table()) {
      auto* box = child<QCheckBox>(d->form4(), row.name);
      QVERIFY2(box, row.name);
      QCOMPARE(box->text(), QString(row.caption));
      QCOMPARE(box->parentWidget()->objectName(), QString("GroupBox1"));
      // A hint must be followed by a line break and may not run straight into the explanation.
      // Rows without a hint have a null pointer, which must be tested before a QString is built
      // from it and joined.
      if (row.hint != nullptr) QVERIFY(box->toolTip().startsWith(QString(row.hint) + "\n"));
    }
    QVERIFY(child<QCheckBox>(d->form4(), "CheckBox9")->toolTip().startsWith("Use nondim. sgm and F without A."));
  }

  void typing_reaches_the_model() {
    auto d = make_desktop();
    Model& m = d->model();
    type_into(spin(*d, "DDSpinEdit7"), "200");
    // The control shows milliseconds and the model holds seconds, so 200 becomes 0.2. The number
    // of steps must follow at once: 0.2 / 0.0001 = 2000.
    QCOMPARE(m.t_end, 0.2);
    QCOMPARE(m.n_steps, 2000);
    // every keystroke is applied
    QSignalSpy spy(spin(*d, "DDSpinEdit46"), &DDSpinEdit::changed);
    type_into(spin(*d, "DDSpinEdit46"), "35");
    // Typing "35" takes two keys and gives two signals, first for 3 and then for 35. Replacing the
    // old text must not add a signal of its own.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m.I_ind, 35.0);
    // more decimals than shown: taken at the shown decimals at once, the field and the status
    // bar say so
    type_into(spin(*d, "DDSpinEdit85"), "0.123");
    QCOMPARE(m.gKA, 0.12);
    QCOMPARE(spin(*d, "DDSpinEdit85")->text(), QString("0.12"));
    QCOMPARE(status(*d), QString("gKA keeps 2 decimals: 0.123 \u2192 0.12"));
    // Nts is capped; the control keeps what was typed until the next show_parameters
    type_into(spin(*d, "DDSpinEdit63"), "600");
    QCOMPARE(m.Nts, 500);
    QCOMPARE(spin(*d, "DDSpinEdit63")->text(), QString("600"));
    // an emptied field is no number: the parameter keeps its value, also where 0 is allowed
    type_into(spin(*d, "DDSpinEdit46"), "");
    // 35 is the value typed above. Reading the empty text as 0 would silently switch the parameter
    // off, and 0 is a value this field accepts.
    QCOMPARE(m.I_ind, 35.0);
    type_into(spin(*d, "DDSpinEdit2"), "");
    QCOMPARE(spin(*d, "DDSpinEdit2")->text(), QString());
    // The control shows 52.70 for a stored 0.000527, a factor of 100000. The emptied field stays
    // empty on screen while the model keeps the old value.
    QCOMPARE(m.Square, 0.000527);
    // the next show_parameters rounds to the shown decimals
    show_parameters(m, d->panel());
    QCOMPARE(spin(*d, "DDSpinEdit85")->text(), QString("0.12"));
    QCOMPARE(m.gKA, 0.12);
    QCOMPARE(spin(*d, "DDSpinEdit63")->text(), QString("500"));
    QCOMPARE(spin(*d, "DDSpinEdit2")->text(), QString("52.70"));
  }

  // Each row starts from the default and makes one step, so the expected text shows the increment:
  // Nts goes from 100 to 102, t_end from 100 to 50, gKM from 0.76 to 0.77, sgm_V from 2.00 to 1.90
  // and I_ind from 500 to 505.
  void arrow_keys_and_buttons_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");  // 0: up button, 1: down button
    QTest::addColumn<QString>("text");
    QTest::newRow("Nts up") << "DDSpinEdit63" << int(Qt::Key_Up) << "102";
    QTest::newRow("t_end down") << "DDSpinEdit7" << int(Qt::Key_Down) << "50";
    QTest::newRow("gKM up button") << "DDSpinEdit74" << 0 << "0.77";
    QTest::newRow("sgm_V down button") << "DDSpinEdit55" << 1 << "1.90";
    QTest::newRow("I_ind up") << "DDSpinEdit46" << int(Qt::Key_Up) << "505";
  }
  void arrow_keys_and_buttons() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, text);
    auto d = make_desktop();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    // 0 and 1 can stand for the two buttons because the key codes used in the table, Key_Up and
    // Key_Down, are much larger numbers and cannot collide with them.
    if (key == 0)
      QTest::mouseClick(s->upButton(), Qt::LeftButton);
    else if (key == 1)
      QTest::mouseClick(s->downButton(), Qt::LeftButton);
    else
      QTest::keyClick(s->lineEdit(), Qt::Key(key));
    QCOMPARE(s->text(), text);
    // the parameter follows the shown text
    const ControlEntry& row = control_entry([&] {
      // The test row holds an object name but control_entry wants the id, so the lambda searches
      // the control table for the row with that name and returns its id.
      Ctl c{};
      for (const ControlEntry& r : control_table())
        if (control == r.name) c = r.id;
      return c;
    }());
    // The model value times the row's factor must give the number shown. For t_end after one step
    // down that is 0.05 * 1000 = 50. The small tolerance absorbs the rounding of the
    // multiplication.
    QVERIFY(std::abs(row.get(d->model()) * row.factor - text.toDouble()) < 1e-9);
  }

  // Guards the rounding of the step count. Cutting off the fraction of t_end / dt would give 1499
  // steps here, one short of the time shown in the control.
  void arrow_keys_move_t_end_and_n_steps() {
    auto d = make_desktop();
    QTest::keyClick(spin(*d, "DDSpinEdit7")->lineEdit(), Qt::Key_Up);
    QCOMPARE(spin(*d, "DDSpinEdit7")->text(), QString("150"));
    // 0.15 / 0.0001 is just below 1500 in doubles; the run still takes 1500 steps
    QCOMPARE(d->model().n_steps, 1500);
  }

  // A double click can change a field other than the one clicked: on gK or gKA it sets gAHP to
  // zero, so control and changed differ in those rows. The Vreset row needs Passive, because
  // Vreset is disabled under Tarn; there it moves from the preset -75.10 to Vrest, -65.70.
  void double_clicks_data() {
    QTest::addColumn<QString>("type");  // neuron type picked first
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("changed");  // the control that changes
    QTest::addColumn<QString>("text");
    QTest::newRow("Nts") << "Tarn" << "DDSpinEdit63" << "DDSpinEdit63" << " 1";
    QTest::newRow("I_ind") << "Tarn" << "DDSpinEdit46" << "DDSpinEdit46" << " 0";
    QTest::newRow("gAHP") << "Tarn" << "DDSpinEdit56" << "DDSpinEdit56" << "0.00";
    QTest::newRow("gK clears gAHP") << "Tarn" << "DDSpinEdit87" << "DDSpinEdit56" << "0.00";
    QTest::newRow("gKA clears gAHP") << "Tarn" << "DDSpinEdit85" << "DDSpinEdit56" << "0.00";
    QTest::newRow("gKM") << "Tarn" << "DDSpinEdit74" << "DDSpinEdit74" << "0.00";
    QTest::newRow("Vreset takes Vrest") << "Passive" << "DDSpinEdit83" << "DDSpinEdit83" << "-65.70";
  }
  void double_clicks() {
    QFETCH(QString, type);
    QFETCH(QString, control);
    QFETCH(QString, changed);
    QFETCH(QString, text);
    auto d = make_desktop();
    // The item's object name is the type's name with a 1 added, so "Tarn" gives "Tarn1".
    // Triggering it also loads the preset, which is why the copy of the model is taken after this
    // line and not before.
    item(*d, (type + "1").toLatin1().constData())->trigger();
    const Model before = d->model();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    // A disabled field would not react to the mouse. Checking this first makes a wrong type in the
    // table fail here, not later as a puzzling text mismatch.
    QVERIFY(s->isEnabled());
    QTest::mouseDClick(s->lineEdit(), Qt::LeftButton);
    QCOMPARE(spin(*d, changed.toLatin1().constData())->text(), text);
    const Model& m = d->model();
    // These checks confirm that the double click reached the model and not just the text. The gAHP
    // line tests changed and not control, so it also covers the rows where gK or gKA was clicked.
    if (control == "DDSpinEdit63") QCOMPARE(m.Nts, 1);
    if (control == "DDSpinEdit46") QCOMPARE(m.I_ind, 0.0);
    if (changed == "DDSpinEdit56") QCOMPARE(m.gAHP, 0.0);
    if (control == "DDSpinEdit74") QCOMPARE(m.gKM, 0.0);
    if (control == "DDSpinEdit83") QCOMPARE(m.Vreset, m.Vrest);
    // the double-clicked " gK " and " gKA " keep their values
    QCOMPARE(m.gK, before.gK);
    QCOMPARE(m.gKA, before.gKA);
  }

  void check_box_handlers() {
    auto d = make_desktop();
    Model& m = d->model();
    auto* tvd = child<QCheckBox>(d->form4(), "CheckBox2");
    // CheckBox2 starts ticked, so the first click must clear it. The click is aimed at the
    // indicator because the middle of a wide box may lie beyond its caption, where a click does
    // not count.
    QTest::mouseClick(tvd, Qt::LeftButton, {}, indicator(tvd));
    QVERIFY(!tvd->isChecked());
    QCOMPARE(m.TVD_on, 0);
    tvd->setChecked(true);  // from code, as a click
    QCOMPARE(m.TVD_on, 1);

    auto* fix = child<QCheckBox>(d->form4(), "CheckBox1");
    QTest::mouseClick(fix, Qt::LeftButton, {}, indicator(fix));
    QVERIFY(m.fix_threshold);

    // "without A" and "without F" rewrite the controls from the parameters
    for (const char* name : {"CheckBox9", "CheckBox14"}) {
      // 600 is stored as 500, but the field goes on showing 600 until the controls are rewritten.
      // Seeing 500 after the click therefore proves that the box's handler called for that
      // rewrite. The values are typed again for the second box because the first pass has already
      // corrected the field.
      type_into(spin(*d, "DDSpinEdit63"), "600");
      type_into(spin(*d, "DDSpinEdit85"), "4.361");
      auto* box = child<QCheckBox>(d->form4(), name);
      QTest::mouseClick(box, Qt::LeftButton, {}, indicator(box));
      QCOMPARE(spin(*d, "DDSpinEdit63")->text(), QString("500"));
      QCOMPARE(spin(*d, "DDSpinEdit85")->text(), QString("4.36"));
    }
    QVERIFY(m.without_A);
    QVERIFY(m.without_F);
    // while TVD_on is 1 the TVD box is ticked again by show_parameters
    m.TVD_on = 0;
    // The box was ticked from code above. Here the model is changed directly, and the box must
    // follow it when the controls are refreshed.
    show_parameters(m, d->panel());
    QVERIFY(!tvd->isChecked());

    // the hazard's noise scale, among the threshold and noise controls
    auto* noise = child<QCheckBox>(d->form4(), "HazardNoiseBox");
    QCOMPARE(noise->parentWidget()->objectName(), QString("GroupBox1"));
    QVERIFY(!noise->isChecked());
    QCOMPARE(m.hazard_noise, HazardNoise::K);
    // The box and the model are two views of one choice: ticked means SqrtK, cleared means K. The
    // click tests the way from box to model, and the call to set_hazard_noise below tests both
    // from the other side.
    QTest::mouseClick(noise, Qt::LeftButton, {}, indicator(noise));
    QCOMPARE(m.hazard_noise, HazardNoise::SqrtK);
    d->panel().set_hazard_noise(HazardNoise::K);  // from a file or a script: the box follows
    QVERIFY(!noise->isChecked());
    QCOMPARE(m.hazard_noise, HazardNoise::K);
  }

  void type_menu_applies_presets() {
    auto d = make_desktop();
    Model& m = d->model();
    item(*d, "Passive1")->trigger();
    QCOMPARE(ticked_items(*d), QStringList{"Passive1"});
    QCOMPARE(m.HH_type, std::string("Passive"));
    // Under Passive the four conductances must be zero as well as locked, or the model would go on
    // using a value that the user cannot edit. Vreset is open for editing instead.
    for (const char* name : {"DDSpinEdit56", "DDSpinEdit74", "DDSpinEdit85", "DDSpinEdit87"}) {
      QVERIFY(!spin(*d, name)->isEnabled());
      QCOMPARE(spin(*d, name)->text(), QString("0.00"));
    }
    QVERIFY(spin(*d, "DDSpinEdit83")->isEnabled());
    QCOMPARE(spin(*d, "DDSpinEdit83")->text(), QString("-75.10"));

    // Going from Passive to Chow shows that the locks are undone too: gK opens again with the
    // preset value 20 and Vreset is locked.
    item(*d, "Chow1")->trigger();
    QCOMPARE(ticked_items(*d), QStringList{"Chow1"});
    QCOMPARE(spin(*d, "DDSpinEdit87")->text(), QString("20.00"));
    QCOMPARE(spin(*d, "DDSpinEdit49")->text(), QString("-60.00"));
    QVERIFY(spin(*d, "DDSpinEdit87")->isEnabled());
    QVERIFY(!spin(*d, "DDSpinEdit83")->isEnabled());

    // picking the ticked type again applies its preset again
    type_into(spin(*d, "DDSpinEdit87"), "3");
    // Makes sure that the edit arrived. Otherwise the 20 found after the second trigger could be
    // the value left by the first one.
    QCOMPARE(m.gK, 3.0);
    // Triggering a checkable action can toggle it. The item must nevertheless stay ticked, and the
    // preset must replace the typed 3 with 20.
    item(*d, "Chow1")->trigger();
    QCOMPARE(ticked_items(*d), QStringList{"Chow1"});
    QCOMPARE(m.gK, 20.0);
    QCOMPARE(spin(*d, "DDSpinEdit87")->text(), QString("20.00"));
  }

  void ticking_from_code_runs_no_handler() {
    auto d = make_desktop();
    Model& m = d->model();
    // 5 differs from the 20 of the Chow preset. If ticking the item from show_parameters ran the
    // menu handler, the preset would overwrite it, so a gK that stays 5 proves that the tick is
    // display only.
    m.gK = 5;
    set_HH_type(m, "Chow");  // no preset
    show_parameters(m, d->panel());
    QCOMPARE(ticked_items(*d), QStringList{"Chow1"});
    QCOMPARE(m.gK, 5.0);
    // A name that matches no menu item must clear the tick. Leaving the last one would show Chow
    // for a model that is no longer of that type.
    set_HH_type(m, "Nobody");
    show_parameters(m, d->panel());
    QVERIFY(ticked_items(*d).isEmpty());
  }

  void secondary_windows_hide_and_come_back() {
    auto d = make_desktop();
    // close() returns true when the window accepts the request. For Form4 and Form2 that just
    // hides them: Form1 stays open, closing() stays false, and the menu item shows the same window
    // again.
    QVERIFY(d->form4()->close());
    QVERIFY(!d->form4()->isVisible());
    QVERIFY(d->form1()->isVisible());
    QVERIFY(!d->form1()->closing());
    item(*d, "ShowParameters1")->trigger();
    QVERIFY(d->form4()->isVisible());

    QVERIFY(d->form2()->close());
    QVERIFY(!d->form2()->isVisible());
    item(*d, "ShowPhaseSpace1")->trigger();
    QVERIFY(d->form2()->isVisible());
    QVERIFY(d->form2()->close());
    QVERIFY(!d->form2()->isVisible());
    QVERIFY(!d->form1()->closing());
  }

  // The counterpart of the test above: closing Form1 does set closing(), which is what tells the
  // end of the program from the hiding of a secondary window.
  void closing_the_main_window_ends_the_program() {
    auto d = make_desktop();
    QVERIFY(d->form1()->close());
    QVERIFY(d->form1()->closing());
  }
};

// Supplies main() with a QApplication, which must exist before any widget is created. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
