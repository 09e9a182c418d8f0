// The desktop program's command line (answered without a display) and what its windows say of
// the data files a run reads: the status bar names a working directory's table used in place of
// the shipped one, Help › About lists every data file in use.
#include <QAction>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/Unit1.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// The code stays -1 unless the program ended by itself, so a failed start, a timeout or a crash
// cannot pass for an exit status of 0.
struct Ran {
  int code = -1;
  QString out, err;
};

// rdsim itself, with no display to open windows on.
Ran run_rdsim(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes as well: a setting such as "offscreen", inherited from the test's own
  // environment, would let windows open without any display, and the test would no longer show
  // that the answer comes before them.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(RDSIM_EXE_PATH), args);
  Ran r;
  // After the kill, the second wait lets the process end before p is destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // exitCode means something only after a normal exit; a crash is reported as -1.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The catcher has to exist before the action is triggered, as it is what closes the box. Without a
// box, value(0) gives an empty string, not an access out of range.
QString about_text(const Desktop& d) {
  MessageBoxCatcher boxes;
  action(d, "About1")->trigger();
  return boxes.texts().value(0);
}

const QString kShipped = QStringLiteral(RDSIM_SOURCE_DIR "/data");

}  // namespace

class TestDataFiles : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void command_line_needs_no_display_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "rdsim " RDSIM_TEST_VERSION "\n" << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--data-dir" << "";
    QTest::newRow("short help") << QStringList{"-h"} << 0 << "--version" << "";
    QTest::newRow("help after a file") << QStringList{"some.json", "--help"} << 0 << "Usage: rdsim" << "";
  }
  void command_line_needs_no_display() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Ran r = run_rdsim(args);
    QCOMPARE(r.code, code);
    // An expected text that ends in a line break must be the whole output; any other only has to
    // occur in it.
    if (out.endsWith(QLatin1Char('\n')))
      QCOMPARE(r.out, out);
    else
      QVERIFY2(r.out.contains(out), qPrintable(r.out));
    // Compared whole in every row, so even a stray warning on the error output fails.
    QCOMPARE(r.err, err);
  }

  void status_names_the_working_directorys_table_each_run() {
    auto d = make_desktop();
    const QString table = QDir::current().absoluteFilePath(QStringLiteral("set_VTh(dVdt)_Tarn.dat"));
    const QString note = QStringLiteral("Note: data file \"%1\" of the working directory used in place of the shipped one.")
                             .arg(table);
    for (int run = 0; run < 2; ++run) {
      press_run(*d);
      QVERIFY2(status(*d).startsWith(QLatin1String("Run finished")), qPrintable(status(*d)));
      // Exactly one after the second run too: the note is given anew for each run and does not
      // pile up.
      QCOMPARE(status(*d).count(note), 1);
    }
    // a type that reads no table of the working directory has nothing to say
    action(*d, "Passive1")->trigger();
    press_run(*d);
    QVERIFY2(!status(*d).contains(QLatin1String("Note:")) || status(*d).contains(table), qPrintable(status(*d)));
  }

  void about_lists_the_data_files_in_use() {
    auto d = make_desktop();
    QVERIFY2(about_text(*d).contains(QLatin1String("No data file read yet")), qPrintable(about_text(*d)));
    press_run(*d);
    const QString text = about_text(*d);
    QVERIFY2(text.contains(QDir::current().absoluteFilePath(QStringLiteral("set_VTh(dVdt)_Tarn.dat"))), qPrintable(text));
    // The working folder holds threshold tables only, so this file comes from the shipped folder
    // and the list shows both sources side by side.
    QVERIFY2(text.contains(QDir(kShipped).absoluteFilePath(QStringLiteral("erfic.dat"))), qPrintable(text));
  }

  void data_folder_picked_outright_ignores_the_working_directory() {
    use_private_settings();
    // Built directly, since make_desktop does not pass the second argument. With it, the working
    // folder is passed over although it holds a Tarn table of its own.
    Desktop d(kShipped.toStdString(), true);
    d.show();
    press_run(d);
    QVERIFY2(!status(d).contains(QLatin1String("Note:")), qPrintable(status(d)));
    const QString text = about_text(d);
    QVERIFY2(text.contains(QDir(kShipped).absoluteFilePath(QStringLiteral("set_VTh(dVdt)_Tarn.dat"))), qPrintable(text));
    // Looks for the folder, not one file name, so no data file from there may be listed.
    QVERIFY2(!text.contains(QDir::currentPath()), qPrintable(text));
  }
};

QTEST_MAIN(TestDataFiles)
#include "tst_data_files.moc"
