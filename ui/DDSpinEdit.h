// A real-valued spin edit: a text field holding a number, with up and down buttons and the
// arrow keys adding or subtracting an increment. It sets no limits; an empty, blank or
// unparsable text reads as 0 here (the panel refuses such a text). Typed text is passed on at
// every keystroke, or, while typing is held back (during a run), once the user presses Enter,
// leaves the field or stops typing for kTypingPauseMs.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QTimer;
class QToolButton;

namespace rdsim {

class DDSpinEdit : public QWidget {
  Q_OBJECT

 public:
  explicit DDSpinEdit(QWidget* parent = nullptr);

  [[nodiscard]] QString text() const;
  // A write from code; `changed` fires when the text differs from the one shown.
  void setText(const QString& text);
  // The shown text parsed; 0 when it is not a number.
  [[nodiscard]] double value() const;
  // Shows v in fixed point with decimals() decimals.
  void setValue(double v);

  [[nodiscard]] double increment() const { return increment_; }
  void setIncrement(double inc) { increment_ = inc; }
  [[nodiscard]] int decimals() const { return decimals_; }
  void setDecimals(int d) { decimals_ = d; }

  // `steps` presses of the up (positive) or down (negative) button. Without a step handler the
  // control shows value() ± increment(); with one, the handler is called once per press with
  // +1 or -1 and decides what the control shows.
  void stepBy(int steps);
  void setStepHandler(std::function<void(int direction)> handler) { step_handler_ = std::move(handler); }

  // A text the program refuses: the field gets a red frame and `error` as its tooltip; ""
  // gives it back its look and the control's own tooltip.
  void setError(const QString& error);
  [[nodiscard]] const QString& error() const { return error_; }

  // While held back, a typed text is passed on (`changed`) only on Enter, on leaving the field
  // or after kTypingPauseMs without a keystroke; switching it off passes on a held text at once.
  void setHoldTyping(bool hold);
  [[nodiscard]] bool holdsTyping() const { return hold_; }
  static constexpr int kTypingPauseMs = 500;

  [[nodiscard]] QLineEdit* lineEdit() const { return edit_; }
  [[nodiscard]] QToolButton* upButton() const { return up_; }
  [[nodiscard]] QToolButton* downButton() const { return down_; }

 signals:
  // Every change of the text, typed or written from code.
  void changed(const QString& text);
  void doubleClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  double increment_ = 1;
  int decimals_ = 0;
  std::function<void(int)> step_handler_;
  QString error_;
  QTimer* pause_;
  bool hold_ = false;
  bool held_ = false;  // a typed text has not been passed on yet
  void pass_on_held();
};

}  // namespace rdsim
