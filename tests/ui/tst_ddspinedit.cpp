// The real-valued spin edit on its own: parsing, fixed-point text, stepping, events.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/DDSpinEdit.h"

using rdsim::DDSpinEdit;

// Each test works on a fresh DDSpinEdit without a Desktop or a model. Keys go to its inner line
// edit and clicks to its buttons, while QSignalSpy counts the signals that come out.
class TestDDSpinEdit : public QObject {
  Q_OBJECT

 private slots:
  void starts_at_zero() {
    DDSpinEdit e;
    QCOMPARE(e.text(), QString("0"));
    QCOMPARE(e.value(), 0.0);
  }

  // The whole text has to be a number, apart from blanks around it: "12x" reads as 0, not as 12,
  // and a decimal comma is not accepted.
  void reads_its_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal") << "12.5" << 12.5;
    QTest::newRow("negative") << "-65.70" << -65.7;
    QTest::newRow("blanks around") << "  7 " << 7.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blank") << "   " << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("trailing junk") << "12x" << 0.0;
    QTest::newRow("decimal comma") << "1,5" << 0.0;
    QTest::newRow("lone sign") << "-" << 0.0;
  }
  void reads_its_text() {
    QFETCH(QString, text);
    QFETCH(double, value);
    DDSpinEdit e;
    e.setText(text);
    QCOMPARE(e.value(), value);
  }

  void writes_fixed_point_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("2 decimals") << 2 << 3.14159 << "3.14";
    // Just above the tie at 0.125, so the result is 0.13 whichever way ties are rounded.
    QTest::newRow("rounds") << 2 << 0.125001 << "0.13";
    QTest::newRow("no decimals") << 0 << 99.7 << "100";
    QTest::newRow("4 decimals") << 4 << 0.1 << "0.1000";
    QTest::newRow("negative") << 2 << -65.7 << "-65.70";
    // Written out in full: no exponent and no upper bound that would cut the value.
    QTest::newRow("large, no limit") << 0 << 1e9 << "1000000000";
  }
  void writes_fixed_point() {
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);
    DDSpinEdit e;
    // The decimals come first, because setValue formats the text with the number in force at that
    // moment.
    e.setDecimals(decimals);
    e.setValue(value);
    QCOMPARE(e.text(), text);
  }

  void steps_by_the_increment_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<double>("increment");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    // The result takes its format from the decimals, not from the start text: "x" counts as 0, and
    // one step of 1 with 2 decimals gives "1.00".
    QTest::newRow("up key") << "100" << 2.0 << 0 << "key up" << "102";
    QTest::newRow("down key") << "0.1000" << 0.05 << 4 << "key down" << "0.0500";
    QTest::newRow("up button") << "0.76" << 0.01 << 2 << "button up" << "0.77";
    QTest::newRow("down button below zero") << "0" << 5.0 << 0 << "button down" << "-5";
    QTest::newRow("unparsable counts as 0") << "x" << 1.0 << 2 << "key up" << "1.00";
  }
  void steps_by_the_increment() {
    QFETCH(QString, start);
    QFETCH(double, increment);
    QFETCH(int, decimals);
    QFETCH(QString, how);
    QFETCH(QString, text);
    DDSpinEdit e;
    e.setIncrement(increment);
    e.setDecimals(decimals);
    e.setText(start);
    // Exactly one of the four applies to a row. A misspelt "how" would do nothing, and the test
    // would fail, since no row expects its start text.
    if (how == "key up") QTest::keyClick(e.lineEdit(), Qt::Key_Up);
    if (how == "key down") QTest::keyClick(e.lineEdit(), Qt::Key_Down);
    if (how == "button up") QTest::mouseClick(e.upButton(), Qt::LeftButton);
    if (how == "button down") QTest::mouseClick(e.downButton(), Qt::LeftButton);
    QCOMPARE(e.text(), text);
  }

  void step_handler_decides() {
    DDSpinEdit e;
    QList<int> calls;
    e.setStepHandler([&](int direction) { calls.append(direction); });
    QTest::keyClick(e.lineEdit(), Qt::Key_Up);
    QTest::mouseClick(e.downButton(), Qt::LeftButton);
    e.stepBy(-2);
    // Up key 1, down button -1, and stepBy(-2) arrives as two single steps of -1.
    QCOMPARE(calls, (QList<int>{1, -1, -1, -1}));
    // The handler replaces the built-in step, so the text stays as it was.
    QCOMPARE(e.text(), QString("0"));
  }

  void change_event_on_every_text_change() {
    DDSpinEdit e;
    QSignalSpy spy(&e, &DDSpinEdit::changed);
    e.lineEdit()->setFocus();
    // With the text selected, the first key replaces the "0" instead of being added to it.
    e.lineEdit()->selectAll();
    QTest::keyClicks(e.lineEdit(), "35");
    QCOMPARE(spy.count(), 2);  // "3", then "35"
    QCOMPARE(spy.at(0).at(0).toString(), QString("3"));
    QCOMPARE(spy.at(1).at(0).toString(), QString("35"));
    e.setText("40");  // from code
    QCOMPARE(spy.count(), 3);
    e.setText("40");  // the same text: no change
    QCOMPARE(spy.count(), 3);
    QTest::keyClick(e.lineEdit(), Qt::Key_Up);
    QCOMPARE(spy.count(), 4);
    // From 40 by the default increment of 1; a step reports its change just as typing does.
    QCOMPARE(e.text(), QString("41"));
  }

  void held_typing_goes_on_when_the_user_ends_it_data() {
    QTest::addColumn<int>("end");  // 0 Enter, 1 leaving the field, 2 a pause, 3 hold switched off
    QTest::newRow("Enter") << 0;
    QTest::newRow("leaving the field") << 1;
    QTest::newRow("a pause in typing") << 2;
    QTest::newRow("hold switched off") << 3;
  }
  void held_typing_goes_on_when_the_user_ends_it() {
    QFETCH(int, end);
    QWidget window;
    auto* e = new DDSpinEdit(&window);
    // A second field that can take the focus away, for the row about leaving the field.
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    // Focus changes depend on the window being on screen, so the test waits for that before it
    // types.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    e->setHoldTyping(true);
    QSignalSpy spy(e, &DDSpinEdit::changed);
    e->lineEdit()->setFocus();
    e->lineEdit()->selectAll();
    QTest::keyClicks(e->lineEdit(), "200");
    QCOMPARE(spy.count(), 0);  // neither "2" nor "20"
    switch (end) {
      case 0: QTest::keyClick(e->lineEdit(), Qt::Key_Return); break;
      case 1: other->setFocus(); break;
      // Ten pauses are only the upper limit; wait returns as soon as the signal arrives.
      case 2: QVERIFY(spy.wait(10 * DDSpinEdit::kTypingPauseMs)); break;
      case 3: e->setHoldTyping(false); break;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("200"));
    // nothing is passed on twice, and a write from code still goes on at once
    QTest::keyClick(e->lineEdit(), Qt::Key_Return);
    // The text went out when the typing ended, so Enter finds nothing left to pass on.
    QCOMPARE(spy.count(), 1);
    e->setText("7");
    QCOMPARE(spy.count(), 2);
  }

  void a_write_from_code_drops_a_held_text() {
    DDSpinEdit e;
    e.setHoldTyping(true);
    QSignalSpy spy(&e, &DDSpinEdit::changed);
    e.lineEdit()->setFocus();
    QTest::keyClicks(e.lineEdit(), "5");
    e.setText("12");
    // Switching the hold off passes on a text still held, as the test above shows. If the write
    // had not dropped the typed text, a second signal would appear here.
    e.setHoldTyping(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("12"));
  }

  void double_click_event() {
    DDSpinEdit e;
    e.show();
    QSignalSpy spy(&e, &DDSpinEdit::doubleClicked);
    // The double-click hits the inner line edit, and the spin edit has to report it as its own
    // signal.
    QTest::mouseDClick(e.lineEdit(), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
  }

  void typing_keeps_the_cursor() {
    // a write of the text already shown (what the panel does while the user types) leaves the
    // field alone
    DDSpinEdit e;
    // Set through the line edit itself. Rewriting the text would move the cursor to the end,
    // position 4, so finding it still at 2 shows that the field was left alone.
    e.lineEdit()->setText("1234");
    e.lineEdit()->setCursorPosition(2);
    e.setText("1234");
    QCOMPARE(e.lineEdit()->cursorPosition(), 2);
  }
};

// As Q_OBJECT is used in this .cpp, the moc include has to stay below the class.
QTEST_MAIN(TestDDSpinEdit)
#include "tst_ddspinedit.moc"
