// make_threshold_table: derives the table of spike threshold against dV/dt of the Tarn or Chow
// type ("set_VTh(dVdt)_Tarn.dat", "set_VTh(dVdt)_Chow.dat") from a single-neuron simulation.
//
// Under constant currents from just above the full neuron's rheobase up to where the reduced
// neuron's dV/dt at a spike reaches 20 mV/ms, the full neuron fires; at each of its spikes the
// reduced neuron is read (its depolarisation above rest is the threshold, its dV/dt the
// argument) and then given the reset of a neuron that has just fired. docs/threshold-tables.md
// describes the definition and the file.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Model.h"
#include "tools/ThresholdNeuron.h"

namespace {

using rdsim::Model;
using rdsim::tools::NeuronPair;
using rdsim::tools::SpikeCurrents;

constexpr double kStep = 5e-6;   // s: integration step of both neurons
constexpr double kTrain = 0.5;   // s: length of every stimulus
constexpr int kAmplitudes = 60;  // stimulus amplitudes of a table
constexpr double kTopDVdt = 20;  // mV/ms: the reduced neuron's dV/dt that ends the range
constexpr double kStuck = 0.01;  // s: a full neuron above −20 mV this long does not repolarise
constexpr std::size_t kMaxRecords = 2000;

// One spike of the full neuron after the first of its train.
struct Record {
  double amplitude;     // pA
  double interval_ms;   // time since the previous spike
  int spike;            // number of the spike in its train, from 1
  double threshold_mV;  // reduced neuron's potential above rest
  double dVdt;          // reduced neuron's dV/dt, mV/ms (= V/s)
};

struct Train {
  std::vector<Record> records;
  int spikes = 0;
  double last_spike = 0;  // s
  bool repolarises = true;
};

// A constant current of `amplitude` pA from t = 0 to `length`, both neurons from rest.
Train run_train(const Model& m, const SpikeCurrents& spike, double amplitude, double length) {
  Train train;
  NeuronPair pair(m, spike, kStep);
  const double I_stim = amplitude * 1e-9 / m.Square;  // mA/cm², as the stimulus of the model
  const long steps = std::lround(length / kStep);
  const long stuck_steps = std::lround(kStuck / kStep);
  long last_spike = 0;
  long above = 0;
  for (long k = 1; k <= steps; ++k) {
    const bool fired = pair.advance(I_stim);
    above = pair.full_V() >= -0.02 ? above + 1 : 0;
    if (above > stuck_steps) {
      train.repolarises = false;
      break;
    }
    if (!fired) continue;
    ++train.spikes;
    if (train.spikes > 1) {
      train.records.push_back({amplitude, static_cast<double>(k - last_spike) * kStep * 1000,
                               train.spikes, (pair.reduced_V() - m.Vrest) * 1000,
                               pair.reduced_dVdt(I_stim)});
    }
    pair.reset_reduced();
    last_spike = k;
    train.last_spike = static_cast<double>(k) * kStep;
  }
  return train;
}

// Repetitive firing: at least three spikes, the last one in the second half of the train.
bool fires_repetitively(const Train& train) {
  return train.repolarises && train.spikes >= 3 && train.last_spike > kTrain / 2;
}

double top_dVdt(const Train& train) {
  double top = -std::numeric_limits<double>::infinity();
  for (const Record& r : train.records) top = std::max(top, r.dVdt);
  return top;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The smallest amplitude (to 0.1 pA) at which the full neuron fires repetitively.
double find_rheobase(const Model& m, const SpikeCurrents& spike) {
  double lo = 0, hi = 100;
  while (!fires_repetitively(run_train(m, spike, hi, kTrain))) {
    lo = hi;
    hi *= 2;
    if (hi > 1e6) fail("the full neuron does not fire repetitively up to 1 uA");
  }
  while (hi - lo > 0.1) {
    const double mid = (lo + hi) / 2;
    (fires_repetitively(run_train(m, spike, mid, kTrain)) ? hi : lo) = mid;
  }
  return std::ceil(hi * 10) / 10;
}

// The amplitude at which the reduced neuron's largest dV/dt at a spike reaches kTopDVdt.
double find_top(const Model& m, const SpikeCurrents& spike, double rheobase) {
  auto reaches = [&](double amplitude) {
    const Train train = run_train(m, spike, amplitude, kTrain);
    if (!fires_repetitively(train))
      fail("the full neuron stops firing repetitively at " + std::to_string(amplitude) + " pA");
    return top_dVdt(train) >= kTopDVdt;
  };
  double lo = rheobase, hi = rheobase * 1.5;
  while (!reaches(hi)) {
    lo = hi;
    hi *= 1.5;
    if (hi > 1e6) fail("the reduced neuron's dV/dt at a spike stays below 20 mV/ms up to 1 uA");
  }
  while (hi - lo > 1e-3 * hi) {
    const double mid = (lo + hi) / 2;
    (reaches(mid) ? hi : lo) = mid;
  }
  return hi;
}

// Keeps, in the order in which the trains produced them, the records whose dV/dt exceeds that of
// every record kept before; so the table ascends strictly in dV/dt. At most kMaxRecords.
void extend_table(std::vector<Record>& table, const std::vector<Record>& train) {
  for (const Record& r : train) {
    if (table.size() >= kMaxRecords) return;
    if (table.empty() || r.dVdt > table.back().dVdt) table.push_back(r);
  }
}

// The parameters of the cell that --set may change, in the model's units.
struct Field {
  const char* name;
  double Model::*field;
};
constexpr Field kFields[] = {
    {"Vrest", &Model::Vrest},
    {"C_membr", &Model::C_membr},
    {"tau_m", &Model::tau_m},
    {"Square", &Model::Square},
    {"gL", &Model::gL},
    {"gK", &Model::gK},
    {"gKA", &Model::gKA},
    {"gKM", &Model::gKM},
    {"gAHP", &Model::gAHP},
    {"EK", &Model::EK},
    {"EKA", &Model::EKA},
    {"EKM", &Model::EKM},
    {"EAHP", &Model::EAHP},
    {"Vreset", &Model::Vreset},
    {"t_ref", &Model::t_ref},
    {"n_reset", &Model::n_reset},
    {"yK_reset", &Model::yK_reset},
    {"nA_reset", &Model::nA_reset},
    {"lA_reset", &Model::lA_reset},
};

void apply_setting(Model& m, const std::string& setting) {
  const std::size_t eq = setting.find('=');
  const std::string name = setting.substr(0, eq);
  for (const Field& f : kFields) {
    if (eq == std::string::npos || name != f.name) continue;
    const std::string text = setting.substr(eq + 1);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
      fail("--set " + setting + ": the value is not a number");
    m.*(f.field) = value;
    return;
  }
  fail("--set " + setting + ": expected NAME=VALUE with NAME one of the cell's parameters");
}

std::string format_table(const std::vector<Record>& records) {
  std::string text;
  char line[256];
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    // Column 4 ranks the records; the last is the largest, so the whole table is used.
    std::snprintf(line, sizeof line, "%.10g %.10g %d %d %.10g %.10g\n", r.amplitude, r.interval_ms,
                  r.spike, static_cast<int>(k + 1), r.threshold_mV, r.dVdt);
    text += line;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "make_threshold_table: derives the table of spike threshold against dV/dt of a "
      "neuron type from a simulation of one neuron with and without its spike currents."};
  std::string type;
  std::string out;
  std::vector<std::string> settings;
  bool verbose = false;
  app.add_option("--type", type, "Neuron type")->required()->check(CLI::IsMember({"Tarn", "Chow"}));
  app.add_option("--out", out, "Output file (default: standard output)");
  app.add_option("--set", settings,
                 "Change a parameter of the type's preset, NAME=VALUE in the model's units "
                 "(V, s, mS/cm2, mF/cm2, cm2), e.g. --set gKM=1.0; repeatable");
  app.add_flag("--verbose", verbose, "Report the stimulus range and the record count on stderr");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    Model m;
    rdsim::load_defaults(m);
    rdsim::set_HH_type(m, type);
    rdsim::apply_preset(m);
    for (const std::string& s : settings) apply_setting(m, s);
    rdsim::tools::balance_cell(m);
    const SpikeCurrents spike = rdsim::tools::spike_currents_for(m.type);

    const double rheobase = find_rheobase(m, spike);
    const double top = find_top(m, spike, rheobase);
    std::vector<Record> records;
    std::size_t spikes = 0;
    for (int k = 0; k < kAmplitudes; ++k) {
      const double x =
          rheobase * std::pow(top / rheobase, static_cast<double>(k) / (kAmplitudes - 1));
      const double amplitude = std::ceil(x * 10 - 1e-6) / 10;  // 0.1 pA, not below the rheobase
      const Train train = run_train(m, spike, amplitude, kTrain);
      if (!train.repolarises)
        fail("the full neuron does not repolarise at " + std::to_string(amplitude) + " pA");
      spikes += train.records.size();
      extend_table(records, train.records);
    }
    if (records.size() < 2 || !(records.back().dVdt > 0))
      fail("too few records with a rising dV/dt for a table");

    if (verbose) {
      std::fprintf(stderr, "%s: %.1f to %.1f pA, %zu spikes after the first, %zu records\n",
                   type.c_str(), rheobase, top, spikes, records.size());
    }
    const std::string text = format_table(records);
    if (out.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
      std::FILE* f = std::fopen(out.c_str(), "wb");
      if (f == nullptr) fail("cannot write " + out);
      const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      if (std::fclose(f) != 0 || !ok) fail("cannot write " + out);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_threshold_table: %s\n", e.what());
    return 1;
  }
  return 0;
}
