// The network window: the populations (name, type, N, colour) and the projections and inputs
// (pre, post, receptor, connectivity, K or p, autapses, g, tau, E, delay or rate) of the network
// shown, edited in place, with a small drawing of them.
// A typed value outside its domain is refused as in the parameters window: the text stays, the
// network keeps its last accepted value, the cell is framed red, its text red, the reason as its
// tooltip; Run is refused while a cell holds such a text. A number cell shows its value with all
// its digits (the shortest text that reads back as it), so what it shows is what runs; N keeps
// 0 decimals: typed with some, it is taken rounded, the cell shows that, and valueRounded says so.
#pragma once

#include <QColor>
#include <QWidget>
#include <string>

#include "files/NetworkFile.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace rdsim {

// The colour of population k on the charts and in the table.
[[nodiscard]] QColor population_colour(int k);

// Why `name` cannot name a population, projection or input of the network (`own` is the name it
// replaces, "" for a new one); "" when it can.
[[nodiscard]] std::string network_name_problem(const net::Network& net, const std::string& name,
                                               const std::string& own);

class NetworkWindow : public QWidget {
  Q_OBJECT

 public:
  // Columns of the tables.
  enum PopColumn { PopName, PopType, PopN, PopFinite, PopColour, kPopColumns };
  // LinkK holds a projection's K, or its p when it connects by probability; LinkAutapses is a
  // check box of a projection of a population onto itself.
  enum LinkColumn { LinkName, LinkPre, LinkPost, LinkReceptor, LinkConnectivity, LinkK,
                    LinkAutapses, LinkG, LinkTau, LinkE, LinkDelay, LinkRate, kLinkColumns };
  // A data role of the table cells: true while the cell's text is refused.
  static constexpr int kRefusedRole = Qt::UserRole + 1;
  // The cell's own tooltip, shown again when a refused text in it is corrected.
  static constexpr int kTipRole = Qt::UserRole + 2;

  // Shows and edits doc (kept by the caller; the window reads it again on refill()).
  explicit NetworkWindow(NetworkDocument& doc, QWidget* parent = nullptr);

  // Fills both tables from the network.
  void refill();
  // The type cells again from the populations' types (a type picked elsewhere); a refused
  // text stays as typed.
  void show_types();
  // Selects population k in the table (no signal).
  void select_population(int k);
  [[nodiscard]] int selected_population() const;
  // While a run is in progress nothing of the network can be changed here.
  void set_editable(bool on);
  // Without a network (shown false) the tables are empty, nothing can be edited, and the
  // window offers to start a network.
  void set_network_shown(bool shown);

  [[nodiscard]] QTableWidget* populations() const { return pops_; }
  [[nodiscard]] QTableWidget* links() const { return links_; }
  [[nodiscard]] QCheckBox* conductances_box() const { return conductances_; }

  // What the buttons do; each returns false (changing nothing) when refused.
  bool add_population();
  bool duplicate_population();
  bool remove_population();
  bool add_projection();
  bool add_input();
  bool remove_link();

  // The first cell holding a refused text, named by its population, projection or input, with
  // the reason: "population I: N must be from 1 to 1000000, whole"; "" when none.
  [[nodiscard]] QString first_refused_cell() const;

  // Types text into a cell as a user would (what an edit in place does).
  void edit_population(int row, int column, const QString& text);
  void edit_link(int row, int column, const QString& text);

 signals:
  // A change of the network is about to be made (the population shown elsewhere is stored
  // first).
  void aboutToEdit();
  // The user picked another population.
  void populationSelected(int k);
  // The network changed (tables, names, values); the population index is the one selected.
  // what: the change, for Edit › Undo ("add population", "E->I g nS").
  void networkEdited(const QString& what);
  // A value typed with more decimals than its cell keeps was taken rounded, the cell shows it
  // so: "population I: N keeps 0 decimals: 2500.4 → 2500".
  void valueRounded(const QString& note);
  // "New network" in the window without a network.
  void newNetworkAsked();
  // The window is shown for the first time.
  void firstShown();
  // The conductances switch.
  void conductancesToggled(bool shown);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void pop_item_changed(QTableWidgetItem* item);
  void link_item_changed(QTableWidgetItem* item);
  // Marks a cell refused (error: the reason with the domain) or accepted (error empty).
  void show_refusal(QTableWidgetItem* item, const std::string& error);
  // The name of the next new population, projection or input.
  [[nodiscard]] std::string fresh_name(const std::string& stem) const;
  // Row r of the links table: projection r, or input r - projections.
  [[nodiscard]] net::SynapseParams& link_syn(int row);
  // The cells of projection row r that follow its connectivity and its pre and post: K or p,
  // and the autapses box of a population onto itself.
  void show_connection(int row);

  NetworkDocument& doc_;
  QTableWidget* pops_;
  QTableWidget* links_;
  QCheckBox* conductances_;
  QLabel* problems_;
  QLabel* no_network_;
  QPushButton* new_network_;
  QWidget* diagram_;
  QPushButton* buttons_[6] = {};
  bool filling_ = false;
  bool editable_ = true;
  bool network_shown_ = true;
  bool shown_once_ = false;
  // After an accepted edit: the problems line and the drawing follow the network.
  void edited(const QString& what);
  void apply_editable();
};

}  // namespace rdsim
