// The canonical runs whose outputs are kept under tests/golden/data: each neuron type's default,
// the options one at a time, the stimulus modes and two runs in a row. make_golden writes them
// (scripts/regenerate-golden); test_golden compares every build against them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rdsim::golden {

struct Case {
  const char* name;  // file stem under tests/golden/data
  const char* type;  // picked as from the menu
  bool fix_threshold = false;
  bool without_f = false;
  bool without_a = false;
  int tvd = -1;  // -1: as the type leaves it; 0/1: "II-order TVD-scheme"
  std::vector<std::pair<const char*, const char*>> texts;  // control word, typed text
  int runs = 1;
};

// Columns of a table of numbers with a header.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

// What a case leaves: every step of every run (t_ms, nu_Hz, V_Nts_mV) and the profiles after
// the last step (one row per cell 0..Nts).
struct Result {
  Table steps;
  Table profiles;
};

[[nodiscard]] const std::vector<Case>& cases();

// Runs a case from start-up as rdsim-batch does, with the data files of data_dir.
[[nodiscard]] Result run_case(const Case& c, const std::string& data_dir);

// The two files of a case: <dir>/<name>.steps.csv and <dir>/<name>.profiles.csv.
[[nodiscard]] std::string steps_path(const std::string& dir, const Case& c);
[[nodiscard]] std::string profiles_path(const std::string& dir, const Case& c);

// Writes a table as CSV with enough digits for the comparison; reads it back. read_table
// throws std::runtime_error naming the file on anything it cannot read.
void write_table(const std::string& path, const Table& t);
[[nodiscard]] Table read_table(const std::string& path);

}  // namespace rdsim::golden
