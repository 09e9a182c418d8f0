// The main window: neuron type menu, "Run", the time label, "Clear" and the time chart.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string_view>

class QAction;
class QActionGroup;
class QCustomPlot;
class QLabel;
class QMenu;
class QPushButton;

namespace rdsim {

struct Model;
class Panel;
class RunHooks;
class MainChart;

// Thrown out of a run when the main window has been closed, to end the run quietly.
struct ProgramClosing {};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  TForm1(Model& m, Panel& panel, RunHooks& hooks, QWidget* parent = nullptr);
  ~TForm1() override;

  // Ticks the menu item of this type name and unticks the others (no click handler runs);
  // any other name unticks all.
  void tick_type(std::string_view type);
  // show_time and the point of the current t in Chart4. Nothing is repainted here: during a
  // run the time label and the chart are repainted by draw().
  void plot_time_point(const Model& m);
  // Repaints the time label and Chart4 at once.
  void draw();

  [[nodiscard]] MainChart& main_chart() const { return *chart_; }
  [[nodiscard]] QAction* show_phase_space_action() const { return show_phase_space_; }
  [[nodiscard]] QAction* show_parameters_action() const { return show_parameters_; }

  // How a run that ends on an error is reported; by default a message box over this window.
  using ErrorReport = std::function<void(const QString& report)>;
  void set_error_report(ErrorReport report) { error_report_ = std::move(report); }

  // True once the window has been closed: the program is ending.
  [[nodiscard]] bool closing() const { return closing_; }

 signals:
  // A run (or a nested run) has ended, normally or on an error.
  void runEnded();

 public slots:
  void ShowButtonClick();
  void Button1Click();
  void Passive1Click();
  void Calmar1Click();
  void Destexhe1Click();
  void Chow1Click();
  void Tarn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void type_click(std::string_view type);
  void fit_time_label(int digits);

  Model& m_;
  Panel& panel_;
  RunHooks& hooks_;
  QPushButton* ShowButton;
  QLabel* Label1;
  QPushButton* Button1;
  QCustomPlot* Chart4;
  std::unique_ptr<MainChart> chart_;
  QActionGroup* types_;
  QAction* show_phase_space_;
  QAction* show_parameters_;
  ErrorReport error_report_;
  int label_digits_ = 0;  // characters of the number that the time label has room for
  bool shown_once_ = false;
  bool closing_ = false;
};

}  // namespace rdsim
