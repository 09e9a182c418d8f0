// Takes PNG pictures of the three windows after a default run, of the "File" menu, of the main
// window after a run with the direct simulation and its raster strip, of a refused value, and
// of the network window and the main window with the excitatory-inhibitory example, for the
// user guide.
// Usage: ui_screenshots OUTPUT_DIR   (run under xvfb-run; scripts/screenshots does)
#include <QApplication>
#include <QCheckBox>
#include <QTableWidget>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "tests/ui/UiSupport.h"
#include "ui/DirectView.h"
#include "ui/FileMenu.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  auto d = rdsim::uitest::make_desktop();
  bool failed = false;
  d->form1()->set_error_report([&failed](const QString& report) {
    std::fprintf(stderr, "the run failed: %s\n", qPrintable(report));
    failed = true;
  });
  d->form1()->resize(900, 560);
  d->form2()->resize(860, 820);
  for (QWidget* w : {static_cast<QWidget*>(d->form1()), static_cast<QWidget*>(d->form2()),
                     static_cast<QWidget*>(d->form4())})
    if (!QTest::qWaitForWindowExposed(w)) return 1;
  rdsim::uitest::press_run(*d);
  if (failed) return 1;
  QTest::qWait(100);
  const struct {
    QWidget* window;
    const char* file;
  } shots[] = {{d->form1(), "main-window.png"}, {d->form2(), "phase-space-window.png"},
               {d->form4(), "parameters-window.png"}};
  const auto save = [&out](QWidget* w, const char* file) {
    const QString path = out.filePath(QString::fromLatin1(file));
    if (!w->grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
  };
  for (const auto& s : shots)
    if (!save(s.window, s.file)) return 1;

  // the "File" menu, opened under its title
  QMenu* file = d->file_menu().menu();
  QMenuBar* bar = d->form1()->menuBar();
  file->popup(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).bottomLeft()));
  QTest::qWait(200);
  const bool menu_saved = save(file, "file-menu.png");
  file->close();
  if (!menu_saved) return 1;

  // 2000 neurons beside the density model, with the raster strip
  d->panel().set_direct({2000, 1});
  d->direct_group()->raster_box()->setChecked(true);
  d->form1()->resize(900, 700);
  d->form1()->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  rdsim::uitest::press_run(*d);
  if (failed) return 1;
  QTest::qWait(100);
  if (!save(d->form1(), "direct-simulation.png")) return 1;
  d->panel().set_direct({});

  // a refused value: C_membr typed as 0
  rdsim::uitest::type_into(rdsim::uitest::spin(*d, "DDSpinEdit96"), QStringLiteral("0"));
  QTest::qWait(100);
  if (!save(d->form4(), "parameters-window-refused.png")) return 1;
  rdsim::uitest::type_into(rdsim::uitest::spin(*d, "DDSpinEdit96"), QStringLiteral("1"));

  // the excitatory-inhibitory example, run with its direct simulation beside it
  d->direct_group()->raster_box()->setChecked(false);
  if (!d->network().open_network(QStringLiteral(RDSIM_SOURCE_DIR "/examples/networks/ei_async.json"))) return 1;
  rdsim::NetworkWindow& net = d->network().window();
  net.resize(900, 540);
  if (!QTest::qWaitForWindowExposed(&net)) return 1;
  d->panel().set_direct({10000, 1});
  d->direct_group()->raster_box()->setChecked(true);
  rdsim::uitest::press_run(*d);
  if (failed) return 1;
  d->network().select(1);
  QTest::qWait(100);
  if (!save(&net, "network-window.png") || !save(d->form1(), "network-main-window.png")) return 1;
  net.conductances_box()->setChecked(true);
  QTest::qWait(100);
  if (!save(d->form1(), "network-conductances.png")) return 1;
  return 0;
}
