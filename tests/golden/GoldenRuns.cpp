/*
 * Sets up a fresh model for each canonical case as a user would, through the panel, runs it and
 * returns its numbers as two tables. A hooks object adds a row to the first table while the
 * simulation runs; the second is filled from the model's profiles once the last run has ended. The
 * CSV writer and reader are a pair: what one writes the other parses back, and the reader stops
 * with an exception at the first malformed row.
 */
#include "golden/GoldenRuns.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::golden {

namespace {

// Runs are kept short (30 ms instead of the default 100 ms) so that the stored files stay small;
// every case still reaches its first wave of firing.
const std::vector<Case> kCases = {
    {"passive", "Passive", false, false, false, -1, {{"t_end", "30"}}},
    {"calmar", "Calmar", false, false, false, -1, {{"t_end", "30"}}},
    {"destexhe", "Destexhe", false, false, false, -1, {{"t_end", "30"}}},
    {"chow", "Chow", false, false, false, -1, {{"t_end", "30"}}},
    {"tarn", "Tarn", false, false, false, -1, {{"t_end", "30"}}},
    {"tarn_tvd_off", "Tarn", false, false, false, 0, {{"t_end", "30"}}},
    {"tarn_without_a", "Tarn", false, false, true, -1, {{"t_end", "30"}}},
    {"tarn_without_f", "Tarn", false, true, false, -1, {{"t_end", "30"}}},
    {"chow_fixed_threshold", "Chow", true, false, false, -1, {{"t_end", "30"}}},
    {"destexhe_pulse_train",
     "Destexhe",
     false,
     false,
     false,
     -1,
     {{"t_end", "30"}, {"nu_ind", "200"}, {"t_ind", "1"}, {"I_ind", "2000"}}},
    {"calmar_sine",
     "Calmar",
     false,
     false,
     false,
     -1,
     {{"t_end", "30"}, {"nu_ind", "100"}, {"t_ind", "25"}, {"I_ind", "1500"}}},
    {"destexhe_chirp",
     "Destexhe",
     false,
     false,
     false,
     -1,
     {{"t_end", "30"}, {"nu_ind", "-2000"}, {"t_ind", "20"}, {"I_ind", "1500"}}},
    {"tarn_two_runs", "Tarn", false, false, false, -1, {{"t_end", "15"}}, 2},
};

// Keeps references only, so the panel and the table must outlive it.
class Recorder : public RunHooks {
 public:
  Recorder(Panel& p, Table& steps) : panel_(p), steps_(steps) {}
  void show_parameters(Model& m) override { rdsim::show_parameters(m, panel_); }
  void plot_time_point(Model& m) override {
    // Seconds and volts become ms and mV here; the order must match the header set in run_case.
    steps_.rows.push_back({m.t * 1000, m.nu, m.V[static_cast<std::size_t>(m.Nts)] * 1000});
  }

 private:
  Panel& panel_;
  Table& steps_;
};

}  // namespace

const std::vector<Case>& cases() { return kCases; }

Result run_case(const Case& c, const std::string& data_dir) {
  auto model = std::make_unique<Model>();
  Model& m = *model;
  m.data_dir = data_dir;
  load_defaults(m);
  Panel panel(m);
  show_parameters(m, panel);
  // The type is picked before the boxes and texts, so that a case's own options are applied on top
  // of it.
  if (!select_neuron_type(m, panel, c.type))
    throw std::runtime_error(std::string("unknown neuron type ") + c.type);
  if (c.fix_threshold) panel.set_checked(Box::FixThreshold, true);
  if (c.without_f) panel.set_checked(Box::WithoutF, true);
  if (c.without_a) panel.set_checked(Box::WithoutA, true);
  // A negative tvd leaves the box untouched; 0 clears it and 1 ticks it.
  if (c.tvd >= 0) panel.set_checked(Box::TVD, c.tvd == 1);
  for (const auto& [word, text] : c.texts) {
    Ctl ctl{};
    if (!control_by_word(word, ctl))
      throw std::runtime_error(std::string("unknown control ") + word);
    panel.set_text(ctl, text);
  }

  Result r;
  r.steps.header = {"t_ms", "nu_Hz", "V_Nts_mV"};
  Recorder rec(panel, r.steps);
  // The model is not set up again between runs, and the rows of all runs go into one table: with
  // runs = 2 the second run's steps follow the first's.
  for (int k = 0; k < c.runs; ++k) run_simulation(m, rec);
  // rec is destroyed before the model, which must not keep a pointer to it.
  m.hooks = nullptr;

  r.profiles.header = {"ro", "Hzrd", "V",  "VT", "g_ph", "dVdt",
                       "nn", "yK",   "nA", "lA", "nM",   "wAHP"};
  // Same order as the header above; a profile added to one list must be added to the other.
  const Profile* cols[] = {&m.ro, &m.Hzrd, &m.V,  &m.VT, &m.g_ph, &m.dVdt,
                           &m.nn, &m.yK,   &m.nA, &m.lA, &m.nM,   &m.wAHP};
  // Nts is itself a cell, so there are Nts + 1 rows.
  for (int i = 0; i <= m.Nts; ++i) {
    std::vector<double> row;
    for (const Profile* p : cols) row.push_back((*p)[static_cast<std::size_t>(i)]);
    r.profiles.rows.push_back(std::move(row));
  }
  return r;
}

std::string steps_path(const std::string& dir, const Case& c) {
  return dir + "/" + c.name + ".steps.csv";
}
std::string profiles_path(const std::string& dir, const Case& c) {
  return dir + "/" + c.name + ".profiles.csv";
}

void write_table(const std::string& path, const Table& t) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  for (std::size_t j = 0; j < t.header.size(); ++j)
    std::fprintf(f, "%s%s", j ? "," : "", t.header[j].c_str());
  std::fputc('\n', f);
  // 13 significant digits: far finer than the comparison's 1e-9 of a column's largest value.
  for (const auto& row : t.rows) {
    for (std::size_t j = 0; j < row.size(); ++j) std::fprintf(f, "%s%.13g", j ? "," : "", row[j]);
    std::fputc('\n', f);
  }
  // Closing writes out what is still buffered, so a failure at that point is reported too.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

Table read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Table t;
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error(path + ": no header");
  {
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) t.header.push_back(cell);
  }
  int n = 1;
  while (std::getline(in, line)) {
    ++n;
    std::vector<double> row;
    std::stringstream ss(line);
    std::string cell;
    // An empty cell after a final comma is not delivered: "1,2," yields two cells, and the column
    // count below catches it.
    while (std::getline(ss, cell, ',')) {
      std::size_t used = 0;
      double v = 0;
      try {
        v = std::stod(cell, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stod stops at the first character it can't use: "1.5x" gives used = 3 against a size of 4.
      // An empty cell has 0 for both, hence its own test.
      if (used != cell.size() || cell.empty())
        throw std::runtime_error(path + ", line " + std::to_string(n) + ": \"" + cell +
                                 "\" is not a number");
      row.push_back(v);
    }
    // A blank line has no cells, so it is refused here as well, even at the end of the file.
    if (row.size() != t.header.size())
      throw std::runtime_error(path + ", line " + std::to_string(n) + ": wrong number of columns");
    t.rows.push_back(std::move(row));
  }
  return t;
}

}  // namespace rdsim::golden
