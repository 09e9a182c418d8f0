// Networks in the windows: built in the network window, run with Run and Stop, the parameters and
// phase-space windows following the population selected, saved and opened again; the numbers and
// the file are those of rdsim-batch --network.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/FileMenu.h"
#include "ui/NetworkChart.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// E (Passive, driven by an input) and I (Passive) coupled both ways, built in the windows as a
// user would: the network window's buttons and cells, the parameters window's controls.
void build_ei(Desktop& d) {
  child<QAction>(d.form1(), "NewNetwork1")->trigger();
  NetworkWindow& w = d.network().window();
  QVERIFY(d.network().shown());
  type_into(spin(d, "DDSpinEdit7"), QStringLiteral("30"));  // t_end, ms
  w.edit_population(0, NetworkWindow::PopType, QStringLiteral("Passive"));
  type_into(spin(d, "DDSpinEdit46"), QStringLiteral("150"));  // E's I_ind
  QVERIFY(w.add_population());
  w.edit_population(1, NetworkWindow::PopName, QStringLiteral("I"));
  w.edit_population(1, NetworkWindow::PopType, QStringLiteral("Passive"));
  w.edit_population(1, NetworkWindow::PopN, QStringLiteral("2500"));
  QVERIFY(w.add_projection());  // I -> I
  w.edit_link(0, NetworkWindow::LinkName, QStringLiteral("E->I"));
  w.edit_link(0, NetworkWindow::LinkPre, QStringLiteral("E"));
  w.edit_link(0, NetworkWindow::LinkK, QStringLiteral("200"));
  QVERIFY(w.add_projection());
  w.edit_link(1, NetworkWindow::LinkName, QStringLiteral("I->E"));
  w.edit_link(1, NetworkWindow::LinkPost, QStringLiteral("E"));
  w.edit_link(1, NetworkWindow::LinkReceptor, QStringLiteral("GABA_A"));
  w.edit_link(1, NetworkWindow::LinkE, QStringLiteral("-80"));
  w.edit_link(1, NetworkWindow::LinkTau, QStringLiteral("10"));
  w.edit_link(1, NetworkWindow::LinkDelay, QStringLiteral("2"));
  QVERIFY(w.add_input());
  w.edit_link(2, NetworkWindow::LinkPost, QStringLiteral("E"));
  w.edit_link(2, NetworkWindow::LinkRate, QStringLiteral("8"));
  w.edit_link(2, NetworkWindow::LinkK, QStringLiteral("400"));
}

}  // namespace

class TestNetwork : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  // The network run in the windows equals rdsim-batch --network on the file the window saved,
  // column for column and bit for bit (printed with 17 digits), with and without the direct
  // simulation; the file equals what rdsim-batch --save-network writes for it.
  void run_equals_batch_data() {
    QTest::addColumn<int>("M");
    QTest::addColumn<int>("coupling");
    QTest::addColumn<bool>("finite");  // E ticked "finite": the density model of its N neurons
    // E->I switched to connection by probability, and I->I added by probability without autapses
    QTest::addColumn<bool>("by_probability");
    QTest::newRow("density only") << 0 << 0 << false << false;
    QTest::newRow("direct, mean-field") << 400 << 0 << false << false;
    QTest::newRow("direct, sparse") << 2000 << 1 << false << false;
    QTest::newRow("E finite") << 0 << 0 << true << false;
    QTest::newRow("direct, sparse, by probability") << 2000 << 1 << false << true;
    QTest::newRow("density, by probability") << 0 << 0 << false << true;
  }
  void run_equals_batch() {
    QFETCH(int, M);
    QFETCH(int, coupling);
    QFETCH(bool, finite);
    QFETCH(bool, by_probability);
    auto d = make_desktop();
    build_ei(*d);
    d->panel().set_direct({M, 7});
    if (finite) {
      auto* table = child<QTableWidget>(&d->network().window(), "PopulationTable");
      table->item(0, NetworkWindow::PopFinite)->setCheckState(Qt::Checked);
      QVERIFY(d->network().document().net.populations[0].finite_size);
      QVERIFY(!d->network().document().net.populations[1].finite_size);
    }
    if (by_probability) {
      NetworkWindow& w = d->network().window();
      w.edit_link(0, NetworkWindow::LinkConnectivity, QStringLiteral("probability"));
      w.edit_link(0, NetworkWindow::LinkK, QStringLiteral("0.05"));
      w.select_population(1);
      QVERIFY(w.add_projection());  // I -> I, row 2
      w.edit_link(2, NetworkWindow::LinkName, QStringLiteral("I->I"));
      w.edit_link(2, NetworkWindow::LinkConnectivity, QStringLiteral("probability"));
      w.edit_link(2, NetworkWindow::LinkK, QStringLiteral("0.1"));
      w.links()->item(2, NetworkWindow::LinkAutapses)->setCheckState(Qt::Unchecked);
      const net::Network& net = d->network().document().net;
      QCOMPARE(net.projections[0].connectivity, net::Connectivity::Probability);
      QCOMPARE(net.projections[0].p, 0.05);
      QCOMPARE(net.projections[2].p, 0.1);
      QVERIFY(!net.projections[2].autapses);
      QCOMPARE(net.projections[2].syn.K, 0.1 * 2499);  // the mean over the other neurons of I
    }
    child<QComboBox>(d->form4(), "CouplingBox")->setCurrentIndex(coupling);
    QCOMPARE(d->network().document().net.populations.size(), std::size_t{2});
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    QVERIFY(d->network().save_network(QStringLiteral("net.json")));
    QVERIFY(d->file_menu().export_rates_csv(QStringLiteral("window.csv")));
    QVERIFY(d->file_menu().export_profiles_csv(QStringLiteral("window-profiles.csv")));
    QCOMPARE(run_batch({QStringLiteral("--network"), QStringLiteral("net.json"), QStringLiteral("--out"),
                        QStringLiteral("batch.csv"), QStringLiteral("--profiles"), QStringLiteral("batch-profiles.csv"),
                        QStringLiteral("--save-network"), QStringLiteral("again.json")}),
             0);
    const QByteArray window = read_all(QStringLiteral("window.csv"));
    QVERIFY(window.count('\n') > 100);
    QVERIFY(window.startsWith("t_ms,nu_E_Hz,V_Nts_E_mV,nu_I_Hz"));
    QCOMPARE(window, read_all(QStringLiteral("batch.csv")));
    QCOMPARE(read_all(QStringLiteral("window-profiles.csv")), read_all(QStringLiteral("batch-profiles.csv")));
    QCOMPARE(read_all(QStringLiteral("net.json")), read_all(QStringLiteral("again.json")));
    QCOMPARE(read_all(QStringLiteral("net.json")).contains("\"finite_size\": true"), finite);
    QCOMPARE(read_all(QStringLiteral("net.json")).contains("\"connectivity\": \"probability\""), by_probability);
    QCOMPARE(read_all(QStringLiteral("net.json")).contains("\"autapses\": false"), by_probability);
    // the raster of the direct simulation as rdsim-batch --raster writes it; none without one
    QFile::remove(QStringLiteral("window-raster.csv"));  // of an earlier case
    const bool exported = d->file_menu().export_raster_csv(QStringLiteral("window-raster.csv"));
    QCOMPARE(exported, M > 0);
    if (M > 0) {
      QCOMPARE(run_batch({QStringLiteral("--network"), QStringLiteral("net.json"), QStringLiteral("--raster"),
                          QStringLiteral("batch-raster.csv")}),
               0);
      const QByteArray raster = read_all(QStringLiteral("window-raster.csv"));
      QVERIFY(raster.startsWith("t_ms,population,neuron\n"));
      QVERIFY(raster.contains(",E,") && raster.contains(",I,"));
      QCOMPARE(raster, read_all(QStringLiteral("batch-raster.csv")));
    } else {
      QVERIFY2(status(*d).startsWith(QStringLiteral("No raster to export")), qPrintable(status(*d)));
      QVERIFY(!QFile::exists(QStringLiteral("window-raster.csv")));
    }
    // the chart holds a series per population (and per direct population), every step
    NetworkChart& chart = d->network().chart();
    for (const char* name : {"nu_E", "nu_I"}) QCOMPARE(chart.series(QString::fromLatin1(name))->dataCount(), 300);
    QCOMPARE(chart.series(QStringLiteral("nu_direct_E")) != nullptr, M > 0);
    QVERIFY(chart.chart().isVisible());
    QVERIFY(!d->form1()->main_chart().chart().isVisible());
  }

  // A refused cell keeps the network's last accepted value, framed red with the reason; a valid
  // text afterwards is taken and clears the frame.
  void refused_edits_data() {
    QTest::addColumn<bool>("pops");  // the populations table, else the links table
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("valid");
    QTest::newRow("N below 1") << true << 1 << int(NetworkWindow::PopN) << "0" << "from 1" << "300";
    QTest::newRow("N rounds to 0") << true << 1 << int(NetworkWindow::PopN) << "0.4"
                                   << "N keeps 0 decimals: 0.4 \u2192 0, and N must be from 1" << "3";
    QTest::newRow("N above 10^6") << true << 1 << int(NetworkWindow::PopN) << "1000000.6" << "to 1000000" << "3";
    QTest::newRow("name taken") << true << 1 << int(NetworkWindow::PopName) << "E" << "taken" << "J";
    QTest::newRow("name with a dot") << true << 1 << int(NetworkWindow::PopName) << "I.x" << "'.'" << "J";
    QTest::newRow("unknown type") << true << 0 << int(NetworkWindow::PopType) << "Hodgkin" << "Passive" << "Chow";
    QTest::newRow("K negative") << false << 0 << int(NetworkWindow::LinkK) << "-1" << ">= 0" << "50";
    QTest::newRow("g not a number") << false << 0 << int(NetworkWindow::LinkG) << "abc" << ">= 0" << "0.25";
    QTest::newRow("tau zero") << false << 1 << int(NetworkWindow::LinkTau) << "0" << "> 0" << "12";
    QTest::newRow("delay negative") << false << 1 << int(NetworkWindow::LinkDelay) << "-0.5" << ">= 0" << "0";
    QTest::newRow("E infinite") << false << 1 << int(NetworkWindow::LinkE) << "inf" << "finite" << "-75";
    QTest::newRow("unknown receptor") << false << 0 << int(NetworkWindow::LinkReceptor) << "GLU" << "AMPA" << "NMDA";
    QTest::newRow("unknown pre") << false << 0 << int(NetworkWindow::LinkPre) << "X" << "population" << "I";
    QTest::newRow("rate negative") << false << 2 << int(NetworkWindow::LinkRate) << "-3" << ">= 0" << "20";
  }
  void refused_edits() {
    QFETCH(bool, pops);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QFETCH(QString, valid);
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    const std::string before = network_to_json(d->network().document());
    QTableWidget* table = pops ? w.populations() : w.links();
    if (pops)
      w.edit_population(row, column, text);
    else
      w.edit_link(row, column, text);
    QVERIFY(table->item(row, column)->data(NetworkWindow::kRefusedRole).toBool());
    QVERIFY2(table->item(row, column)->toolTip().contains(reason), qPrintable(table->item(row, column)->toolTip()));
    QCOMPARE(network_to_json(d->network().document()), before);
    if (pops)
      w.edit_population(row, column, valid);
    else
      w.edit_link(row, column, valid);
    QVERIFY(!table->item(row, column)->data(NetworkWindow::kRefusedRole).toBool());
    QVERIFY(network_to_json(d->network().document()) != before);
  }

  // While a cell (or a field of the population shown) holds a refused text, Run is refused with
  // the population, projection or input and the field named, and the last run's chart and
  // results stay; corrected, the run takes the value the cell shows.
  void run_refused_while_a_cell_is_refused_data() {
    QTest::addColumn<bool>("pops");  // the populations table, else the links table; -1: a field
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("valid");
    QTest::newRow("N not a number") << true << 1 << int(NetworkWindow::PopN) << "abc"
                                    << "Run refused: population I: N: \"abc\" is not a number" << "300";
    QTest::newRow("name taken") << true << 1 << int(NetworkWindow::PopName) << "E"
                                << "Run refused: population I: \"E\" is taken" << "J";
    QTest::newRow("g with a decimal comma")
        << false << 0 << int(NetworkWindow::LinkG) << "1,5"
        << "Run refused: projection E->I: g nS: \"1,5\" is not a number: use a point as the decimal separator" << "1.5";
    QTest::newRow("delay negative") << false << 1 << int(NetworkWindow::LinkDelay) << "-5"
                                    << "Run refused: projection I->E: delay ms must be >= 0" << "0.5";
    QTest::newRow("input rate") << false << 2 << int(NetworkWindow::LinkRate) << "fast"
                                << "Run refused: input input1: rate Hz: \"fast\" is not a number (it must be >= 0)"
                                << "12.25";
    QTest::newRow("field of the population shown") << true << -1 << 0 << "0"
                                                   << "Run refused: population I: C_membr must be > 0" << "0.9";
  }
  void run_refused_while_a_cell_is_refused() {
    QFETCH(bool, pops);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, says);
    QFETCH(QString, valid);
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    const std::string ran = network_to_json(d->network().last_run());
    QVERIFY(d->file_menu().export_rates_csv(QStringLiteral("before.csv")));
    QTableWidget* table = pops ? w.populations() : w.links();
    const auto type = [&](const QString& t) {
      if (row < 0)
        type_into(spin(*d, "DDSpinEdit96"), t);  // C_membr
      else if (pops)
        w.edit_population(row, column, t);
      else
        w.edit_link(row, column, t);
    };
    type(text);
    if (row >= 0) {
      QTableWidgetItem* cell = table->item(row, column);
      QVERIFY(cell->data(NetworkWindow::kRefusedRole).toBool());
      QCOMPARE(cell->foreground().color(), QColor(Qt::red));
    }
    press_run(*d);
    QVERIFY2(status(*d).startsWith(says), qPrintable(status(*d)));
    QVERIFY2(status(*d).contains(row < 0 ? QStringLiteral("the field does not show") : QStringLiteral("the cell does not show")),
             qPrintable(status(*d)));
    // the last run stays as it was: its network, chart and rows
    QCOMPARE(network_to_json(d->network().last_run()), ran);
    QCOMPARE(d->network().chart().series(QStringLiteral("nu_E"))->dataCount(), 300);
    QVERIFY(d->file_menu().export_rates_csv(QStringLiteral("after.csv")));
    QCOMPARE(read_all(QStringLiteral("after.csv")), read_all(QStringLiteral("before.csv")));
    // corrected, the cell's mark and its own tip come back, and the run takes what it shows
    const QString tip = row >= 0 ? table->item(row, column)->data(NetworkWindow::kTipRole).toString() : QString();
    type(valid);
    if (row >= 0) {
      QTableWidgetItem* cell = table->item(row, column);
      QVERIFY(!cell->data(NetworkWindow::kRefusedRole).toBool());
      QCOMPARE(cell->toolTip(), tip);
      QVERIFY(!cell->data(Qt::ForegroundRole).isValid());
    }
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    QCOMPARE(network_to_json(d->network().last_run()), network_to_json(d->network().document()));
    QVERIFY(network_to_json(d->network().last_run()) != ran);
    w.refill();
    if (row >= 0) QCOMPARE(table->item(row, column)->text(), valid);
  }

  // N keeps no decimals: a value typed with some is taken rounded, as in a field of the
  // parameters window: the cell shows the value taken and the status bar says what rounding did.
  void count_with_decimals_is_rounded_aloud_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("N");
    QTest::newRow("down") << "2500.4" << "2500" << 2500;
    QTest::newRow("up") << "2.6" << "3" << 3;
    QTest::newRow("to the top") << "1000000.4" << "1000000" << 1000000;
    QTest::newRow("with an exponent") << "1.2505e2" << "125" << 125;
  }
  void count_with_decimals_is_rounded_aloud() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, N);
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    w.edit_population(1, NetworkWindow::PopN, typed);
    QTableWidgetItem* cell = w.populations()->item(1, NetworkWindow::PopN);
    QVERIFY(!cell->data(NetworkWindow::kRefusedRole).toBool());
    QCOMPARE(cell->text(), shown);
    QCOMPARE(d->network().document().net.populations[1].N, N);
    QCOMPARE(status(*d), QStringLiteral("population I: N keeps 0 decimals: %1 \u2192 %2").arg(typed, shown));
    // a whole number is taken as typed, without a word
    d->form1()->show_status(QString());
    w.edit_population(1, NetworkWindow::PopN, QStringLiteral("400"));
    QCOMPARE(d->network().document().net.populations[1].N, 400);
    QVERIFY2(!status(*d).contains(QStringLiteral("keeps")), qPrintable(status(*d)));
  }

  // A delay runs as whole steps of dt: typed off that grid it is taken rounded, the cell shows
  // the value taken and the status bar says so; a delay a later dt puts off the grid, or a file's,
  // is said when the file is opened and at the end of every run, as that run took it.
  void delay_off_the_step_grid_is_said() {
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    w.edit_link(1, NetworkWindow::LinkDelay, QStringLiteral("1.03"));
    QTableWidgetItem* cell = w.links()->item(1, NetworkWindow::LinkDelay);
    QVERIFY(!cell->data(NetworkWindow::kRefusedRole).toBool());
    QCOMPARE(cell->text(), QStringLiteral("1"));
    QCOMPARE(d->network().document().net.projections[1].delay_ms, 1.0);
    QCOMPARE(status(*d), QStringLiteral("projection I->E: delay keeps whole steps of dt (0.1 ms): 1.03 \u2192 1 ms"));
    // on the grid: taken as typed, without a word
    d->form1()->show_status(QString());
    w.edit_link(1, NetworkWindow::LinkDelay, QStringLiteral("1.5"));
    QCOMPARE(d->network().document().net.projections[1].delay_ms, 1.5);
    QVERIFY2(!status(*d).contains(QStringLiteral("keeps")), qPrintable(status(*d)));
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    QVERIFY2(!status(*d).contains(QStringLiteral("keeps")), qPrintable(status(*d)));
    // dt changed afterwards: 1.5 ms is 7.5 steps of 0.2 ms, the run takes 8
    type_into(spin(*d, "DDSpinEdit43"), QStringLiteral("0.2"));
    QCOMPARE(d->network().document().net.dt, 0.0002);
    const QString note = QStringLiteral("projection I->E: delay keeps whole steps of dt (0.2 ms): 1.5 \u2192 1.6 ms");
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run finished")), qPrintable(status(*d)));
    QVERIFY2(status(*d).contains(note), qPrintable(status(*d)));
    QCOMPARE(cell->text(), QStringLiteral("1.5"));  // the network keeps what was typed
    // the file keeps it too, and says so when opened
    QVERIFY(d->network().save_network(QStringLiteral("delay.json")));
    QVERIFY(read_all(QStringLiteral("delay.json")).contains("\"delay_ms\": 1.5"));
    d->network().close_network();
    QVERIFY(d->open_file(QStringLiteral("delay.json")));
    QVERIFY2(status(*d).startsWith(QStringLiteral("Network loaded from")), qPrintable(status(*d)));
    QVERIFY2(status(*d).contains(note), qPrintable(status(*d)));
  }

  // A network file whose values a field or the step grid rounds is opened with the status bar
  // saying what each was taken as, as rdsim-batch warns.
  void an_opened_file_says_what_it_rounds() {
    auto d = make_desktop();
    QFile file(QStringLiteral("rounds.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 5,
      "populations": {"E": {"type": "Passive", "controls": {"I_ind": 300.6}}},
      "projections": {"EE": {"pre": "E", "post": "E", "receptor": "AMPA", "K": 10, "g_nS": 1, "delay_ms": 1.03}}})");
    file.close();
    QVERIFY(d->open_file(QStringLiteral("rounds.json")));
    QVERIFY2(status(*d).contains(QStringLiteral("population E: I_ind keeps 0 decimals: 300.6 \u2192 301; "
                                                "projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 \u2192 1 ms")),
             qPrintable(status(*d)));
  }

  // A number cell shows all the digits of the value it holds: after the tables are filled again
  // (undo, a population added) the text is still the value that runs.
  void cells_show_every_digit() {
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    w.edit_link(0, NetworkWindow::LinkG, QStringLiteral("0.12345678901234"));
    w.edit_link(2, NetworkWindow::LinkRate, QStringLiteral("1234567.891"));
    QVERIFY(w.add_population());  // fills the tables again
    QCOMPARE(w.links()->item(0, NetworkWindow::LinkG)->text(), QStringLiteral("0.12345678901234"));
    QCOMPARE(w.links()->item(2, NetworkWindow::LinkRate)->text(), QStringLiteral("1234567.891"));
    QCOMPARE(d->network().document().net.projections[0].syn.g_nS, 0.12345678901234);
  }

  // A projection switched to connection by probability shows p in its K cell, takes a p as a
  // network file does (refusing what the file refuses, with p named), keeps its mean in-degree
  // across the switch either way, and offers the autapses box only onto its own population.
  void connectivity_cells() {
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    QTableWidget* links = w.links();
    const net::Network& net = d->network().document().net;
    const net::Projection& p = net.projections[0];  // E->I, K 200
    const int n_e = net.populations[0].N;
    QCOMPARE(links->item(0, NetworkWindow::LinkConnectivity)->text(), QStringLiteral("in-degree"));
    QCOMPARE(links->item(0, NetworkWindow::LinkK)->text(), QStringLiteral("200"));
    w.edit_link(0, NetworkWindow::LinkConnectivity, QStringLiteral("probability"));
    QCOMPARE(p.connectivity, net::Connectivity::Probability);
    QCOMPARE(p.p, 200.0 / n_e);
    QCOMPARE(p.syn.K, 200.0);
    QCOMPARE(links->item(0, NetworkWindow::LinkK)->text(), QString::number(200.0 / n_e, 'g', 10));
    QVERIFY(links->item(0, NetworkWindow::LinkK)->toolTip().contains(QStringLiteral("probability")));
    w.edit_link(0, NetworkWindow::LinkK, QStringLiteral("0.0314"));
    QCOMPARE(p.p, 0.0314);
    QCOMPARE(p.syn.K, 0.0314 * n_e);
    QVERIFY(network_to_json(d->network().document()).find("\"p\": 0.0314") != std::string::npos);
    w.edit_link(0, NetworkWindow::LinkConnectivity, QStringLiteral("in-degree"));
    QCOMPARE(p.connectivity, net::Connectivity::InDegree);
    QCOMPARE(p.syn.K, std::round(0.0314 * n_e));
    QCOMPARE(links->item(0, NetworkWindow::LinkK)->text(), QString::number(std::round(0.0314 * n_e)));
    QVERIFY(network_to_json(d->network().document()).find("\"p\"") == std::string::npos);
    // autapses: only a projection of a population onto itself has them to allow
    const auto checkable = [&](int row) {
      return (links->item(row, NetworkWindow::LinkAutapses)->flags() & Qt::ItemIsUserCheckable) != 0;
    };
    QVERIFY(!checkable(0));
    w.edit_link(0, NetworkWindow::LinkPost, QStringLiteral("E"));  // E->E
    QVERIFY(checkable(0));
    QCOMPARE(links->item(0, NetworkWindow::LinkAutapses)->checkState(), Qt::Checked);
    w.edit_link(0, NetworkWindow::LinkConnectivity, QStringLiteral("probability"));
    links->item(0, NetworkWindow::LinkAutapses)->setCheckState(Qt::Unchecked);
    QVERIFY(!p.autapses);
    QCOMPARE(p.syn.K, p.p * (n_e - 1));
    w.edit_link(0, NetworkWindow::LinkPost, QStringLiteral("I"));
    QVERIFY(!checkable(0));
    // an input has no connectivity to choose
    const int input = static_cast<int>(net.projections.size());
    QVERIFY((links->item(input, NetworkWindow::LinkConnectivity)->flags() & Qt::ItemIsEditable) == 0);
    QVERIFY(!checkable(input));
  }

  void connectivity_refusals_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("p above 1") << int(NetworkWindow::LinkK) << "1.5" << "p must be a probability, 0 to 1";
    QTest::newRow("p negative") << int(NetworkWindow::LinkK) << "-0.1" << "p must be a probability, 0 to 1";
    QTest::newRow("p not a number") << int(NetworkWindow::LinkK) << "abc" << "p: \"abc\" is not a number";
    QTest::newRow("p not finite") << int(NetworkWindow::LinkK) << "nan" << "p: \"nan\" is not a number";
    QTest::newRow("p with a decimal comma") << int(NetworkWindow::LinkK) << "0,5" << "use a point";
    QTest::newRow("unknown connectivity") << int(NetworkWindow::LinkConnectivity) << "random" << "\"in-degree\" or \"probability\"";
  }
  // Refused as a network file refuses them: the network keeps its last p, the cell is framed
  // red with the reason, and a valid text afterwards is taken.
  void connectivity_refusals() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    w.edit_link(0, NetworkWindow::LinkConnectivity, QStringLiteral("probability"));
    w.edit_link(0, NetworkWindow::LinkK, QStringLiteral("0.02"));
    const std::string before = network_to_json(d->network().document());
    w.edit_link(0, column, text);
    QTableWidgetItem* cell = w.links()->item(0, column);
    QVERIFY(cell->data(NetworkWindow::kRefusedRole).toBool());
    QVERIFY2(cell->toolTip().contains(reason), qPrintable(cell->toolTip()));
    QCOMPARE(network_to_json(d->network().document()), before);
    w.edit_link(0, column, column == NetworkWindow::LinkK ? QStringLiteral("0.04") : QStringLiteral("in-degree"));
    QVERIFY(!cell->data(NetworkWindow::kRefusedRole).toBool());
    QVERIFY(network_to_json(d->network().document()) != before);
  }

  // Selecting a population shows it in the parameters and phase-space windows: their titles
  // name it, the type menu and the controls are its own, and what is typed stays with it.
  void selection_routes_windows() {
    auto d = make_desktop();
    build_ei(*d);
    NetworkWindow& w = d->network().window();
    // a type picked in the table keeps the population's window options
    QVERIFY(d->network().select(1));
    child<QCheckBox>(d->form4(), "CheckBox1")->click();  // FixThreshold=10mV
    w.edit_population(1, NetworkWindow::PopType, QStringLiteral("Chow"));
    QVERIFY(d->panel().checked(Box::FixThreshold));
    QVERIFY(d->network().document().net.populations[1].model.fix_threshold);
    QVERIFY(d->network().select(0));
    QVERIFY(!d->panel().checked(Box::FixThreshold));
    // "[*]": the place of the mark of unsaved changes
    QVERIFY(d->form4()->windowTitle().endsWith(QStringLiteral(": E[*]")));
    QVERIFY(d->form2()->windowTitle().endsWith(QStringLiteral(": E[*]")));
    QCOMPARE(d->panel().ticked_type(), std::string("Passive"));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("150"));

    w.populations()->setCurrentCell(1, 0);  // a click on I's row
    QCOMPARE(d->network().selected(), 1);
    QVERIFY(d->form4()->windowTitle().endsWith(QStringLiteral(": I[*]")));
    QVERIFY(d->form2()->windowTitle().endsWith(QStringLiteral(": I[*]")));
    QCOMPARE(d->panel().ticked_type(), std::string("Chow"));
    QVERIFY(child<QAction>(d->form1(), "Chow1")->isChecked());
    type_into(spin(*d, "DDSpinEdit46"), QStringLiteral("75"));
    // an edit in the network window keeps what was typed for the population shown
    w.edit_link(0, NetworkWindow::LinkName, QStringLiteral("EtoI"));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("75"));
    // the type menu acts on I too
    child<QAction>(d->form1(), "Tarn1")->trigger();
    QVERIFY(d->network().select(0));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("150"));
    // undo takes the network back as one document: the type picked for I is taken back, with I,
    // the population it was picked for, shown; redo picks it again
    QVERIFY(d->form1()->undo_action()->isEnabled());
    d->undo();
    QCOMPARE(d->network().selected(), 1);
    QCOMPARE(d->panel().ticked_type(), std::string("Chow"));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("75"));
    d->redo();
    QCOMPARE(d->panel().ticked_type(), std::string("Tarn"));
    QVERIFY(d->network().select(0));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("150"));
    const auto& pops = d->network().document().net.populations;
    QCOMPARE(pops[1].model.HH_type, std::string("Tarn"));
    QCOMPARE(pops[0].model.HH_type, std::string("Passive"));
    QVERIFY(d->network().select(1));
    QCOMPARE(d->panel().ticked_type(), std::string("Tarn"));

    // after a run, the phase-space window shows the profiles of the population selected
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    press_run(*d);
    QCPGraph* density = d->form2()->charts().series(QStringLiteral("SeriesE_V"));
    QVERIFY(density != nullptr);
    const auto shown_at_5 = [&] { return (density->data()->constBegin() + 5)->value; };
    const double i_value = shown_at_5();
    QVERIFY(d->network().select(0));
    const double e_value = shown_at_5();
    QVERIFY(i_value != e_value);

    // closing the network gives back the plain windows
    d->network().close_network();
    QCOMPARE(d->form4()->windowTitle(), QStringLiteral("Parameters"));
    QVERIFY(d->form1()->main_chart().chart().isVisibleTo(d->form1()));
  }

  // Stop (the button or Esc) ends the network run after the step in progress; nothing of the
  // network can be edited or selected during the run, while what is typed into the parameters
  // window acts on the running population at once.
  void stop_during_run_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
  }
  void stop_during_run() {
    QFETCH(bool, escape);
    auto d = make_desktop();
    build_ei(*d);
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("1000000"));
    bool editable = true, selected = true;
    QTimer::singleShot(300, d->form1(), [&] {
      editable = d->network().window().populations()->isEnabled();
      selected = d->network().select(0);
      type_into(spin(*d, "DDSpinEdit46"), QStringLiteral("480"));
      QTest::keyClick(spin(*d, "DDSpinEdit46")->lineEdit(), Qt::Key_Return);  // during a run a text acts when ended
      if (escape)
        d->form1()->stop_action()->trigger();
      else
        child<QPushButton>(d->form1(), "StopButton")->click();
    });
    press_run(*d);
    QVERIFY2(status(*d).startsWith(QStringLiteral("Run stopped at t = ")), qPrintable(status(*d)));
    QVERIFY(!editable);
    QVERIFY(!selected);
    const int shown = d->network().selected();
    QCOMPARE(d->network().last_run().net.populations[std::size_t(shown)].model.I_ind, 480.0);
    QCOMPARE(d->network().document().net.populations[std::size_t(shown)].model.I_ind, 480.0);
    QVERIFY(d->network().last_run().net.populations[0].model.step_count < 10000000);
    QVERIFY(d->network().window().populations()->isEnabled());
    QVERIFY(!child<QPushButton>(d->form1(), "StopButton")->isEnabled());
  }

  // A saved network opened again (through the File menu's path, as a recent file or the command
  // line would) is the same network: saved once more, the file is the same byte for byte.
  void open_save_round_trip() {
    auto d = make_desktop();
    build_ei(*d);
    QVERIFY(d->network().save_network(QStringLiteral("first.json")));
    d->network().close_network();
    QVERIFY(!d->network().shown());
    QVERIFY(d->open_file(QStringLiteral("first.json")));
    QVERIFY(d->network().shown());
    QCOMPARE(d->network().window().populations()->rowCount(), 2);
    QCOMPARE(d->network().window().links()->rowCount(), 3);
    // the drawing of the network shows both populations in their colours
    auto* diagram = child<QWidget>(&d->network().window(), "NetworkDiagram");
    QVERIFY(diagram != nullptr);
    const QImage drawn = diagram->grab().toImage();
    for (int k = 0; k < 2; ++k) QVERIFY(count_pixels_near(drawn, population_colour(k)) > 100);
    QVERIFY(d->file_menu().recent_files().value(0).endsWith(QStringLiteral("first.json")));
    QVERIFY(d->network().save_network(QStringLiteral("second.json")));
    QCOMPARE(read_all(QStringLiteral("second.json")), read_all(QStringLiteral("first.json")));

    // dropped on the parameters window, a network file is opened too
    d->network().close_network();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QFileInfo(QStringLiteral("second.json")).absoluteFilePath())});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // (a drop without a drag in progress is not delivered: the windows' filter gets it directly)
    auto* filter = d->form1()->findChild<QObject*>(QStringLiteral("FileDrop"));
    QVERIFY(filter != nullptr);
    QVERIFY(filter->eventFilter(d->form4(), &drop));
    delete mime;
    QVERIFY(d->network().shown());
    QCOMPARE(d->network().current_file(), QFileInfo(QStringLiteral("second.json")).absoluteFilePath());

    // a refused network file changes nothing
    QFile bad(QStringLiteral("bad.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"format": "rdsim-network", "format_version": 1, "populations": {"E": {"N": -4}}})");
    bad.close();
    MessageBoxCatcher catcher;
    QVERIFY(!d->open_file(QStringLiteral("bad.json")));
    QVERIFY(d->network().shown());
    QCOMPARE(d->network().window().populations()->rowCount(), 2);
  }

  // Synaptic noise takes effect only in a network population under the refined hazard: the
  // status bar at the run's end says when a run had none of it.
  void unused_synaptic_noise_is_noted_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("hazard");  // 0 described, 1 refined
    QTest::addColumn<int>("noise");   // 0 off, 1 diffusion
    QTest::addColumn<QString>("note");  // empty: no note of synaptic noise
    const QString in_network = QStringLiteral(
        " Note: E: The synaptic noise (\"synaptic_noise\": \"diffusion\") takes effect only with the refined hazard");
    const QString alone = QStringLiteral(
        " Note: The synaptic noise (\"synaptic_noise\": \"diffusion\") takes effect only in a network population");
    QTest::newRow("network, described, diffusion") << true << 0 << 1 << in_network;
    QTest::newRow("network, refined, diffusion") << true << 1 << 1 << QString();
    QTest::newRow("network, described, off") << true << 0 << 0 << QString();
    QTest::newRow("alone, described, diffusion") << false << 0 << 1 << alone;
    QTest::newRow("alone, refined, diffusion") << false << 1 << 1 << alone;
    QTest::newRow("alone, described, off") << false << 0 << 0 << QString();
  }
  void unused_synaptic_noise_is_noted() {
    QFETCH(bool, network);
    QFETCH(int, hazard);
    QFETCH(int, noise);
    QFETCH(QString, note);
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("10"));  // t_end, ms
    if (network) child<QAction>(d->form1(), "NewNetwork1")->trigger();
    QCOMPARE(d->network().shown(), network);
    d->form4()->hazard_form_choice()->setCurrentIndex(hazard);
    d->form4()->synaptic_noise_choice()->setCurrentIndex(noise);
    press_run(*d);
    const QString shown = status(*d);
    QVERIFY2(shown.startsWith(QStringLiteral("Run finished")), qPrintable(shown));
    if (note.isEmpty())
      QVERIFY2(!shown.contains(QStringLiteral("takes effect only")), qPrintable(shown));
    else
      QVERIFY2(shown.contains(note), qPrintable(shown));
  }

  // A network population is finite by its "finite" cell in the network window: the field
  // "finite N" of the parameters window is disabled while a network is open, with a tip that
  // says where it is set, and enabled again when the network is closed.
  void finite_n_is_disabled_while_a_network_is_open() {
    auto d = make_desktop();
    DDSpinEdit* field = spin(*d, "DDSpinEdit90");
    const QString tip = field->toolTip();
    QVERIFY(field->isEnabled());
    child<QAction>(d->form1(), "NewNetwork1")->trigger();
    QVERIFY(!field->isEnabled());
    QVERIFY2(field->toolTip().contains(QStringLiteral("\"finite\" column of the Network window")),
             qPrintable(field->toolTip()));
    // another population selected, and a network opened from its file, keep it disabled
    QVERIFY(d->network().window().add_population());
    d->network().window().select_population(1);
    QVERIFY(!field->isEnabled());
    QVERIFY(d->network().save_network(QStringLiteral("two.json")));
    d->network().close_network();
    QVERIFY(field->isEnabled());
    QCOMPARE(field->toolTip(), tip);
    QVERIFY(d->open_file(QStringLiteral("two.json")));
    QVERIFY(d->network().shown());
    QVERIFY(!field->isEnabled());
    d->network().close_network();
    QVERIFY(field->isEnabled());
  }

  // A parameter file opened while a network is shown replaces it only when the user says so.
  void parameter_file_replaces_network_on_yes() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit46"), QStringLiteral("321"));
    QVERIFY(d->file_menu().save_parameters(QStringLiteral("one.json")));
    build_ei(*d);
    // saved: nothing of the network is lost, the question is whether to replace it
    QVERIFY(d->network().save_network(QStringLiteral("ei.json")));
    QStringList asked;
    bool answer = false;
    d->network().set_question([&](const QString& text) {
      asked << text;
      return answer;
    });
    QVERIFY(!d->file_menu().open_parameters(QStringLiteral("one.json")));
    QVERIFY(d->network().shown());
    QCOMPARE(asked.size(), 1);
    answer = true;
    QVERIFY(d->file_menu().open_parameters(QStringLiteral("one.json")));
    QVERIFY(!d->network().shown());
    QCOMPARE(spin(*d, "DDSpinEdit46")->text().trimmed(), QStringLiteral("321"));
    // Run is the single population's again
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    press_run(*d);
    QVERIFY(points(chart(*d, "Chart4"), "Series4") > 0);
  }
};

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
