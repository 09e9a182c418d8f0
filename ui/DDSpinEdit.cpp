#include "ui/DDSpinEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/correspond/Correspond.h"

namespace rdsim {

DDSpinEdit::DDSpinEdit(QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      pause_(new QTimer(this)) {
  edit_->setObjectName(QStringLiteral("edit"));
  edit_->setText(QStringLiteral("0"));
  edit_->setAlignment(Qt::AlignRight);
  edit_->installEventFilter(this);
  setFocusProxy(edit_);

  const auto arrow = [](QToolButton* b, Qt::ArrowType type, const char* name) {
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    b->setFixedWidth(16);
  };
  arrow(up_, Qt::UpArrow, "up");
  arrow(down_, Qt::DownArrow, "down");

  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(up_);
  buttons->addWidget(down_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  row->addWidget(edit_, 1);
  row->addLayout(buttons);

  pause_->setSingleShot(true);
  pause_->setInterval(kTypingPauseMs);
  connect(pause_, &QTimer::timeout, this, &DDSpinEdit::pass_on_held);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // a text written from code, or typed while nothing is held back, goes on at once
    if (!hold_ || !edit_->isModified()) {
      emit changed(text);
      return;
    }
    held_ = true;
    pause_->start();
  });
  // Enter, or leaving the field
  connect(edit_, &QLineEdit::editingFinished, this, &DDSpinEdit::pass_on_held);
  connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

QString DDSpinEdit::text() const { return edit_->text(); }

void DDSpinEdit::setText(const QString& text) {
  // Leaving an equal text alone keeps the cursor where the user is typing.
  if (edit_->text() == text) return;
  // a text from code replaces what was typed and not yet passed on
  held_ = false;
  pause_->stop();
  edit_->setText(text);  // clears the modified flag
}

void DDSpinEdit::setHoldTyping(bool hold) {
  if (hold == hold_) return;
  hold_ = hold;
  if (!hold_) pass_on_held();
}

void DDSpinEdit::pass_on_held() {
  pause_->stop();
  if (!held_) return;
  held_ = false;
  emit changed(edit_->text());
}

double DDSpinEdit::value() const { return parse_control_text(edit_->text().toStdString()); }

void DDSpinEdit::setValue(double v) { setText(QString::fromStdString(format_fixed(v, decimals_))); }

void DDSpinEdit::setError(const QString& error) {
  if (error == error_) return;
  error_ = error;
  edit_->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLineEdit { border: 2px solid red; }"));
  // the field's own tooltip covers the control's while it is set
  edit_->setToolTip(error);
}

void DDSpinEdit::stepBy(int steps) {
  if (steps == 0) return;
  const int direction = steps > 0 ? 1 : -1;
  for (int k = 0; k != steps; k += direction) {
    if (step_handler_)
      step_handler_(direction);
    else
      setValue(value() + direction * increment_);
  }
}

bool DDSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::ShortcutOverride) {
      // Ctrl+Z and Ctrl+Shift+Z undo parameter changes (Edit menu), not the field's typing
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
          key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
        event->ignore();
        return true;
      }
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        stepBy(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // The field keeps its own double-click (word selection); the control reports it too.
      emit doubleClicked();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DDSpinEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  emit doubleClicked();
  event->accept();
}

}  // namespace rdsim
