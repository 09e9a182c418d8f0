/*
 * Builds the parameters window from the control and box tables and keeps it in step with the Panel
 * in both directions. What the user does reaches the panel through the widgets' signals, and
 * edited is then emitted; what the panel changes comes back through the show_ methods, which write
 * the widgets. Such a write can fire the same signals, so the handlers for texts, boxes and
 * choices first compare with the panel and stop when it holds the value already. This works
 * because the panel stores a value before it tells its view.
 */
#include "ui/Unit4.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/correspond/ControlTips.h"
#include "ui/DDSpinEdit.h"

namespace rdsim {

namespace {

// The control's own hint (if it has one) first, then its meaning and unit.
QString tooltip(const char* hint, const char* meaning) {
  // Decoded as UTF-8 because the tips hold signs such as ≥ and µ.
  const QString about = QString::fromUtf8(meaning);
  return hint != nullptr ? QString::fromUtf8(hint) + QLatin1Char('\n') + about : about;
}

}  // namespace

// Keeps a reference to the panel, which must outlive the window: the handlers connected here use
// it at each signal.
TForm4::TForm4(Panel& panel, QWidget* parent) : QWidget(parent, Qt::Window), panel_(panel) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Parameters"));
  // closing this window hides it; only the main window ends the program
  setAttribute(Qt::WA_QuitOnClose, false);

  // Two spin edits top left, "Stimulation " top right, "Refractory density" bottom left,
  // "Properties of cells" bottom right.
  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("Top"));
  auto* GroupBox3 = new QGroupBox(QStringLiteral("Stimulation "), this);
  GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
  auto* GroupBox1 = new QGroupBox(QStringLiteral("Refractory density"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* GroupBox4 = new QGroupBox(QStringLiteral("Properties of cells"), this);
  GroupBox4->setObjectName(QStringLiteral("GroupBox4"));

  // Column 1 takes the spare width, so the captions keep theirs and the edits grow.
  const auto grid_of = [](QWidget* w) {
    auto* g = new QGridLayout(w);
    g->setColumnStretch(1, 1);
    return g;
  };
  // grids and owners run in parallel, both indexed by group_index. Index 2, the refractory density
  // group, is also written out as grids[2] below, so a change of order must reach those places
  // too.
  QGridLayout* grids[] = {grid_of(top), grid_of(GroupBox3), grid_of(GroupBox1), grid_of(GroupBox4)};
  QWidget* owners[] = {top, GroupBox3, GroupBox1, GroupBox4};
  const auto group_index = [](Group g) {
    switch (g) {
      case Group::Top: return 0;
      case Group::Stimulation: return 1;
      case Group::RefractoryDensity: return 2;
      case Group::Cells: return 3;
    }
    // Not reached for the four groups; it gives a value to the path after the switch.
    return 0;
  };

  for (const ControlEntry& row : control_table()) {
    const int k = static_cast<int>(row.id);
    const int g = group_index(row.group);
    QWidget* owner = owners[g];
    auto* label = new QLabel(QString::fromLatin1(row.caption), owner);
    label->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Caption"));
    if (row.red) label->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    auto* spin = new DDSpinEdit(owner);
    spin->setObjectName(QString::fromLatin1(row.name));
    spin->setIncrement(row.increment);
    spin->setDecimals(row.decimals);
    // Filled before the signals are connected, so the first text does not count as an edit.
    spin->setText(QString::fromStdString(panel_.text(row.id)));
    spin->setEnabled(panel_.enabled(row.id));
    spin->setMinimumWidth(90);
    const QString tip = tooltip(row.hint, control_tip(row.id));
    spin->setToolTip(tip);
    label->setToolTip(tip);
    label->setBuddy(spin->lineEdit());
    // Read once for both widgets: adding the caption makes the grid a row longer, and a second
    // call would put the spin edit one row lower.
    const int r = grids[g]->rowCount();
    grids[g]->addWidget(label, r, 0);
    grids[g]->addWidget(spin, r, 1);
    spins_[k] = spin;
    captions_[k] = label;

    // The handlers outlive this loop, so they capture the id and the word by value.
    const Ctl c = row.id;
    // typed or written from code: the panel ignores a text equal to the one it holds
    const QString word = QString::fromLatin1(row.word);
    connect(spin, &DDSpinEdit::changed, this, [this, c, word](const QString& text) {
      // a text the panel holds already was written from code: no edit of the user's
      const std::string typed = text.toStdString();
      if (typed == panel_.text(c)) return;
      // The panel may round the text: "12.7" in I_ind, which keeps 0 decimals, becomes "13". When
      // that is written back to the field, the comparison above stops it, and the user's one entry
      // gives one edited.
      panel_.set_text(c, typed);
      // Emitted for a refused text as well: the panel keeps and marks it, while the model stays at
      // its last accepted value.
      emit edited(word);
    });
    connect(spin, &DDSpinEdit::doubleClicked, this, [this, c, word] {
      const QString changed = QString::fromStdString(panel_.double_click(c));
      // double_click returns an empty text both for a control without an action and for an action
      // that changed nothing; the table row tells them apart. With gAHP at 0.00 already, a
      // double-click on gK reports "nothing changed".
      if (control_entry(c).dbl_click == nullptr) return;
      emit doubleClickDone(QStringLiteral("Double-click on %1: %2 (Edit › Undo takes it back)")
                               .arg(word, changed.isEmpty() ? QStringLiteral("nothing changed") : changed));
      emit edited(QStringLiteral("double-click on ") + word);
    });
    // The panel works out the new text from its own value, or from the model's if the field's text
    // is refused: dt at 0.1 stepped up by 0.05 becomes "0.1500". That text comes back as one the
    // panel holds, so edited has to be emitted here.
    spin->setStepHandler([this, c, word](int direction) {
      panel_.step(c, direction);
      emit edited(word);
    });
  }

  for (const BoxEntry& row : box_table()) {
    const int k = static_cast<int>(row.id);
    auto* box = new QCheckBox(QString::fromLatin1(row.caption), GroupBox1);
    box->setObjectName(QString::fromLatin1(row.name));
    box->setToolTip(tooltip(row.hint, box_tip(row.id)));
    box->setChecked(panel_.checked(row.id));
    grids[2]->addWidget(box, grids[2]->rowCount(), 0, 1, 2);
    boxes_[k] = box;
    const Box b = row.id;
    // a change of state from code runs the panel's click handler as a click would
    connect(box, &QCheckBox::toggled, this, [this, b, row](bool on) {
      if (panel_.checked(b) == on) return;
      // For "without F" and "without A" the panel also writes its controls from the model again,
      // min_dVdt excepted, so a refused text left in one of those fields gives way to the value in
      // force.
      panel_.set_checked(b, on);
      emit edited(QString::fromLatin1(row.caption));
    });
  }
  // The hazard's noise scale, with the threshold and noise controls.
  hazard_noise_ = new QCheckBox(QString::fromUtf8(kHazardNoiseCaption), GroupBox1);
  hazard_noise_->setObjectName(QStringLiteral("HazardNoiseBox"));
  hazard_noise_->setToolTip(QString::fromUtf8(hazard_noise_tip()));
  hazard_noise_->setChecked(panel_.hazard_noise() == HazardNoise::SqrtK);
  grids[2]->addWidget(hazard_noise_, grids[2]->rowCount(), 0, 1, 2);
  connect(hazard_noise_, &QCheckBox::toggled, this, [this](bool on) {
    const HazardNoise h = on ? HazardNoise::SqrtK : HazardNoise::K;
    if (panel_.hazard_noise() == h) return;  // shown from the panel
    panel_.set_hazard_noise(h);
    emit edited(QString::fromUtf8(kHazardNoiseCaption));
  });
  // The hazard's form and the synaptic noise of the refined hazard, as choices by their names.
  const auto add_choice = [&](const char* caption, const char* name, const char* tip,
                              std::initializer_list<const char*> items, int current) {
    auto* label = new QLabel(QString::fromUtf8(caption), GroupBox1);
    auto* choice = new QComboBox(GroupBox1);
    choice->setObjectName(QString::fromLatin1(name));
    choice->setToolTip(QString::fromUtf8(tip));
    for (const char* item : items) choice->addItem(QString::fromLatin1(item));
    // The index is the enumerator's value, so the items must be listed in the enumeration's order.
    // The callers connect their handlers afterwards, and this first choice reaches none.
    choice->setCurrentIndex(current);
    const int row = grids[2]->rowCount();
    grids[2]->addWidget(label, row, 0);
    grids[2]->addWidget(choice, row, 1);
    return choice;
  };
  hazard_form_ = add_choice(kHazardFormCaption, "HazardChoice", hazard_form_tip(),
                            {hazard_form_name(HazardForm::Described),
                             hazard_form_name(HazardForm::Refined)},
                            static_cast<int>(panel_.hazard_form()));
  connect(hazard_form_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const HazardForm h = index == 1 ? HazardForm::Refined : HazardForm::Described;
    // Qt reports -1 when no item is current; without the first test that would be taken as
    // Described.
    if (index < 0 || panel_.hazard_form() == h) return;  // shown from the panel
    panel_.set_hazard_form(h);
    emit edited(QString::fromUtf8(kHazardFormCaption));
  });
  synaptic_noise_ = add_choice(kSynapticNoiseCaption, "SynapticNoiseChoice", synaptic_noise_tip(),
                               {synaptic_noise_name(SynapticNoise::Off),
                                synaptic_noise_name(SynapticNoise::Diffusion)},
                               static_cast<int>(panel_.synaptic_noise()));
  connect(synaptic_noise_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const SynapticNoise sn = index == 1 ? SynapticNoise::Diffusion : SynapticNoise::Off;
    if (index < 0 || panel_.synaptic_noise() == sn) return;
    panel_.set_synaptic_noise(sn);
    emit edited(QString::fromUtf8(kSynapticNoiseCaption));
  });
  // The empty row after the last takes the spare height and keeps the controls together at the
  // top.
  for (QGridLayout* g : grids) g->setRowStretch(g->rowCount(), 1);

  auto* layout = new QGridLayout(this);
  layout->addWidget(top, 0, 0);
  layout->addWidget(GroupBox3, 0, 1);
  layout->addWidget(GroupBox1, 1, 0);
  layout->addWidget(GroupBox4, 1, 1);
  layout->setRowStretch(1, 1);
}

// Pass only a text the panel holds already; another one would go through the changed handler as
// the user's edit. The same goes for the four methods that follow.
void TForm4::show_text(Ctl c, const std::string& text) { spin(c)->setText(QString::fromStdString(text)); }

void TForm4::show_checked(Box b, bool on) { box(b)->setChecked(on); }

void TForm4::show_hazard_noise(HazardNoise h) { hazard_noise_->setChecked(h == HazardNoise::SqrtK); }

void TForm4::show_hazard_form(HazardForm h) { hazard_form_->setCurrentIndex(static_cast<int>(h)); }

void TForm4::show_synaptic_noise(SynapticNoise s) {
  synaptic_noise_->setCurrentIndex(static_cast<int>(s));
}

void TForm4::show_validity(Ctl c, const std::string& error) { spin(c)->setError(QString::fromStdString(error)); }

void TForm4::hold_typing(bool hold) {
  for (DDSpinEdit* s : spins_) s->setHoldTyping(hold);
}

void TForm4::show_enabled(Ctl c, bool on) {
  spin(c)->setEnabled(on);
  caption(c)->setEnabled(on);
}

void TForm4::show_network_open(bool open) {
  const Ctl c = Ctl::finite_size;
  const ControlEntry& row = control_entry(c);
  const QString tip = open ? QStringLiteral("In a network each population is finite or not by the \"finite\" column "
                                            "of the Network window (its N neurons)")
                           : tooltip(row.hint, control_tip(c));
  spin(c)->setToolTip(tip);
  caption(c)->setToolTip(tip);
  // The panel's own flag is only read, not changed, so closing the network brings back the state
  // the panel holds, enabled or not.
  spin(c)->setEnabled(!open && panel_.enabled(c));
  caption(c)->setEnabled(!open && panel_.enabled(c));
}

}  // namespace rdsim
