/*
 * Keeps two tables, one of populations and one of projections and inputs, in step with a network
 * document that is held by reference. A cell change is checked in the item-changed handler of its
 * table, written into the network only when accepted, and then announced through edited(), which
 * renews the problem list and the diagram. The buttons change the network itself first and then
 * rebuild the tables with refill(). Either way aboutToEdit goes out before the network is touched
 * and networkEdited after it. The flag filling_ marks changes made by the code, so that the
 * handlers do not take them for the user's. A refused text stays in its cell, marked, while the
 * network keeps its former value.
 */
#include "ui/NetworkWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "files/NumberText.h"
#include "model/Model.h"
#include "ui/correspond/Correspond.h"
#include "ui/NetworkDiagram.h"

namespace rdsim {

// The colours repeat after the last of the six: population 6 has the colour of population 0 again.
QColor population_colour(int k) {
  static const QColor kColours[] = {QColor(0, 90, 200), QColor(200, 30, 30), QColor(0, 150, 60),
                                    QColor(150, 60, 200), QColor(230, 130, 0), QColor(0, 160, 170)};
  return kColours[static_cast<std::size_t>(k) % std::size(kColours)];
}

// Returns "" for a usable name, else the reason against it. Populations, projections and inputs
// share one set of names, so a projection cannot be called "E" beside a population "E". The name
// the item has now is passed as own, which lets the same name be typed again; a new item passes
// "".
std::string network_name_problem(const net::Network& net, const std::string& name,
                                  const std::string& own) {
  if (name.empty()) return "a name cannot be empty";
  for (const char c : name)
    if (c == '.' || c == ',' || c == '"' || c == '\'' || c == ' ' || c == '\t')
      return "a name holds no '.', ',', quote or blank";
  if (name != own && (net::population_index(net, name) >= 0 ||
                      net::projection_index(net, name) >= 0 || net::input_index(net, name) >= 0))
    return "\"" + name + "\" is taken";
  return {};
}

namespace {

// Draws a red frame around refused cells.
class RefusalDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The cell is painted first so that the frame lies on top of it. The rectangle is drawn in by
    // 1 pixel, which keeps the 2 pixel pen inside the cell, and the painter's state is restored
    // because the same painter goes on to other cells.
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(NetworkWindow::kRefusedRole).toBool()) return;
    painter->save();
    painter->setPen(QPen(Qt::red, 2));
    painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

// The value a cell holds, all its digits: the cell shows what a run takes.
QString number_text(double v) { return QString::fromStdString(shortest_text(v)); }

// A plain decimal number in the domain; "" when accepted, else why not, the field named as the
// parameters window names its fields: "g nS must be >= 0", "K: \"1,5\" is not a number: use a
// point as the decimal separator".
std::string parse_in(const QString& text, bool (*ok)(double), const std::string& field, const char* domain,
                     double& v) {
  // v is written only when the text is both a number and in the domain, so a caller may pass a
  // variable whose old value must survive a refusal.
  const std::string typed = text.toStdString();
  double parsed = 0;
  if (!parse_strict_number(typed, parsed)) {
    if (typed.empty()) return field + ": an empty cell is not a number";
    std::string quoted(1, '"');
    // At most 64 bytes of the typed text are quoted, which keeps a long paste from filling the
    // tool tip.
    quoted.append(typed, 0, 64);
    quoted.push_back('"');
    // A second try with points for commas serves the message alone: "1,5" reads as 1.5 that way
    // and earns the hint about the separator, while "abc" has no comma and gets the general
    // message. The value found here is dropped, not taken.
    std::string with_point = typed;
    for (char& ch : with_point)
      if (ch == ',') ch = '.';
    double ignored = 0;
    if (with_point != typed && parse_strict_number(with_point, ignored))
      return field + ": " + quoted + " is not a number: use a point as the decimal separator";
    return field + ": " + quoted + " is not a number (it must be " + domain + ")";
  }
  if (!ok(parsed)) return field + " must be " + domain;
  v = parsed;
  return {};
}

// For fields whose text need only be a number: E mV, and N, whose range is checked after rounding.
bool any(double) { return true; }
bool non_negative(double v) { return v >= 0; }
bool positive(double v) { return v > 0; }

}  // namespace

// The document must outlive the window, and the diagram refers to the network inside it. Another
// network is therefore shown by assigning to the same document and calling refill() or
// set_network_shown(), not by handing over a new object.
NetworkWindow::NetworkWindow(NetworkDocument& doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("NetworkForm"));
  setWindowTitle(QStringLiteral("Network"));
  auto* column = new QVBoxLayout(this);
  // shown while the program shows one population
  auto* none_row = new QHBoxLayout;
  no_network_ = new QLabel(QStringLiteral("No network is open: the windows show one population. "
                                          "Start a network of it here or with File › New network, "
                                          "or open a network file."),
                           this);
  no_network_->setObjectName(QStringLiteral("NoNetworkNote"));
  no_network_->setWordWrap(true);
  new_network_ = new QPushButton(QStringLiteral("New network"), this);
  new_network_->setObjectName(QStringLiteral("NewNetworkButton"));
  none_row->addWidget(no_network_, 1);
  none_row->addWidget(new_network_);
  column->addLayout(none_row);
  connect(new_network_, &QPushButton::clicked, this, &NetworkWindow::newNetworkAsked);

  column->addWidget(new QLabel(QStringLiteral("Populations"), this));
  pops_ = new QTableWidget(0, kPopColumns, this);
  pops_->setObjectName(QStringLiteral("PopulationTable"));
  pops_->setHorizontalHeaderLabels({QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("N"),
                                    QStringLiteral("finite"), QStringLiteral("colour")});
  pops_->setSelectionBehavior(QAbstractItemView::SelectRows);
  pops_->setSelectionMode(QAbstractItemView::SingleSelection);
  pops_->setItemDelegate(new RefusalDelegate(pops_));
  pops_->horizontalHeader()->setStretchLastSection(true);
  auto* pop_area = new QHBoxLayout;
  pop_area->addWidget(pops_, 1);
  diagram_ = new NetworkDiagram(doc_.net, this);
  diagram_->setObjectName(QStringLiteral("NetworkDiagram"));
  pop_area->addWidget(diagram_);
  column->addLayout(pop_area, 2);
  auto* pop_row = new QHBoxLayout;
  const char* names[] = {"AddPopulation", "DuplicatePopulation", "RemovePopulation",
                         "AddProjection", "AddInput",            "RemoveLink"};
  const char* captions[] = {"Add", "Duplicate", "Remove", "Add projection", "Add input", "Remove"};
  // The six buttons are made in one loop but laid out in two rows: 0 to 2 under the populations, 3
  // to 5 under the links. The connections further down rely on this order, so a new caption needs
  // its place in names, captions and the connects alike.
  for (int k = 0; k < 6; ++k) {
    buttons_[k] = new QPushButton(QString::fromUtf8(captions[k]), this);
    buttons_[k]->setObjectName(QString::fromLatin1(names[k]));
  }
  for (int k = 0; k < 3; ++k) pop_row->addWidget(buttons_[k]);
  pop_row->addStretch(1);
  column->addLayout(pop_row);

  column->addWidget(new QLabel(QStringLiteral("Projections and inputs"), this));
  links_ = new QTableWidget(0, kLinkColumns, this);
  links_->setObjectName(QStringLiteral("LinkTable"));
  links_->setHorizontalHeaderLabels({QStringLiteral("name"), QStringLiteral("pre"), QStringLiteral("post"),
                                     QStringLiteral("receptor"), QStringLiteral("connectivity"),
                                     QStringLiteral("K / p"), QStringLiteral("autapses"), QStringLiteral("g nS"),
                                     QStringLiteral("tau ms"), QStringLiteral("E mV"), QStringLiteral("delay ms"),
                                     QStringLiteral("rate Hz")});
  links_->setSelectionBehavior(QAbstractItemView::SelectRows);
  links_->setSelectionMode(QAbstractItemView::SingleSelection);
  links_->setItemDelegate(new RefusalDelegate(links_));
  links_->horizontalHeader()->setDefaultSectionSize(68);
  // wide enough for its caption and "probability"
  links_->horizontalHeader()->resizeSection(
      LinkConnectivity, links_->fontMetrics().horizontalAdvance(QStringLiteral("connectivity")) + 24);
  links_->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(links_, 2);
  // small enough to sit under the main window on a screen of 768 lines; the tables scroll
  for (QTableWidget* t : {pops_, links_}) t->setMinimumHeight(64);
  diagram_->setMinimumSize(120, 64);
  auto* link_row = new QHBoxLayout;
  for (int k = 3; k < 6; ++k) link_row->addWidget(buttons_[k]);
  link_row->addStretch(1);
  conductances_ = new QCheckBox(QStringLiteral("Conductances on the main chart"), this);
  conductances_->setObjectName(QStringLiteral("ConductancesBox"));
  link_row->addWidget(conductances_);
  column->addLayout(link_row);
  problems_ = new QLabel(this);
  problems_->setObjectName(QStringLiteral("NetworkProblems"));
  problems_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
  problems_->setWordWrap(true);
  column->addWidget(problems_);

  connect(buttons_[0], &QPushButton::clicked, this, [this] { add_population(); });
  connect(buttons_[1], &QPushButton::clicked, this, [this] { duplicate_population(); });
  connect(buttons_[2], &QPushButton::clicked, this, [this] { remove_population(); });
  connect(buttons_[3], &QPushButton::clicked, this, [this] { add_projection(); });
  connect(buttons_[4], &QPushButton::clicked, this, [this] { add_input(); });
  connect(buttons_[5], &QPushButton::clicked, this, [this] { remove_link(); });
  connect(pops_, &QTableWidget::itemChanged, this, &NetworkWindow::pop_item_changed);
  connect(links_, &QTableWidget::itemChanged, this, &NetworkWindow::link_item_changed);
  // The signal also comes when only the column changes, hence the comparison of rows. Selections
  // made by the code run with filling_ set and are not passed on; the methods that want them known
  // emit populationSelected themselves.
  connect(pops_, &QTableWidget::currentCellChanged, this, [this](int row, int, int old_row, int) {
    if (!filling_ && row >= 0 && row != old_row) emit populationSelected(row);
  });
  connect(conductances_, &QCheckBox::toggled, this, &NetworkWindow::conductancesToggled);
  resize(900, 520);
  // Must come last: it runs refill() and apply_editable(), which use the tables, buttons, labels
  // and diagram made above.
  set_network_shown(false);
}

// A window gets a show event each time it is shown again after being hidden; the flag lets
// firstShown go out for the first one only.
void NetworkWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  emit firstShown();
}

void NetworkWindow::set_network_shown(bool shown) {
  // Set before the two calls below, since refill() and apply_editable() both read it.
  network_shown_ = shown;
  no_network_->setVisible(!shown);
  new_network_->setVisible(!shown);
  refill();
  apply_editable();
}

// Called after the network has changed. Problems found here are listed but do not take the edit
// back, so a network may pass through states that cannot run while it is being built. The signal
// goes out last, when the label already matches the network; what is the name of the edit, such as
// "add input".
void NetworkWindow::edited(const QString& what) {
  QString problems;
  for (const std::string& p : net::network_problems(doc_.net)) problems += QString::fromStdString(p) + QLatin1Char('\n');
  problems_->setText(problems.trimmed());
  diagram_->update();
  emit networkEdited(what);
}

// Rebuilds both tables from the network. The cells are new items, so marks of refusal and refused
// texts are gone afterwards. filling_ is false at the end whatever it was before, so code that
// needs it set must set it again after this call.
void NetworkWindow::refill() {
  filling_ = true;
  // currentRow() is -1 in an empty table; row 0 is then the one to select.
  const int selected = std::max(0, pops_->currentRow());
  const auto item = [](const QString& text, bool editable) {
    auto* it = new QTableWidgetItem(text);
    if (!editable) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    return it;
  };
  net::update_mean_in_degrees(doc_.net);  // an N edited changes what a p gives
  const net::Network& net = doc_.net;
  // Without a network the tables are emptied, whatever the document still holds, and the list of
  // problems with them.
  if (!network_shown_) {
    pops_->setRowCount(0);
    links_->setRowCount(0);
    problems_->clear();
    diagram_->update();
    filling_ = false;
    return;
  }
  pops_->setRowCount(static_cast<int>(net.populations.size()));
  for (int r = 0; r < pops_->rowCount(); ++r) {
    const net::Population& p = net.populations[static_cast<std::size_t>(r)];
    pops_->setItem(r, PopName, item(QString::fromStdString(p.name), true));
    pops_->setItem(r, PopType, item(QString::fromStdString(p.model.HH_type), true));
    pops_->item(r, PopType)->setToolTip(QStringLiteral("Passive, Calmar, Destexhe, Chow or Tarn"));
    pops_->setItem(r, PopN, item(QString::number(p.N), true));
    // The cell has no text to edit, only a check box; a click on it arrives in pop_item_changed()
    // as a change of its check state.
    auto* finite = item(QString(), false);
    finite->setFlags(finite->flags() | Qt::ItemIsUserCheckable);
    finite->setCheckState(p.finite_size ? Qt::Checked : Qt::Unchecked);
    finite->setToolTip(QStringLiteral("Run the density model as a population of N neurons: each "
                                      "step's count of spikes drawn from the direct simulation's seed"));
    pops_->setItem(r, PopFinite, finite);
    auto* colour = item(population_colour(r).name(), false);
    colour->setData(Qt::DecorationRole, population_colour(r));
    pops_->setItem(r, PopColour, colour);
  }
  // Projections come first in the link table and inputs follow, so with P = 3 row 4 is input 1.
  // link_syn(), first_refused_cell(), remove_link() and link_item_changed() count rows the same
  // way and must change together with this.
  const int P = static_cast<int>(net.projections.size());
  links_->setRowCount(P + static_cast<int>(net.inputs.size()));
  for (int r = 0; r < links_->rowCount(); ++r) {
    const bool input = r >= P;
    const net::SynapseParams& s = link_syn(r);
    const auto pop_name = [&net](int k) {
      return QString::fromStdString(net.populations[static_cast<std::size_t>(k)].name);
    };
    if (!input) {
      const net::Projection& p = net.projections[static_cast<std::size_t>(r)];
      links_->setItem(r, LinkName, item(QString::fromStdString(p.name), true));
      links_->setItem(r, LinkPre, item(pop_name(p.pre), true));
      links_->setItem(r, LinkPost, item(pop_name(p.post), true));
      links_->setItem(r, LinkDelay, item(number_text(p.delay_ms), true));
      links_->setItem(r, LinkRate, item(QString(), false));
    } else {
      const net::Input& in = net.inputs[static_cast<std::size_t>(r - P)];
      links_->setItem(r, LinkName, item(QString::fromStdString(in.name), true));
      links_->setItem(r, LinkPre, item(QStringLiteral("(input)"), false));
      links_->setItem(r, LinkPost, item(pop_name(in.post), true));
      links_->setItem(r, LinkDelay, item(QString(), false));
      // Only a constant rate can be typed as one number. Any other course shows "(course)" in a
      // read-only cell, so typing cannot overwrite it.
      const bool constant = in.rate.kind == net::RateCourse::Kind::Constant;
      links_->setItem(r, LinkRate, item(constant ? number_text(in.rate.rate_Hz) : QStringLiteral("(course)"), constant));
    }
    links_->setItem(r, LinkReceptor, item(QString::fromLatin1(net::receptor_name(s.receptor).data()), true));
    links_->item(r, LinkReceptor)->setToolTip(QString::fromStdString(names_text(net::kReceptors)));
    // For an input this is the final text. For a projection show_connection() writes the cell
    // again, with p in place of K when partners are drawn by probability, so the item has to exist
    // before that call.
    links_->setItem(r, LinkK, item(number_text(s.K), true));
    if (input) {
      links_->setItem(r, LinkConnectivity, item(QString(), false));
      auto* none = item(QString(), false);
      none->setFlags(none->flags() & ~Qt::ItemIsUserCheckable);
      links_->setItem(r, LinkAutapses, none);
    } else {
      // Both cells are made empty here only because show_connection() looks them up and fills
      // them. This one can be edited; the autapses cell takes a check mark at most.
      links_->setItem(r, LinkConnectivity, item(QString(), true));
      links_->setItem(r, LinkAutapses, item(QString(), false));
      show_connection(r);
    }
    links_->setItem(r, LinkG, item(number_text(s.g_nS), true));
    links_->setItem(r, LinkTau, item(number_text(s.tau_ms), true));
    links_->setItem(r, LinkE, item(number_text(s.E_mV), true));
    // inhibitory links told apart from excitatory ones
    const QColor tint = s.E_mV < -50 ? QColor(255, 235, 235) : QColor(235, 245, 255);
    links_->item(r, LinkName)->setBackground(tint);
  }
  // a cell's own tip comes back when a refused text in it is corrected
  for (QTableWidget* t : {pops_, links_})
    for (int r = 0; r < t->rowCount(); ++r)
      for (int c = 0; c < t->columnCount(); ++c)
        if (QTableWidgetItem* it = t->item(r, c)) it->setData(kTipRole, it->toolTip());
  // The former row is selected again, or the last one if the table has become shorter: row 3 of 4
  // becomes row 2 when three are left. filling_ is still set, so no populationSelected goes out.
  if (pops_->rowCount() > 0) pops_->setCurrentCell(std::min(selected, pops_->rowCount() - 1), PopName);
  QString problems;
  for (const std::string& p : net::network_problems(net)) problems += QString::fromStdString(p) + QLatin1Char('\n');
  problems_->setText(problems.trimmed());
  diagram_->update();
  filling_ = false;
}

// Renews the three cells of a projection that depend on one another: connectivity, K or p, and
// autapses. It serves refill() as well as single edits, so filling_ is put back to what it was and
// not simply cleared; otherwise the rest of a refill would be taken for typing.
void NetworkWindow::show_connection(int row) {
  const bool was_filling = filling_;
  filling_ = true;
  const net::Projection& p = doc_.net.projections[static_cast<std::size_t>(row)];
  const bool by_probability = p.connectivity == net::Connectivity::Probability;
  QTableWidgetItem* how = links_->item(row, LinkConnectivity);
  how->setData(kTipRole, QStringLiteral("in-degree (exactly K partners) or probability (each "
                                        "presynaptic neuron a partner with probability p)"));
  // A refused text stays for the user to correct. A caller that has just accepted a new
  // connectivity must therefore clear the refusal first, or the cell would keep what was typed.
  if (!how->data(kRefusedRole).toBool()) {
    how->setText(QString::fromLatin1(net::connectivity_name(p.connectivity).data()));
    how->setToolTip(how->data(kTipRole).toString());
  }
  QTableWidgetItem* k = links_->item(row, LinkK);
  k->setText(number_text(by_probability ? p.p : p.syn.K));
  k->setData(kTipRole, by_probability
                           ? QStringLiteral("p: each presynaptic neuron a partner with probability p, "
                                            "0 to 1 (a mean in-degree of %1)")
                                 .arg(number_text(p.syn.K))
                           : QStringLiteral("K: exactly K presynaptic partners of each neuron"));
  show_refusal(k, {});  // the value shown is the network's
  // a neuron can be its own partner only in a projection of a population onto itself
  QTableWidgetItem* own = links_->item(row, LinkAutapses);
  if (p.pre == p.post) {
    own->setFlags((own->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) & ~Qt::ItemIsEditable);
    own->setCheckState(p.autapses ? Qt::Checked : Qt::Unchecked);
    own->setToolTip(QStringLiteral("A neuron may be its own presynaptic partner"));
  } else {
    // Taking away the checkable flag would leave the box drawn; it disappears only when the item
    // holds no check state at all. This matters when a projection of a population onto itself is
    // pointed at another one.
    own->setData(Qt::CheckStateRole, QVariant());
    own->setFlags(own->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEditable));
    own->setToolTip(QStringLiteral("Between two populations: no neuron is its own partner"));
  }
  filling_ = was_filling;
}

// Brings the type column up to date after a model's type was changed elsewhere, without the cost
// of a refill or the loss of refused texts, which are left alone. Both row counts bound the loop,
// because the table may not yet match the network.
void NetworkWindow::show_types() {
  if (!network_shown_) return;
  const bool was_filling = filling_;
  filling_ = true;
  for (int r = 0; r < pops_->rowCount() && r < static_cast<int>(doc_.net.populations.size()); ++r) {
    QTableWidgetItem* cell = pops_->item(r, PopType);
    const QString type = QString::fromStdString(doc_.net.populations[static_cast<std::size_t>(r)].model.HH_type);
    if (cell != nullptr && !cell->data(kRefusedRole).toBool() && cell->text() != type) cell->setText(type);
  }
  filling_ = was_filling;
}

// Selects without emitting populationSelected. Like refill() it leaves filling_ false, so it does
// not belong inside a stretch of code that relies on the flag.
void NetworkWindow::select_population(int k) {
  filling_ = true;
  pops_->setCurrentCell(k, PopName);
  filling_ = false;
}

int NetworkWindow::selected_population() const { return pops_->currentRow(); }

void NetworkWindow::set_editable(bool on) {
  editable_ = on;
  apply_editable();
}

void NetworkWindow::apply_editable() {
  // Two conditions must hold for editing: it is allowed by set_editable() and a network is shown.
  // The population table is disabled otherwise, which also keeps a click from changing the
  // selected population. The link table and the conductances box depend on the second condition
  // alone and stay enabled while editing is off.
  const bool on = editable_ && network_shown_;
  for (QPushButton* b : buttons_) b->setEnabled(on);
  const auto triggers = on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed
                           : QAbstractItemView::NoEditTriggers;
  pops_->setEditTriggers(triggers);
  links_->setEditTriggers(triggers);
  pops_->setEnabled(on);
  links_->setEnabled(network_shown_);
  conductances_->setEnabled(network_shown_);
}

// The reference points into the network's own list, so it must not be kept across an addition or
// removal of a link. The row must be one of an existing projection or input.
net::SynapseParams& NetworkWindow::link_syn(int row) {
  const int P = static_cast<int>(doc_.net.projections.size());
  return row < P ? doc_.net.projections[static_cast<std::size_t>(row)].syn
                 : doc_.net.inputs[static_cast<std::size_t>(row - P)].syn;
}

// Takes the lowest number that is free: with P1 and P3 in use the stem "P" gives P2. The loop ends
// only on a name that network_name_problem() accepts, so the stem must hold none of the characters
// refused there.
std::string NetworkWindow::fresh_name(const std::string& stem) const {
  for (int k = 1;; ++k) {
    std::string name = stem + std::to_string(k);
    if (network_name_problem(doc_.net, name, "").empty()) return name;
  }
}

bool NetworkWindow::add_population() {
  // Sent before anything is read or changed, so that a listener can still bring the network up to
  // date.
  emit aboutToEdit();
  auto m = std::make_unique<Model>();
  // The new model gets the data directory of the first population before the defaults are loaded.
  if (!doc_.net.populations.empty()) m->data_dir = doc_.net.populations.front().model.data_dir;
  load_defaults(*m);
  Panel panel(*m);
  show_parameters(*m, panel);
  // dt and t_end belong to the network. Its first population gives them to it; each later one
  // gives up its own defaults and takes the network's in the two lines below.
  if (doc_.net.populations.empty()) net::set_time(doc_.net, m->dt, m->t_end);
  m->dt = doc_.net.dt;
  m->t_end = doc_.net.t_end;
  net::add_population(doc_.net, fresh_name("P"), *m, 10000);
  refill();
  select_population(static_cast<int>(doc_.net.populations.size()) - 1);
  edited(QStringLiteral("add population"));
  // select_population() is silent, so the new selection is announced here, after the edit itself.
  emit populationSelected(selected_population());
  return true;
}

bool NetworkWindow::duplicate_population() {
  const int k = selected_population();
  if (k < 0) return false;
  emit aboutToEdit();
  const net::Population& p = doc_.net.populations[static_cast<std::size_t>(k)];
  // p refers to an element of the list that add_population() extends, so the model is copied out
  // first. The duplicate of "E" is called E_1, and the projections and inputs of the original are
  // not duplicated.
  const Model copy = p.model;
  net::add_population(doc_.net, fresh_name(p.name + "_"), copy, p.N);
  refill();
  select_population(static_cast<int>(doc_.net.populations.size()) - 1);
  edited(QStringLiteral("duplicate population"));
  emit populationSelected(selected_population());
  return true;
}

bool NetworkWindow::remove_population() {
  const int k = selected_population();
  if (k < 0 || doc_.net.populations.size() < 2) return false;  // a network keeps one population
  emit aboutToEdit();
  net::Network& net = doc_.net;
  // its projections and inputs go with it; later indices move down
  std::erase_if(net.projections, [k](const net::Projection& p) { return p.pre == k || p.post == k; });
  std::erase_if(net.inputs, [k](const net::Input& in) { return in.post == k; });
  // Those naming k are already gone, so every index left is either below k and stays, or above it
  // and drops by one. With population 1 of 0, 1, 2 removed, a projection from 2 to 0 becomes one
  // from 1 to 0.
  for (net::Projection& p : net.projections) {
    if (p.pre > k) --p.pre;
    if (p.post > k) --p.post;
  }
  for (net::Input& in : net.inputs)
    if (in.post > k) --in.post;
  net.populations.erase(net.populations.begin() + k);
  refill();
  // The population that moved into the free place is selected, or the new last one if k was last:
  // removing row 2 of 3 selects row 1.
  select_population(std::min<int>(k, static_cast<int>(net.populations.size()) - 1));
  edited(QStringLiteral("remove population"));
  emit populationSelected(selected_population());
  return true;
}

bool NetworkWindow::add_projection() {
  if (doc_.net.populations.empty()) return false;
  emit aboutToEdit();
  // A new projection runs from the selected population onto itself, the first one if none is
  // selected; pre and post are then changed in the table. The selected population stays the same,
  // so populationSelected is not sent.
  const int k = std::max(0, selected_population());
  const std::string& pop = doc_.net.populations[static_cast<std::size_t>(k)].name;
  net::connect(doc_.net, fresh_name("proj"), pop, pop, net::synapse_of(net::Receptor::AMPA, 100, 0.5), 1);
  refill();
  edited(QStringLiteral("add projection"));
  return true;
}

bool NetworkWindow::add_input() {
  if (doc_.net.populations.empty()) return false;
  emit aboutToEdit();
  const int k = std::max(0, selected_population());
  net::RateCourse rate;
  rate.rate_Hz = 10;
  net::add_input(doc_.net, fresh_name("input"), doc_.net.populations[static_cast<std::size_t>(k)].name,
                 net::synapse_of(net::Receptor::AMPA, 100, 0.5), rate);
  refill();
  edited(QStringLiteral("add input"));
  return true;
}

bool NetworkWindow::remove_link() {
  const int r = links_->currentRow();
  if (r < 0) return false;
  emit aboutToEdit();
  // Counted once, before the erase, because the name of the edit is chosen with it afterwards.
  // With P = 3 and row 2 a fresh count would be 2, and the projection removed would be reported as
  // an input.
  const int P = static_cast<int>(doc_.net.projections.size());
  if (r < P)
    doc_.net.projections.erase(doc_.net.projections.begin() + r);
  else
    doc_.net.inputs.erase(doc_.net.inputs.begin() + (r - P));
  refill();
  edited(r < P ? QStringLiteral("remove projection") : QStringLiteral("remove input"));
  return true;
}

// Setting the text fires itemChanged, so a value given here passes the same checks and signals as
// a typed one. The cell must already have an item.
void NetworkWindow::edit_population(int row, int column, const QString& text) {
  pops_->item(row, column)->setText(text);
}

void NetworkWindow::edit_link(int row, int column, const QString& text) {
  links_->item(row, column)->setText(text);
}

// Marks a cell as refused, or clears the mark when error is "". The role makes RefusalDelegate
// draw its frame, and the tool tip carries the reason, with the cell's own tip kept under kTipRole
// by refill(). These setters fire itemChanged themselves, so filling_ is set around them; without
// it the handlers would call each other again.
void NetworkWindow::show_refusal(QTableWidgetItem* item, const std::string& error) {
  const bool was_filling = filling_;
  filling_ = true;
  item->setData(kRefusedRole, !error.empty());
  if (error.empty()) {
    item->setToolTip(item->data(kTipRole).toString());
    item->setData(Qt::ForegroundRole, QVariant());
  } else {
    item->setToolTip(QString::fromStdString(error));
    item->setData(Qt::ForegroundRole, QColor(Qt::red));
  }
  filling_ = was_filling;
}

// Goes through the populations first, then the links, row by row; "" means that no cell is
// refused. The reason is read from the tool tip, where show_refusal() put it. The name comes from
// the network and not from the name cell, whose text may be the refused one.
QString NetworkWindow::first_refused_cell() const {
  const net::Network& net = doc_.net;
  for (int r = 0; r < pops_->rowCount() && r < static_cast<int>(net.populations.size()); ++r)
    for (int c = 0; c < kPopColumns; ++c)
      if (const QTableWidgetItem* it = pops_->item(r, c); it != nullptr && it->data(kRefusedRole).toBool())
        return QStringLiteral("population %1: %2")
            .arg(QString::fromStdString(net.populations[static_cast<std::size_t>(r)].name), it->toolTip());
  const int P = static_cast<int>(net.projections.size());
  for (int r = 0; r < links_->rowCount() && r < P + static_cast<int>(net.inputs.size()); ++r)
    for (int c = 0; c < kLinkColumns; ++c)
      if (const QTableWidgetItem* it = links_->item(r, c); it != nullptr && it->data(kRefusedRole).toBool()) {
        const std::string& name =
            r < P ? net.projections[static_cast<std::size_t>(r)].name : net.inputs[static_cast<std::size_t>(r - P)].name;
        return QStringLiteral("%1 %2: %3")
            .arg(r < P ? QStringLiteral("projection") : QStringLiteral("input"), QString::fromStdString(name),
                 it->toolTip());
      }
  return {};
}

void NetworkWindow::pop_item_changed(QTableWidgetItem* item) {
  if (filling_) return;
  // This goes out before the text is judged, so a refusal or a return without change below leaves
  // it with no networkEdited to follow.
  emit aboutToEdit();
  const int r = item->row();
  net::Population& p = doc_.net.populations[static_cast<std::size_t>(r)];
  const QString text = item->text().trimmed();
  std::string error;
  QString rounded;
  switch (item->column()) {
    case PopName:
      error = network_name_problem(doc_.net, text.toStdString(), p.name);
      if (error.empty()) p.name = text.toStdString();
      break;
    case PopType: {
      bool known = false;
      for (const char* name : kTypeNames) known = known || text == QLatin1String(name);
      if (!known) {
        error = "the type is Passive, Calmar, Destexhe, Chow or Tarn";
      } else if (text.toStdString() != p.model.HH_type) {
        // as the type menu picks it: the type's preset, the window's options kept
        set_HH_type(p.model, text.toStdString());
        apply_preset(p.model);
        // The network's dt and t_end are put back after the preset, whatever it set, since all
        // populations run on the same time steps.
        p.model.dt = doc_.net.dt;
        p.model.t_end = doc_.net.t_end;
      }
      break;
    }
    case PopN: {
      // a count of neurons keeps 0 decimals: a value with decimals is taken rounded, and said so,
      // as a field of the parameters window does
      double v = 0;
      // Any number passes here because the range applies to the rounded value: 1000000.4 is taken
      // as 1000000, while 0.4 becomes 0 and is refused below.
      error = parse_in(text, any, "N", "from 1 to 1000000", v);
      if (!error.empty()) break;
      std::string shown = format_fixed(v, 0);
      shown.erase(0, shown.find_first_not_of(' '));
      // The value is read back from the text shown, so the cell and the network cannot differ. For
      // "2.6" the text is "3", and the note says that 2.6 became 3; a number that is whole already
      // leaves the note empty.
      const double whole = std::strtod(shown.c_str(), nullptr);
      const std::string note = whole == v ? std::string() : "N keeps 0 decimals: " + text.toStdString() + " \u2192 " + shown;
      // Written as the negation of the range so that a NaN, for which both comparisons are false,
      // would be refused too.
      if (!(whole >= 1 && whole <= 1e6)) {
        error = (note.empty() ? std::string() : note + ", and ") + "N must be from 1 to 1000000";
        break;
      }
      p.N = static_cast<int>(whole);
      if (!note.empty()) {
        rounded = QStringLiteral("population %1: %2").arg(QString::fromStdString(p.name), QString::fromStdString(note));
        const bool was_filling = filling_;
        filling_ = true;
        item->setText(QString::fromStdString(shown));  // the cell shows the value taken
        filling_ = was_filling;
      }
      break;
    }
    case PopFinite: {
      const bool on = item->checkState() == Qt::Checked;
      // itemChanged tells that something about the item changed, not what; with the same check
      // state there is nothing to record.
      if (on == p.finite_size) return;
      p.finite_size = on;
      break;
    }
    default:
      return;
  }
  // Runs on success as well, to clear the mark of an earlier refusal. A refused value ends here
  // without networkEdited.
  show_refusal(item, error);
  if (error.empty())
    edited(QString::fromStdString(p.name) + QLatin1Char(' ') + pops_->horizontalHeaderItem(item->column())->text());
  if (error.empty() && !rounded.isEmpty()) emit valueRounded(rounded);
}

void NetworkWindow::link_item_changed(QTableWidgetItem* item) {
  if (filling_) return;
  emit aboutToEdit();
  const int r = item->row();
  const int P = static_cast<int>(doc_.net.projections.size());
  const bool input = r >= P;
  net::SynapseParams& s = link_syn(r);
  const QString text = item->text().trimmed();
  const std::string name = text.toStdString();
  std::string error;
  QString rounded;
  double v = 0;
  // Reads a number cell into its target, which keeps its value on a refusal. Messages name the
  // field by its column header, except for "K / p", which is called K here because the probability
  // case is handled apart.
  const auto number = [&](bool (*ok)(double), const char* domain, double& target) {
    const std::string field =
        item->column() == LinkK ? "K" : links_->horizontalHeaderItem(item->column())->text().toStdString();
    error = parse_in(text, ok, field, domain, v);
    if (error.empty()) target = v;
  };
  switch (item->column()) {
    case LinkName: {
      std::string& own = input ? doc_.net.inputs[static_cast<std::size_t>(r - P)].name
                               : doc_.net.projections[static_cast<std::size_t>(r)].name;
      error = network_name_problem(doc_.net, name, own);
      if (error.empty()) own = name;
      break;
    }
    case LinkPre:
    case LinkPost: {
      const int k = net::population_index(doc_.net, name);
      if (k < 0) {
        error = "the name of a population of the network";
        break;
      }
      // The pre cell of an input cannot be edited, so a change that comes here for an input is one
      // of post.
      if (input) {
        doc_.net.inputs[static_cast<std::size_t>(r - P)].post = k;
        break;
      }
      net::Projection& p = doc_.net.projections[static_cast<std::size_t>(r)];
      (item->column() == LinkPre ? p.pre : p.post) = k;
      // A new pre changes how many candidate partners there are, and either change can make or
      // undo a projection of a population onto itself. So the mean in-degree and the three
      // dependent cells are renewed.
      net::update_mean_in_degrees(doc_.net);
      show_connection(r);
      break;
    }
    case LinkConnectivity: {
      if (input) return;
      net::Projection& p = doc_.net.projections[static_cast<std::size_t>(r)];
      const auto c = net::connectivity_from_name(name);
      if (!c) {
        error = "the connectivity is \"in-degree\" or \"probability\"";
        break;
      }
      if (*c != p.connectivity) {
        // the same mean in-degree either way: p = K over the candidate partners, K the whole
        // number nearest p times them
        const int n_pre = doc_.net.populations[static_cast<std::size_t>(p.pre)].N;
        // With 1001 neurons onto themselves and self excluded there are 1000 candidates: K = 100
        // becomes p = 0.1, and back it becomes K = 100. A K of 1500 is limited to p = 1, and no
        // candidates give p = 0. The conversion comes before connectivity is set, so
        // mean_in_degree() still sees a projection by probability.
        const int candidates = n_pre - (net::excludes_self(p) ? 1 : 0);
        if (*c == net::Connectivity::Probability)
          p.p = candidates > 0 ? std::clamp(p.syn.K / candidates, 0.0, 1.0) : 0;
        else
          p.syn.K = std::round(net::mean_in_degree(p, n_pre));
        p.connectivity = *c;
        net::update_mean_in_degrees(doc_.net);
      }
      // The refusal is cleared first because show_connection() leaves a refused connectivity cell
      // untouched.
      show_refusal(item, error);
      show_connection(r);
      edited(links_->item(r, LinkName)->text() + QStringLiteral(" connectivity"));
      return;
    }
    case LinkAutapses: {
      if (input) return;
      net::Projection& p = doc_.net.projections[static_cast<std::size_t>(r)];
      const bool on = item->checkState() == Qt::Checked;
      // Autapses have a meaning only within one population; a change of the item that leaves the
      // check state as it was ends here as well.
      if (p.pre != p.post || on == p.autapses) return;
      p.autapses = on;
      net::update_mean_in_degrees(doc_.net);  // one candidate fewer or more
      show_connection(r);
      edited(links_->item(r, LinkName)->text() + QStringLiteral(" autapses"));
      return;
    }
    case LinkReceptor:
      if (const auto rec = net::receptor_from_name(name)) {
        // Only the kind of receptor changes; g, tau and E keep their values.
        s.receptor = *rec;
      } else {
        error = "the receptor is " + names_text(net::kReceptors);
      }
      break;
    case LinkK:
      // In this mode the cell holds p, and K is the mean in-degree that follows from it. The case
      // returns by itself, so that the edit is named "p" and the cell and its tip are written anew
      // with the resulting mean.
      if (!input && doc_.net.projections[static_cast<std::size_t>(r)].connectivity ==
                        net::Connectivity::Probability) {
        // as a network file refuses it
        net::Projection& p = doc_.net.projections[static_cast<std::size_t>(r)];
        error = parse_in(text, [](double x) { return x >= 0 && x <= 1; }, "p", "a probability, 0 to 1", v);
        if (!error.empty()) break;
        p.p = v;
        net::update_mean_in_degrees(doc_.net);
        show_refusal(item, error);
        show_connection(r);
        edited(links_->item(r, LinkName)->text() + QStringLiteral(" p"));
        return;
      }
      number(non_negative, ">= 0", s.K);
      break;
    case LinkG: number(non_negative, ">= 0", s.g_nS); break;
    case LinkTau: number(positive, "> 0", s.tau_ms); break;
    case LinkE: number(any, "a finite number", s.E_mV); break;
    case LinkDelay: {
      // Only projections have an editable delay cell, so r is below P here and indexes the
      // projections directly.
      double& delay = doc_.net.projections[static_cast<std::size_t>(r)].delay_ms;
      number(non_negative, ">= 0", delay);
      // a delay runs as whole steps of dt: taken so, the cell showing it and the status bar
      // saying so, as a field rounds to its decimals (a run with another dt says it again)
      const std::string note = error.empty() ? net::delay_rounding_note(delay, doc_.net.dt) : std::string();
      if (!note.empty()) {
        // The note was made from the typed delay just before, and it would be lost if the rounding
        // came first.
        delay = net::run_delay_ms(delay, doc_.net.dt);
        rounded = QStringLiteral("projection %1: %2").arg(links_->item(r, LinkName)->text(), QString::fromStdString(note));
        const bool was_filling = filling_;
        filling_ = true;
        item->setText(number_text(delay));  // the cell shows the value taken
        filling_ = was_filling;
      }
      break;
    }
    case LinkRate:
      // Reached for inputs with a constant rate only, since the rate cells of projections and of
      // other courses are read-only; r - P is therefore a valid index.
      number(non_negative, ">= 0", doc_.net.inputs[static_cast<std::size_t>(r - P)].rate.rate_Hz);
      break;
    default:
      return;
  }
  show_refusal(item, error);
  if (error.empty())
    edited(links_->item(r, LinkName)->text() + QLatin1Char(' ') +
           (item->column() == LinkK ? QStringLiteral("K") : links_->horizontalHeaderItem(item->column())->text()));
  // The rounding is reported after networkEdited, when the network already holds the value that
  // the message names.
  if (error.empty() && !rounded.isEmpty()) emit valueRounded(rounded);
}

}  // namespace rdsim
