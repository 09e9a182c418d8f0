// The "File" menu: parameter files saved and opened through the window, recent files, defaults,
// the CSV exports (the very files rdsim-batch writes) and the charts as images.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/DirectView.h"
#include "ui/FileMenu.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// The shown state of the parameters window and the type: what a parameter file must bring back.
struct Shown {
  std::string type;
  // One text per row of control_table(), in its order. They are compared as strings, so 0.60 and
  // 0.6 count as different.
  std::vector<std::string> texts;
  // One entry per row of box_table(), so an index such as boxes[2] means the third row there.
  std::vector<bool> boxes;
  bool operator==(const Shown&) const = default;
};

// The texts and boxes are read through the panel, the type from the model. The direct settings are
// not part of it, so a test that changes them has to compare them separately.
Shown shown(const Desktop& d) {
  Shown s{d.model().HH_type, {}, {}};
  for (const ControlEntry& row : control_table()) s.texts.push_back(d.panel().text(row.id));
  for (const BoxEntry& row : box_table()) s.boxes.push_back(d.panel().checked(row.id));
  return s;
}

}  // namespace

// The tests act as a user would: they trigger menu actions by object name, let answer_with stand
// in for the dialogs, then look at the file, the model or the collected error reports. dir_ is
// common to the tests and is removed with the object, so a check that a file does not exist needs
// a name no earlier step has left there.
class TestFileMenu : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  // Every dialog answers with `answer`; records what was asked.
  static void answer_with(Desktop& d, const QString& answer, QList<FileMenu::Ask>* asked = nullptr) {
    // The answer is copied into the callback, but asked is kept as a bare pointer: the list has to
    // live as long as the desktop can open a dialog. An empty answer counts as a cancelled dialog.
    // The suggested path is ignored.
    d.file_menu().set_path_chooser([answer, asked](FileMenu::Ask what, const QString&) {
      if (asked != nullptr) asked->append(what);
      return answer;
    });
    // At 96 dpi an image is as wide as its chart in pixels, a scale of 1.
    d.file_menu().set_resolution_chooser([] { return 96; });
  }

 private slots:
  void initTestCase() {
    write_threshold_fixtures();
    QVERIFY(dir_.isValid());
  }

  void the_menu_has_its_items_in_order() {
    auto d = make_desktop();
    auto* file = child<QMenu>(d->form1(), "File1");
    QVERIFY(file);
    QCOMPARE(d->form1()->menuBar()->actions().constFirst()->menu(), file);
    QStringList texts;
    for (QAction* a : file->actions())
      if (!a->isSeparator()) texts << a->text();
    QCOMPARE(texts, QStringList({"Open parameters…", "Save parameters", "Save parameters as…", "New network",
                                 "Open network…", "Save network", "Save network as…", "Close network", "Recent files",
                                 "Reset to defaults", "Export rates as CSV…", "Export profiles as CSV…",
                                 "Export raster as CSV…", "Save chart as image", "Quit"}));
    QCOMPARE(action(*d, "OpenParameters1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(action(*d, "SaveParameters1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  }

  void save_and_open_bring_back_the_parameters_data() {
    QTest::addColumn<QString>("type");
    // One row per type name, so a type added to kTypeNames is tested without a change here,
    // provided its menu action is named type plus 1, as in Chow1.
    for (const char* t : kTypeNames) QTest::newRow(t) << t;
  }
  void save_and_open_bring_back_the_parameters() {
    QFETCH(QString, type);
    auto d = make_desktop();
    action(*d, (type + "1").toLatin1().constData())->trigger();
    // edited values, as a user leaves them
    type_into(spin(*d, "DDSpinEdit46"), "250");
    type_into(spin(*d, "DDSpinEdit96"), "1.25");
    type_into(spin(*d, "DDSpinEdit55"), "2.5");
    type_into(spin(*d, "DDSpinEdit82"), "0.125");
    QTest::mouseClick(child<QCheckBox>(d->form4(), "CheckBox9"), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(child<QCheckBox>(d->form4(), "CheckBox2"), Qt::LeftButton, {}, QPoint(8, 8));
    auto* noise = child<QCheckBox>(d->form4(), "HazardNoiseBox");
    QTest::mouseClick(noise, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(d->model().hazard_noise, HazardNoise::SqrtK);
    const Shown saved = shown(*d);
    const double C_membr = d->model().C_membr;
    // The saved state has a set and an unset box, so a load that set or cleared all boxes alike
    // could not pass for it.
    QVERIFY(saved.boxes[2] && !saved.boxes[3]);

    const QString file = path("round-trip.json");
    QList<FileMenu::Ask> asked;
    answer_with(*d, file, &asked);
    action(*d, "SaveParameters1")->trigger();  // no file yet: asks where
    QCOMPARE(asked, QList<FileMenu::Ask>{FileMenu::Ask::SaveParameters});
    QVERIFY(QFile::exists(file));
    QCOMPARE(d->file_menu().current_file(), file);

    QVERIFY(read_all(file).contains("\"hazard_noise\": \"sqrt-k\""));
    action(*d, "ResetToDefaults1")->trigger();
    // The reset must change something, or opening the file would prove nothing. The noise setting
    // is followed separately, in its box and in the model.
    QVERIFY(!(shown(*d) == saved));
    QVERIFY(!noise->isChecked());
    QCOMPARE(d->model().hazard_noise, HazardNoise::K);
    action(*d, "OpenParameters1")->trigger();
    QCOMPARE(shown(*d), saved);
    QVERIFY(noise->isChecked());
    QCOMPARE(d->model().hazard_noise, HazardNoise::SqrtK);
    QCOMPARE(d->model().C_membr, C_membr);
    // value(0) gives an empty string for an empty list, so a file that was not recorded fails the
    // comparison instead of crashing. The latest file comes first.
    QCOMPARE(d->file_menu().recent_files().value(0), file);

    // with a file, "Save parameters" writes to it without asking
    asked.clear();
    // The chooser from above is still installed, so a dialog opened by mistake would be recorded
    // in asked; the list was emptied to make that visible.
    type_into(spin(*d, "DDSpinEdit46"), "300");
    action(*d, "SaveParameters1")->trigger();
    QVERIFY(asked.isEmpty());
    QVERIFY(read_all(file).contains("\"I_ind\": 300"));
  }

  void a_refused_file_changes_nothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");
    QTest::newRow("malformed") << QByteArray("{\"format_version\": 1, \"type\": ") << "";
    QTest::newRow("unknown key") << QByteArray("{\"format_version\": 1, \"type\": \"Chow\", \"controls\": {\"tau\": 3}}")
                                 << "tau";
    QTest::newRow("out of domain")
        << QByteArray("{\"format_version\": 1, \"type\": \"Chow\", \"controls\": {\"C_membr\": 0}}") << "C_membr";
    QTest::newRow("missing file") << QByteArray() << "";
  }
  void a_refused_file_changes_nothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    auto d = make_desktop();
    // A value other than the default 500: a refused load that had reset the window, instead of
    // leaving it alone, would show up as well.
    type_into(spin(*d, "DDSpinEdit46"), "123");
    const Shown before = shown(*d);
    // Named after the data row, for example "unknown key.json", so each row has its own file. In
    // the row with empty content nothing is written, and the open fails for want of a file.
    const QString file = path(QTest::currentDataTag() + QByteArray(".json"));
    if (!content.isEmpty()) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(content);
    }
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    answer_with(*d, file);
    action(*d, "OpenParameters1")->trigger();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(QFileInfo(file).fileName()), qPrintable(reports[0]));
    if (!named.isEmpty()) QVERIFY2(reports[0].contains(named), qPrintable(reports[0]));
    QCOMPARE(shown(*d), before);
    // A refused file must become neither the current file, to which the next save would go, nor a
    // recent one.
    QVERIFY(d->file_menu().current_file().isEmpty());
    QVERIFY(!d->file_menu().recent_files().contains(file));
  }

  void recent_files_open_again() {
    auto d = make_desktop();
    action(*d, "Chow1")->trigger();
    QVERIFY(d->file_menu().save_parameters(path("chow.json")));
    action(*d, "Passive1")->trigger();
    QVERIFY(d->file_menu().save_parameters(path("passive.json")));
    auto* recent = child<QMenu>(d->form1(), "RecentFiles1");
    QVERIFY(recent->isEnabled());
    // Two and no more, although earlier tests saved files of their own: a new desktop has to begin
    // with an empty list.
    QCOMPARE(recent->actions().size(), 2);
    // The & makes the digit the entry's keyboard mnemonic; the menu shows the bare file name and
    // keeps the full path in the tooltip.
    QCOMPARE(recent->actions()[0]->text(), QString("&1 passive.json"));
    QCOMPARE(recent->actions()[1]->toolTip(), path("chow.json"));
    recent->actions()[1]->trigger();
    QCOMPARE(d->model().HH_type, std::string("Chow"));
    // Opening an entry moves it to the front rather than adding it twice: passive, chow becomes
    // chow, passive.
    QCOMPARE(d->file_menu().recent_files(), QStringList({path("chow.json"), path("passive.json")}));
  }

  void reset_to_defaults_is_the_start_up_state() {
    auto start = make_desktop();
    const Shown at_start = shown(*start);
    start.reset();
    auto d = make_desktop();
    action(*d, "Destexhe1")->trigger();
    type_into(spin(*d, "DDSpinEdit7"), "250");
    type_into(spin(*d, "DDSpinEdit82"), "0.2");
    QTest::mouseClick(child<QCheckBox>(d->form4(), "CheckBox1"), Qt::LeftButton, {}, QPoint(8, 8));
    d->panel().set_direct({500, 7});
    QVERIFY(!(shown(*d) == at_start));
    action(*d, "ResetToDefaults1")->trigger();
    QCOMPARE(shown(*d), at_start);
    // Needed beside the comparison above, which would not notice a reset that left 500 neurons and
    // seed 7 in place.
    QCOMPARE(d->panel().direct(), DirectSettings{});
    QVERIFY(action(*d, "Tarn1")->isChecked());
    QCOMPARE(d->model().n_steps, 1000);
  }

  void exports_are_the_files_of_rdsim_batch() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "30");
    type_into(spin(*d, "DDSpinEdit46"), "700");
    press_run(*d);
    QList<FileMenu::Ask> asked;
    answer_with(*d, path("window-rates.csv"), &asked);
    action(*d, "ExportRates1")->trigger();
    answer_with(*d, path("window-profiles.csv"), &asked);
    action(*d, "ExportProfiles1")->trigger();
    QCOMPARE(asked, QList<FileMenu::Ask>({FileMenu::Ask::ExportRates, FileMenu::Ask::ExportProfiles}));

    // the same run without windows, in the same working directory (the same data files)
    QCOMPARE(run_batch({"--set", "t_end=30", "--set", "I_ind=700", "--out", path("batch-rates.csv"), "--profiles",
                        path("batch-profiles.csv")}),
             0);
    const QByteArray rates = read_all(path("window-rates.csv"));
    QVERIFY(rates.startsWith("t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz\n"));
    QCOMPARE(rates.count('\n'), 301);
    QCOMPARE(rates, read_all(path("batch-rates.csv")));
    const QByteArray profiles = read_all(path("window-profiles.csv"));
    QVERIFY(profiles.startsWith(
        "i,tstar_ms,ro_Hz,Hzrd_Hz,V_mV,VT_mV,g_ph_mS_per_cm2,dVdt_mV_per_ms,nn,yK,nA,lA,nM,wAHP\n"));
    QCOMPARE(profiles, read_all(path("batch-profiles.csv")));
    // each column in the unit its name says: the potentials in mV, as the charts show them
    const Model& m = d->model();
    const QList<QByteArray> rows = profiles.split('\n');
    QCOMPARE(rows.size(), m.Nts + 3);  // header, cells 0..Nts, the empty end
    for (int i : {1, m.Nts / 2}) {
      const QList<QByteArray> cells = rows[i + 1].split(',');
      QCOMPARE(cells[0].toInt(), i);
      // QCOMPARE allows doubles a tiny relative difference, so these lines check column and unit;
      // the strict check of the digits is the byte comparison above.
      QCOMPARE(cells[2].toDouble(), m.ro[std::size_t(i)]);
      QCOMPARE(cells[4].toDouble(), m.V[std::size_t(i)] * 1000);
      QCOMPARE(cells[5].toDouble(), m.VT[std::size_t(i)] * 1000);
      QCOMPARE(cells[6].toDouble(), m.g_ph[std::size_t(i)]);
      // A separate check of the scale: a potential left in volts, say -0.065, lies outside -120 to
      // -10.
      QVERIFY(cells[4].toDouble() < -10 && cells[4].toDouble() > -120);  // mV, not V
    }
  }

  void rates_of_several_runs_follow_each_other() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "2");
    press_run(*d);
    press_run(*d);
    QVERIFY(d->file_menu().export_rates_csv(path("two-runs.csv")));
    const QList<QByteArray> lines = read_all(path("two-runs.csv")).split('\n');
    QCOMPARE(lines.size(), 1 + 40 + 1);  // header, 20 + 20 rows, the empty end
    QVERIFY(lines[1].startsWith("0.1,"));  // the shortest text of the number
    // The second run starts its own time again at 0.1 in row 21, the first after the 20 rows (2 ms
    // at 0.1 ms a step) of run one.
    QVERIFY(lines[21].startsWith("0.1,"));
    // the runs told apart by a last column, numbered as the chart's legend numbers them
    QCOMPARE(lines[0], QByteArray("t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz,run"));
    for (int k = 1; k <= 40; ++k) {
      QCOMPARE(lines[k].split(',').size(), 5);
      QVERIFY2(lines[k].endsWith(k <= 20 ? ",1" : ",2"), lines[k].constData());
    }
    // the very file rdsim-batch writes for the same two runs in a row
    QCOMPARE(run_batch({"--set", "t_end=2", "--runs", "2", "--out", path("batch-two-runs.csv")}), 0);
    QCOMPARE(read_all(path("two-runs.csv")), read_all(path("batch-two-runs.csv")));
    // "Clear" empties what is exported
    QTest::mouseClick(child<QPushButton>(d->form1(), "Button1"), Qt::LeftButton);
    QVERIFY(d->file_menu().export_rates_csv(path("cleared.csv")));
    // With no run left, the export still succeeds and writes the header alone, and the run column
    // is gone again.
    QCOMPARE(read_all(path("cleared.csv")), QByteArray("t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz\n"));
  }

  // The direct simulation's spikes, whether the raster strip is shown or not, as rdsim-batch
  // --raster writes them (neurons below its 1000, times on the dt grid); several runs on the
  // chart get a run column; without a direct simulation nothing is written.
  void raster_is_the_file_of_rdsim_batch() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "30");
    press_run(*d);
    // With a run on the chart but no direct simulation, the export ends with a message in the
    // status bar and creates no file, even though a path is at hand.
    answer_with(*d, path("none.csv"));
    action(*d, "ExportRaster1")->trigger();
    QVERIFY(!QFile::exists(path("none.csv")));
    QVERIFY2(status(*d).startsWith("No raster to export"), qPrintable(status(*d)));

    child<QPushButton>(d->form1(), "Button1")->click();  // Clear
    // 1500 neurons are simulated so that the file's limit of 1000 has something to cut off. The
    // seed is the same 7 as in the batch call below, since the spikes depend on it.
    d->panel().set_direct({1500, 7});
    press_run(*d);
    QList<FileMenu::Ask> asked;
    answer_with(*d, path("window-raster.csv"), &asked);
    action(*d, "ExportRaster1")->trigger();
    QCOMPARE(asked, QList<FileMenu::Ask>({FileMenu::Ask::ExportRaster}));
    QCOMPARE(run_batch({"--set", "t_end=30", "--direct", "1500", "--seed", "7", "--raster", path("batch-raster.csv")}), 0);
    const QByteArray raster = read_all(path("window-raster.csv"));
    QVERIFY(raster.startsWith("t_ms,neuron\n"));
    QVERIFY(raster.count('\n') > 100);
    QCOMPARE(raster, read_all(path("batch-raster.csv")));
    const double dt_ms = d->model().dt * 1000;
    int above_strip = 0;
    for (const QByteArray& line : raster.split('\n').mid(1)) {
      if (line.isEmpty()) continue;
      const QList<QByteArray> cells = line.split(',');
      QCOMPARE(cells.size(), 2);
      const double t = cells[0].toDouble();
      // A quotient of two doubles is often not an exact integer: 0.3 / 0.1 gives
      // 2.9999999999999996. So the distance to the nearest integer is tested, and 1e-9 of a step
      // is allowed.
      QVERIFY2(std::fabs(t / dt_ms - std::round(t / dt_ms)) < 1e-9, line.constData());
      QVERIFY(t > 0 && t <= 30);
      const int neuron = cells[1].toInt();
      QVERIFY(neuron >= 0 && neuron < 1000);
      above_strip += neuron >= RasterStrip::kNeurons;
    }
    QVERIFY(above_strip > 0);  // more neurons than the strip draws

    press_run(*d);  // a second run on the chart
    QVERIFY(d->file_menu().export_raster_csv(path("two-runs-raster.csv")));
    const QList<QByteArray> lines = read_all(path("two-runs-raster.csv")).split('\n');
    QCOMPARE(lines[0], QByteArray("t_ms,neuron,run"));
    QSet<QByteArray> runs;
    // value(2) is an empty text where a row has no third cell, so such a row would add another
    // member to the set and fail the comparison.
    for (const QByteArray& line : lines.mid(1))
      if (!line.isEmpty()) runs.insert(line.split(',').value(2));
    QCOMPARE(runs, QSet<QByteArray>({"1", "2"}));
    // "Clear" empties it
    child<QPushButton>(d->form1(), "Button1")->click();
    // Unlike the rates, an empty raster is not written as a bare header: the export returns false
    // and leaves no file.
    QVERIFY(!d->file_menu().export_raster_csv(path("cleared-raster.csv")));
    QVERIFY(!QFile::exists(path("cleared-raster.csv")));
  }

  void charts_are_saved_as_images_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("starts");
    // The first bytes of each format, which show that the content follows the extension and not
    // one fixed format. The escape \x89 ends before P, as P is no hexadecimal digit.
    QTest::newRow("main png") << 0 << "main.png" << QByteArray("\x89PNG");
    QTest::newRow("main pdf") << 0 << "main.pdf" << QByteArray("%PDF");
    QTest::newRow("main svg") << 0 << "main.svg" << QByteArray("<?xml");
    QTest::newRow("phase png") << 1 << "phase.png" << QByteArray("\x89PNG");
    QTest::newRow("phase pdf") << 1 << "phase.pdf" << QByteArray("%PDF");
    QTest::newRow("phase svg") << 1 << "phase.svg" << QByteArray("<?xml");
  }
  void charts_are_saved_as_images() {
    QFETCH(int, which);
    QFETCH(QString, name);
    QFETCH(QByteArray, starts);
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    const QString file = dir_.filePath(name);
    answer_with(*d, file);
    action(*d, which == 0 ? "SaveMainChart1" : "SavePhaseCharts1")->trigger();
    const QByteArray bytes = read_all(file);
    QVERIFY2(bytes.startsWith(starts), bytes.left(16).constData());
    if (name.endsWith(".svg")) QVERIFY(bytes.contains("<svg"));
    if (name.endsWith(".png")) {
      const QImage image(file);
      const QWidget* c = which == 0 ? static_cast<QWidget*>(chart(*d, "Chart4")) : chart(*d, "Chart1");
      // A saved chart is at least 300 pixels wide, even when its widget is narrower; at 96 dpi
      // nothing is scaled.
      QCOMPARE(image.width(), std::max(c->width(), 300));
      // the red of nu (main) or ro (phase space) is in the picture
      QVERIFY(count_pixels_near(image, Qt::red) > 100);
      if (which == 1) QVERIFY(image.height() > chart(*d, "Chart1")->height());
    }
  }

  void a_png_image_takes_the_resolution_asked_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("dpi");
    QTest::newRow("main 300 dpi") << 0 << 300;
    QTest::newRow("phase space 150 dpi") << 1 << 150;
    QTest::newRow("main 48 dpi") << 0 << 48;
  }
  void a_png_image_takes_the_resolution_asked() {
    QFETCH(int, which);
    QFETCH(int, dpi);
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    const QString file = path("resolution.png");
    answer_with(*d, file);
    // Must come after answer_with, which installs its own answer of 96 dpi.
    d->file_menu().set_resolution_chooser([dpi] { return dpi; });
    action(*d, which == 0 ? "SaveMainChart1" : "SavePhaseCharts1")->trigger();
    const QImage image(file);
    QVERIFY(!image.isNull());
    const QWidget* c = which == 0 ? static_cast<QWidget*>(chart(*d, "Chart4")) : chart(*d, "Chart1");
    // The width grows with dpi / 96: a chart 800 pixels wide gives 2500 at 300 dpi, 1250 at 150
    // and 400 at 48.
    QCOMPARE(image.width(), qRound(std::max(c->width(), 300) * dpi / 96.0));
    // The resolution is kept as whole dots per metre, so it comes back slightly off: 300 dpi is
    // stored as 11811, which gives 299.9994 and rounds to 300.
    QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), dpi);
    // The threshold follows the scale in integer arithmetic: 93 pixels at 300 dpi, 46 at 150, 15
    // at 48.
    QVERIFY(count_pixels_near(image, Qt::red) > 30 * dpi / 96);  // the curve, drawn at that scale
    // cancelled: nothing is written
    QFile::remove(file);
    // 0 stands for a cancelled resolution dialog. The image from above had to be removed first, or
    // the check for no file would find it.
    d->file_menu().set_resolution_chooser([] { return 0; });
    action(*d, "SaveMainChart1")->trigger();
    QVERIFY(!QFile::exists(file));
  }

  void an_image_of_unknown_format_is_refused() {
    auto d = make_desktop();
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    QVERIFY(!d->file_menu().save_chart_image(FileMenu::Chart::Main, path("chart.bmpx")));
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports[0].contains(".svg"));
    QVERIFY(!QFile::exists(path("chart.bmpx")));
    QVERIFY(!d->file_menu().export_rates_csv(path("no/such/folder/rates.csv")));
    QCOMPARE(reports.size(), 2);
    QVERIFY(reports[1].contains("no/such/folder/rates.csv"));
  }

  void a_save_that_cannot_be_written_whole_leaves_the_file_as_it_was_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png image") << "kept.png";
    QTest::newRow("svg image") << "kept.svg";
    QTest::newRow("pdf document") << "kept.pdf";
    QTest::newRow("rates csv") << "kept.csv";
    QTest::newRow("parameters") << "kept.json";
  }
  void a_save_that_cannot_be_written_whole_leaves_the_file_as_it_was() {
    QFETCH(QString, name);
    auto d = make_desktop();
    press_run(*d);
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    QTemporaryDir folder;
    const QString file = folder.filePath(name);
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("the file as it was\n");
    }
    // files may not grow past 64 bytes (a full disk, a quota)
    std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process when a file grows past the limit; ignored, it leaves the
    // write to fail with an error, which the program can handle. The old limits are read here so
    // that they can be put back.
    rlimit was{};
    ::getrlimit(RLIMIT_FSIZE, &was);
    // Just the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges could not raise it again afterwards.
    const rlimit small{64, was.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool saved = true;
    if (name.endsWith(".png") || name.endsWith(".svg") || name.endsWith(".pdf"))
      saved = d->file_menu().save_chart_image(FileMenu::Chart::Main, file);
    else if (name.endsWith(".csv"))
      saved = d->file_menu().export_rates_csv(file);
    else
      saved = d->file_menu().save_parameters(file);
    ::setrlimit(RLIMIT_FSIZE, &was);
    // The checks wait until the limit is restored: a failing QVERIFY returns from the function at
    // once, and the 64 bytes would then hold for the tests after it.
    QVERIFY(!saved);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(QFileInfo(file).absoluteFilePath()), qPrintable(reports[0]));
    QCOMPARE(read_all(file), QByteArray("the file as it was\n"));
    // Hidden files are listed as well, so a temporary file left beside the target would be found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
  }

  void a_cancelled_dialog_does_nothing() {
    auto d = make_desktop();
    answer_with(*d, QString());
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    const Shown before = shown(*d);
    for (const char* name : {"OpenParameters1", "SaveParametersAs1", "ExportRates1", "SaveMainChart1"})
      action(*d, name)->trigger();
    QCOMPARE(shown(*d), before);
    QVERIFY(reports.isEmpty());
    QVERIFY(d->file_menu().current_file().isEmpty());
  }

  void a_failed_write_leaves_no_folder_to_start_in() {
    auto d = make_desktop();
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    answer_with(*d, path("good.csv"));
    action(*d, "ExportRates1")->trigger();
    QCOMPARE(d->file_menu().start_folder(), dir_.path());
    for (const char* bad : {"/proc/x.csv", "/sys/x.csv", "/dev/null/x.csv"}) {
      answer_with(*d, QString::fromLatin1(bad));
      action(*d, "ExportRates1")->trigger();
      QCOMPARE(d->file_menu().start_folder(), dir_.path());
    }
    QCOMPARE(reports.size(), 3);
    // a kernel's folder kept by an earlier version is never where a dialog starts
    for (const char* kept : {"/proc", "/proc/self", "/sys/kernel", "/dev"}) {
      // Written straight into the settings, as if an earlier session had kept it. The chooser then
      // returns an empty path, so the dialog's suggestion is caught and nothing is opened.
      QSettings().setValue(QStringLiteral("files/folder"), QString::fromLatin1(kept));
      QString suggested;
      d->file_menu().set_path_chooser([&](FileMenu::Ask, const QString& s) {
        suggested = s;
        return QString();
      });
      action(*d, "OpenParameters1")->trigger();
      for (const char* root : {"/proc", "/sys", "/dev"})
        QVERIFY2(!suggested.startsWith(QLatin1String(root)), qPrintable(suggested));
    }
  }

  void errors_give_the_reason_and_the_full_path_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own texts for ENOENT and ENOTDIR.
    QTest::newRow("missing folder") << "no/such/folder/rates.csv" << "No such file or directory";
    QTest::newRow("a file as folder") << "plain-file/rates.csv" << "Not a directory";
  }
  void errors_give_the_reason_and_the_full_path() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString here = QDir::currentPath();
    // The current folder is moved so that the relative name is resolved inside dir_; the report
    // must show the resolved full path, not the name as given.
    QVERIFY(QDir::setCurrent(dir_.path()));
    struct Back {
      QString to;
      // Runs also when a failing check returns early, so later tests find the working folder,
      // where relative data paths start, unchanged.
      ~Back() { QDir::setCurrent(to); }
    } back{here};
    {
      // A regular file under the name that the second row uses as a folder, which makes the system
      // answer "Not a directory".
      QFile plain(path("plain-file"));
      QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    auto d = make_desktop();
    QStringList reports;
    d->form1()->set_error_report([&](const QString& r) { reports << r; });
    const QString full = QDir(dir_.path()).filePath(file);
    QVERIFY(!d->file_menu().export_rates_csv(file));
    QVERIFY(!d->file_menu().export_profiles_csv(file));
    QVERIFY(!d->file_menu().save_parameters(file));
    QVERIFY(!d->file_menu().open_parameters(file));
    QCOMPARE(reports.size(), 4);
    for (const QString& r : reports) {
      QVERIFY2(r.contains(full), qPrintable(r));
      QVERIFY2(r.contains(reason), qPrintable(r));
    }
  }

  void file_shortcuts_act_from_every_window_data() {
    QTest::addColumn<int>("window");  // 2: phase space, 4: parameters (typing into I_ind)
    QTest::newRow("phase space") << 2;
    QTest::newRow("parameters") << 4;
  }
  void file_shortcuts_act_from_every_window() {
    QFETCH(int, window);
    auto d = make_desktop();
    QList<FileMenu::Ask> asked;
    answer_with(*d, QString(), &asked);
    QWidget* target = window == 2 ? static_cast<QWidget*>(d->form2()) : spin(*d, "DDSpinEdit46")->lineEdit();
    target->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(target->window()));
    target->setFocus();
    const QString I_ind = spin(*d, "DDSpinEdit46")->text();
    // Each dialog is cancelled by the empty answer, so no file becomes current, and Ctrl+S asks
    // for a path just as Ctrl+Shift+S does.
    QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);  // no file yet: asks where
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(asked, QList<FileMenu::Ask>({FileMenu::Ask::OpenParameters, FileMenu::Ask::SaveParameters,
                                          FileMenu::Ask::SaveParameters}));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text(), I_ind);
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(d->form1()->closing());
  }

  void titles_say_what_each_window_is_with_the_file() {
    auto d = make_desktop();
    QCOMPARE(d->form1()->windowTitle(), QString("rdsim — rates"));
    QVERIFY(d->file_menu().save_parameters(path("titled.json")));
    QCOMPARE(d->form1()->windowTitle(), QString("rdsim — rates — titled.json"));
    QCOMPARE(d->form2()->windowTitle(), QString("Phase space — titled.json"));
    QCOMPARE(d->form4()->windowTitle(), QString("Parameters — titled.json"));
    // A reset lets go of the file, so the title loses its name; opening the file brings it back.
    action(*d, "ResetToDefaults1")->trigger();
    QCOMPARE(d->form4()->windowTitle(), QString("Parameters"));
    QVERIFY(d->file_menu().open_parameters(path("titled.json")));
    QCOMPARE(d->form2()->windowTitle(), QString("Phase space — titled.json"));
    // QMenu shows no tooltips for its actions unless told to, and the full paths of the recent
    // files are there.
    QVERIFY(child<QMenu>(d->form1(), "RecentFiles1")->toolTipsVisible());
  }

  void quit_closes_the_program() {
    auto d = make_desktop();
    action(*d, "Quit1")->trigger();
    // closing() is the sign to look at, since the test's own process goes on.
    QVERIFY(d->form1()->closing());
  }
};

QTEST_MAIN(TestFileMenu)
#include "tst_file_menu.moc"
