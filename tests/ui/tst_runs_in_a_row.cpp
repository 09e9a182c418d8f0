// Runs in a row in the windows: "Start from the last run's end" in the run controls, ticked at
// start. Ticked, a run starts from the profiles the last run left, the status bar says so and a
// save says that the file does not give the curve shown; unticked, every run is the run that
// rdsim-batch gives for the saved file, bit for bit. For one population and for a network.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/FileMenu.h"
#include "ui/NetworkDesk.h"
#include "ui/Unit1.h"

using namespace rdsim;
using namespace rdsim::uitest;

class TestRunsInARow : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }

  static QCheckBox* box(const Desktop& d) { return child<QCheckBox>(d.form1(), "ContinueRuns"); }
  static void clear(const Desktop& d) { QTest::mouseClick(child<QPushButton>(d.form1(), "Button1"), Qt::LeftButton); }

  QString ran_;  // what the status bar said at the end of the last run of one_run

  // The chart's rates and the profiles, exported, after "Clear" and one run.
  QByteArray one_run(Desktop& d, const QString& name) {
    clear(d);
    press_run(d);
    ran_ = status(d);
    const QString rates = path(name + QStringLiteral(".csv"));
    const QString profiles = path(name + QStringLiteral("-profiles.csv"));
    if (!d.file_menu().export_rates_csv(rates) || !d.file_menu().export_profiles_csv(profiles)) return {};
    return read_all(rates) + read_all(profiles);
  }

  // rdsim-batch's run of a saved file (of --params or --network), rates and profiles.
  QByteArray batch_run(const char* kind, const QString& file, const QString& name) {
    const QString rates = path(name + QStringLiteral(".csv"));
    const QString profiles = path(name + QStringLiteral("-profiles.csv"));
    if (run_batch({QString::fromLatin1(kind), file, QStringLiteral("--out"), rates, QStringLiteral("--profiles"),
                   profiles}) != 0)
      return {};
    return read_all(rates) + read_all(profiles);
  }

 private slots:
  void initTestCase() {
    use_private_settings();
    QVERIFY(dir_.isValid());
  }

  void ticked_at_start_and_in_the_run_controls() {
    auto d = make_desktop();
    QCheckBox* b = box(*d);
    QVERIFY(b != nullptr);
    QCOMPARE(b->text(), QStringLiteral("Start from the last run's end"));
    QVERIFY(b->isChecked());
    QVERIFY(d->panel().continue_runs());
    // a click is an edit of the parameters, undone as one
    b->click();
    QVERIFY(!d->panel().continue_runs());
    action(*d, "Undo1")->trigger();
    QVERIFY(d->panel().continue_runs());
    QVERIFY(b->isChecked());
    // a file without it ticks it again; "Reset to defaults" too
    b->click();
    QVERIFY(d->file_menu().save_parameters(path(QStringLiteral("unticked.json"))));
    QVERIFY(read_all(path(QStringLiteral("unticked.json"))).contains("\"continue_runs\": false"));
    d->file_menu().reset_to_defaults();
    QVERIFY(b->isChecked());
    QVERIFY(d->file_menu().open_parameters(path(QStringLiteral("unticked.json"))));
    QVERIFY(!b->isChecked());
    QVERIFY(!d->panel().continue_runs());
  }

  void ticked_runs_continue_and_say_so() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("40"));
    const QByteArray first = one_run(*d, QStringLiteral("first"));
    QVERIFY2(ran_.startsWith(QStringLiteral("Run finished")), qPrintable(ran_));
    QVERIFY(!ran_.contains(QStringLiteral("continued")));
    const QString file = path(QStringLiteral("ticked.json"));
    QVERIFY(d->file_menu().save_parameters(file));
    QVERIFY2(!status(*d).contains(QStringLiteral("Note")), qPrintable(status(*d)));
    QCOMPARE(first, batch_run("--params", file, QStringLiteral("batch")));

    const QByteArray second = one_run(*d, QStringLiteral("second"));
    QVERIFY2(ran_.contains(QStringLiteral("Run 2 continued from the end of run 1.")), qPrintable(ran_));
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);  // Tarn's reset gates come from where the last run's flux peaked
    press_run(*d);
    QVERIFY2(status(*d).contains(QStringLiteral("Run 3 continued from the end of run 2.")), qPrintable(status(*d)));
    // the curve shown is not what the file gives: the save says so, and the note stays
    QVERIFY(d->file_menu().save_parameters(file));
    QVERIFY2(status(*d).startsWith(QStringLiteral("Parameters saved to")), qPrintable(status(*d)));
    QVERIFY2(status(*d).contains(QStringLiteral("the chart shows run 3, which continued from the end of run 2")),
             qPrintable(status(*d)));
    QVERIFY(status(*d).contains(QStringLiteral("Start from the last run's end")));
    // after "Clear" nothing shown came from a continued run
    clear(*d);
    QVERIFY(d->file_menu().save_parameters(file));
    QVERIFY2(!status(*d).contains(QStringLiteral("Note")), qPrintable(status(*d)));
    // a file opened starts the model afresh: its first run continues nothing
    QVERIFY(d->file_menu().open_parameters(file));
    QCOMPARE(one_run(*d, QStringLiteral("reopened")), first);
    QVERIFY2(!ran_.contains(QStringLiteral("continued")), qPrintable(ran_));
  }

  void unticked_runs_are_the_saved_files_run() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("40"));
    box(*d)->click();
    QVERIFY(!d->panel().continue_runs());
    const QString file = path(QStringLiteral("afresh.json"));
    QVERIFY(d->file_menu().save_parameters(file));
    const QByteArray batch = batch_run("--params", file, QStringLiteral("afresh-batch"));
    QVERIFY(batch.count('\n') > 400);
    for (int run = 1; run <= 2; ++run) {
      QCOMPARE(one_run(*d, QStringLiteral("afresh-%1").arg(run)), batch);
      QVERIFY2(ran_.startsWith(QStringLiteral("Run finished")), qPrintable(ran_));
      QVERIFY2(!ran_.contains(QStringLiteral("continued")), qPrintable(ran_));
    }
    QVERIFY(d->file_menu().save_parameters(file));
    QVERIFY2(!status(*d).contains(QStringLiteral("Note")), qPrintable(status(*d)));
    // ticked again, the next run goes on from the end of the last
    box(*d)->click();
    QVERIFY(one_run(*d, QStringLiteral("on-again")) != batch);
    QVERIFY2(ran_.contains(QStringLiteral("Run 2 continued from the end of run 1.")), qPrintable(ran_));
  }

  void network_runs_follow_the_networks_setting() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("40"));
    action(*d, "NewNetwork1")->trigger();  // one population E: the Tarn population shown
    QVERIFY(d->network().shown());
    QVERIFY(box(*d)->isChecked());
    const QString file = path(QStringLiteral("net.json"));
    QVERIFY(d->network().save_network(file));
    const QByteArray batch = batch_run("--network", file, QStringLiteral("net-batch"));
    QVERIFY(batch.count('\n') > 400);

    QCOMPARE(one_run(*d, QStringLiteral("net-1")), batch);
    QVERIFY2(ran_.startsWith(QStringLiteral("Run finished")), qPrintable(ran_));
    QVERIFY(!ran_.contains(QStringLiteral("continued")));
    QVERIFY(one_run(*d, QStringLiteral("net-2")) != batch);
    QVERIFY2(ran_.contains(QStringLiteral("Run 2 continued from the end of run 1.")), qPrintable(ran_));
    QVERIFY(d->network().save_network(file));
    QVERIFY2(status(*d).contains(QStringLiteral("the chart shows run 2, which continued from the end of run 1")),
             qPrintable(status(*d)));

    // unticked: the network's own setting, an edit of the document, saved in its file
    box(*d)->click();
    QVERIFY(!d->network().document().continue_runs);
    QVERIFY(d->network().modified());
    QVERIFY(d->panel().continue_runs());  // the population's parameters keep theirs
    QVERIFY(d->network().save_network(file));
    QVERIFY(read_all(file).contains("\"continue_runs\": false"));
    for (int run = 1; run <= 2; ++run) {
      QCOMPARE(one_run(*d, QStringLiteral("net-afresh-%1").arg(run)), batch);
      QVERIFY2(!ran_.contains(QStringLiteral("continued")), qPrintable(ran_));
    }
    d->network().undo();
    QVERIFY(d->network().document().continue_runs);
    QVERIFY(box(*d)->isChecked());
    // closed, the box shows the single population's setting again
    box(*d)->click();
    QVERIFY(!box(*d)->isChecked());
    d->network().set_discard_question([](const QString&) { return NetworkDesk::Discard::Discard; });
    QVERIFY(d->network().close_network_asked());
    QVERIFY(box(*d)->isChecked());
  }
};

QTEST_MAIN(TestRunsInARow)
#include "tst_runs_in_a_row.moc"
