// The parameters window: every parameter in its display unit, the four option boxes and the
// hazard's noise scale. Each control is bound to its row of the control table; the Panel holds
// the shown texts and runs the handlers.
#pragma once

#include <QWidget>
#include <array>

#include "ui/correspond/Correspond.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace rdsim {

class DDSpinEdit;

class TForm4 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm4(Panel& panel, QWidget* parent = nullptr);

  [[nodiscard]] DDSpinEdit* spin(Ctl c) const { return spins_[static_cast<int>(c)]; }
  [[nodiscard]] QCheckBox* box(Box b) const { return boxes_[static_cast<int>(b)]; }
  [[nodiscard]] QLabel* caption(Ctl c) const { return captions_[static_cast<int>(c)]; }

  // What the panel tells the window.
  void show_text(Ctl c, const std::string& text);
  void show_checked(Box b, bool on);
  void show_hazard_noise(HazardNoise h);
  [[nodiscard]] QCheckBox* hazard_noise_box() const { return hazard_noise_; }
  // The choices "hazard" (described, refined) and "synaptic noise" (off, diffusion).
  void show_hazard_form(HazardForm h);
  void show_synaptic_noise(SynapticNoise s);
  [[nodiscard]] QComboBox* hazard_form_choice() const { return hazard_form_; }
  [[nodiscard]] QComboBox* synaptic_noise_choice() const { return synaptic_noise_; }
  void show_enabled(Ctl c, bool on);
  // While a network is open a population's finiteness is its own ("finite" in the Network
  // window): the field "finite N" is disabled and its tip says so.
  void show_network_open(bool open);
  // A refused text (error names the domain) or an accepted one again ("").
  void show_validity(Ctl c, const std::string& error);
  // During a run typed texts are passed on when the user ends them (DDSpinEdit::setHoldTyping).
  void hold_typing(bool hold);

 signals:
  // The user changed a parameter here (what: e.g. "I_ind", "double-click on gK").
  void edited(const QString& what);
  // What a double-click changed, for the status bar, e.g. "Double-click on gK: gAHP 0.60 -> 0.00".
  void doubleClickDone(const QString& report);

 private:
  Panel& panel_;
  std::array<DDSpinEdit*, kControlCount> spins_{};
  std::array<QLabel*, kControlCount> captions_{};
  std::array<QCheckBox*, kBoxCount> boxes_{};
  QCheckBox* hazard_noise_ = nullptr;
  QComboBox* hazard_form_ = nullptr;
  QComboBox* synaptic_noise_ = nullptr;
};

}  // namespace rdsim
