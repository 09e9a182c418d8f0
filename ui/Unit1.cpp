#include "ui/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "ui/Correspond.h"
#include "ui/graph_0d.h"

namespace rdsim {

TForm1::TForm1(Model& m, Panel& panel, RunHooks& hooks, QWidget* parent)
    : QMainWindow(parent), m_(m), panel_(panel), hooks_(hooks) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1: Main"));

  // MainMenu1: "Neuron type" > "HH_type" > the five types, one ticked at a time.
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* Parameters1 = MainMenu1->addMenu(QStringLiteral("Neuron type"));
  Parameters1->setObjectName(QStringLiteral("Parameters1"));
  QMenu* HHtype2 = Parameters1->addMenu(QStringLiteral("HH_type"));
  HHtype2->setObjectName(QStringLiteral("HHtype2"));
  types_ = new QActionGroup(this);
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  using Handler = void (TForm1::*)();
  const Handler handlers[] = {&TForm1::Passive1Click, &TForm1::Calmar1Click, &TForm1::Destexhe1Click,
                              &TForm1::Chow1Click, &TForm1::Tarn1Click};
  for (std::size_t k = 0; k < kTypeNames.size(); ++k) {
    QAction* item = HHtype2->addAction(QString::fromLatin1(kTypeNames[k]));
    item->setObjectName(QString::fromLatin1(kTypeItems[k]));
    item->setCheckable(true);
    types_->addAction(item);
    // triggered, not toggled: ticking an item from code runs no handler
    connect(item, &QAction::triggered, this, handlers[k]);
  }

  // Shows the secondary windows again after they were closed or hidden.
  QMenu* windows = MainMenu1->addMenu(QStringLiteral("Windows"));
  windows->setObjectName(QStringLiteral("Windows1"));
  show_phase_space_ = windows->addAction(QStringLiteral("Phase space"));
  show_phase_space_->setObjectName(QStringLiteral("ShowPhaseSpace1"));
  show_parameters_ = windows->addAction(QStringLiteral("Parameters"));
  show_parameters_->setObjectName(QStringLiteral("ShowParameters1"));

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  auto* top = new QHBoxLayout;
  ShowButton = new QPushButton(QStringLiteral("Run"), central);
  ShowButton->setObjectName(QStringLiteral("ShowButton"));
  Label1 = new QLabel(QStringLiteral("Time"), central);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setStyleSheet(QStringLiteral("QLabel { color: #8b0000; font-weight: bold; }"));
  Label1->setAlignment(Qt::AlignCenter);
  fit_time_label(12);
  Button1 = new QPushButton(QStringLiteral("Clear"), central);
  Button1->setObjectName(QStringLiteral("Button1"));
  top->addWidget(ShowButton);
  top->addStretch(1);
  top->addWidget(Label1);
  top->addStretch(1);
  top->addWidget(Button1);
  column->addLayout(top);

  Chart4 = new QCustomPlot(central);
  Chart4->setObjectName(QStringLiteral("Chart4"));
  Chart4->setMinimumSize(400, 250);
  chart_ = std::make_unique<MainChart>(*Chart4);
  column->addWidget(Chart4, 1);
  setCentralWidget(central);

  connect(ShowButton, &QPushButton::clicked, this, &TForm1::ShowButtonClick);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

  resize(820, 520);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  error_report_ = [this](const QString& report) {
    QMessageBox::critical(this, QStringLiteral("rdsim"), report);
  };
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  load_defaults(m_);
  show_parameters(m_, panel_);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The main window ends the program, also in the middle of a run.
  closing_ = true;
  event->accept();
  QCoreApplication::quit();
}

void TForm1::tick_type(std::string_view type) {
  QAction* ticked = nullptr;
  for (QAction* item : types_->actions())
    if (item->text().toStdString() == type) ticked = item;
  if (ticked != nullptr) {
    ticked->setChecked(true);
    return;
  }
  // an exclusive group keeps its ticked item: untick with the exclusion off
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  for (QAction* item : types_->actions()) item->setChecked(false);
  types_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

void TForm1::type_click(std::string_view type) { select_neuron_type(m_, panel_, type); }

void TForm1::Passive1Click() { type_click("Passive"); }
void TForm1::Calmar1Click() { type_click("Calmar"); }
void TForm1::Destexhe1Click() { type_click("Destexhe"); }
void TForm1::Chow1Click() { type_click("Chow"); }
void TForm1::Tarn1Click() { type_click("Tarn"); }

void TForm1::ShowButtonClick() {
  QString report;
  try {
    run_simulation(m_, hooks_);
  } catch (const ModelError& e) {
    report = QString::fromStdString(e.what());
  } catch (const ProgramClosing&) {
    return;
  }
  draw();
  emit runEnded();
  if (!report.isEmpty() && error_report_) error_report_(report);
}

void TForm1::Button1Click() { chart_->clear(); }

void TForm1::fit_time_label(int digits) {
  // A label of fixed size: a new text then asks for no new layout of the window.
  QFont bold = Label1->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const QString widest = QStringLiteral("t=") + QString(digits, QLatin1Char('0')) + QStringLiteral(" ms");
  Label1->setFixedSize(metrics.horizontalAdvance(widest) + 16, metrics.height() + 8);
  label_digits_ = digits;
}

void TForm1::plot_time_point(const Model& m) {
  // the label holds the time of every step but is repainted only by draw()
  Label1->setUpdatesEnabled(false);
  show_time(*Label1, m);
  // the number grows beyond its field, never cut
  if (Label1->text().size() - 5 > label_digits_) fit_time_label(int(Label1->text().size()) - 5);
  rdsim::plot_time_point(*chart_, m);
}

void TForm1::draw() {
  Label1->setUpdatesEnabled(true);
  Label1->repaint();
  chart_->draw();
}

}  // namespace rdsim
