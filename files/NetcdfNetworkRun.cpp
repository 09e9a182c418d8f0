/*
 * Turns the row-by-row time course of a network run into one array per NetCDF variable, and writes
 * it with the profiles and spike counts. The work goes in two passes: first dimensions, variables
 * and attributes are defined, then, after end_definitions, the values are put. A variable that
 * does not apply keeps the id -1 from the first pass, and the second pass skips it by that id or
 * by the same flag. Failures are not tested on the way, since the writer keeps the first one until
 * close().
 */
#include "files/NetcdfNetworkRun.h"

#include <cstddef>
#include <limits>
#include <string>

#include "files/CsvExport.h"
#include "files/NetcdfWriter.h"
#include "files/NetworkCsv.h"
#include "model/Model.h"
#include "rdsim/Version.h"

namespace rdsim {

namespace {

using Type = NetcdfWriter::Type;

// Column `column` of the rows (of `width` numbers each), one value per step.
std::vector<double> column_of(const std::vector<double>& rows, std::size_t width,
                              std::size_t column) {
  // Takes every width-th number from index column on: with a width of 7 and 14 numbers, column 2
  // gives rows[2] and rows[9].
  std::vector<double> out;
  // A width of 0 would divide by zero below and keep the loop at the same index.
  if (width == 0) return out;
  out.reserve(rows.size() / width);
  for (std::size_t at = column; at < rows.size(); at += width) out.push_back(rows[at]);
  return out;
}

// Several columns after each other: the values of a variable over (outer, t).
void append_columns(std::vector<double>& out, const std::vector<double>& rows, std::size_t width,
                    std::size_t first, std::size_t count, std::size_t stride) {
  // The result holds one column whole before the next, which is the (outer, t) order of the
  // variables. With first 1, stride 2 and count 2 it takes columns 1 and 3.
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<double> c = column_of(rows, width, first + i * stride);
    out.insert(out.end(), c.begin(), c.end());
  }
}

}  // namespace

std::string write_netcdf_network_run(const std::string& path, const net::Network& net,
                                     const NetcdfNetworkRun& run) {
  const std::size_t P = net.populations.size();
  const std::size_t G = net.projections.size() + net.inputs.size();
  // This must be the width the rows were recorded with, so direct_columns has to tell truly
  // whether they hold nu_direct; a wrong flag would shift the values from row to row.
  const std::size_t width = network_columns(net, run.direct_columns).size();
  const std::size_t steps = width == 0 ? 0 : run.rows.size() / width;
  // The columns of a row: t, (nu, V_Nts) per population, g per synapse, nu_direct per
  // population with a direct simulation, nu_fired per population.
  const std::size_t g_first = 1 + 2 * P, direct_first = g_first + G;
  // With P = 2, G = 3 and a direct simulation, g starts at column 5, nu_direct at 8 and nu_fired
  // at 10 of 12; without one, nu_fired starts at 8 of 10. The order is that of network_columns,
  // and a change there has to be made here too.
  const std::size_t fired_first = direct_first + (run.direct_columns ? P : 0);

  // The profiles on one t* grid when every population has the same, else by cell.
  std::size_t widest = 0;
  bool same = true;
  for (const net::Population& p : net.populations) {
    const auto cells = static_cast<std::size_t>(last_profile_cell(p.model) + 1);
    // The first population passes because widest is still 0; the later ones need the same number
    // of cells and exactly the same dts. So widest may be raised only after this test.
    same = same && (widest == 0 || (cells == widest && p.model.dts == net.populations[0].model.dts));
    widest = cells > widest ? cells : widest;
  }
  const auto& columns = profile_columns();
  // Column j of the populations as one (population, cell) array. With 3 and 5 cells, widest is 5:
  // population 0 fills slots 0 to 2, slots 3 and 4 stay NaN, and population 1 starts at slot 5.
  const auto profile_of = [&](std::size_t j) {
    std::vector<double> out(P * widest, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < P; ++i) {
      const Model& m = net.populations[i].model;
      for (int k = 0; k <= last_profile_cell(m); ++k)
        out[i * widest + static_cast<std::size_t>(k)] = columns[j].at(m, k);
    }
    return out;
  };

  NetcdfWriter w(path);
  const int population = w.dim("population", P);
  const int t = w.dim("t", steps);
  const int synapse = w.dim("synapse", G);
  const int cell = w.dim(same ? "tstar" : "cell", widest);
  const int nu = w.var("nu", Type::Double, {population, t}, "Hz", "population rate nu");
  const int V = w.var("V_Nts", Type::Double, {population, t}, "mV", "potential of cell Nts");
  const int N = w.var("N", Type::Int64, {population}, "1", "neurons of the population");
  const int type = w.var("type", Type::Text, {population}, "");
  // Without a projection or input there is no g to write, and -1 marks that for the second pass.
  const int g = G > 0 ? w.var("g", Type::Double, {synapse, t}, "nS",
                              "conductance of a projection or input onto one neuron")
                      : -1;
  // Variable ids by the index of the profile column. Columns marked whole and t* keep -1 here; t*
  // has an id of its own because its shape depends on the grids.
  std::vector<int> profile(columns.size(), -1);
  int tstar = -1;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (columns[j].whole) continue;
    if (std::string(columns[j].name) == "tstar_ms")
      tstar = same ? w.var("tstar", Type::Double, {cell}, "ms", "time since the last spike")
                   : w.var("tstar", Type::Double, {population, cell}, "ms", "time since the last spike");
    else
      profile[j] = w.var(columns[j].name, Type::Double, {population, cell}, columns[j].unit,
                         std::string("profile ") + columns[j].name + " after the last step");
  }
  const int nu_direct = run.direct_columns ? w.var("nu_direct", Type::Double, {population, t}, "Hz",
                                                   "direct simulation's rate")
                                           : -1;
  const int nu_fired = w.var("nu_fired", Type::Double, {population, t}, "Hz",
                             "flux fired in each step");
  // The profiles at intervals: one t* grid when every population's history has the same.
  const bool history = !run.profiles.empty() && run.profiles.size() == P;
  // The grids are compared value by value, so a one-dimensional t* is used only when both lengths
  // and times agree in every history.
  bool history_same = true;
  std::size_t history_widest = 0;
  if (history) {
    for (const ProfileHistory& h : run.profiles) {
      history_same = history_same && h.tstar_ms() == run.profiles.front().tstar_ms();
      history_widest = h.tstar_ms().size() > history_widest ? h.tstar_ms().size() : history_widest;
    }
  }
  std::vector<int> history_var(columns.size(), -1);
  int t_profile_var = -1, tstar_profile_var = -1;
  if (history) {
    // The recorded times come from the first history and stand for every population, so the other
    // histories must hold as many records as the first.
    const int t_profile = w.dim("t_profile", run.profiles.front().t_ms().size());
    const int cell_profile = w.dim(history_same ? "tstar_profile" : "cell_profile", history_widest);
    t_profile_var = w.var("t_profile", Type::Double, {t_profile}, "ms", "time of recorded profiles");
    const char* tstar_long = "time since the last spike, of the recorded profiles";
    tstar_profile_var =
        history_same ? w.var("tstar_profile", Type::Double, {cell_profile}, "ms", tstar_long)
                     : w.var("tstar_profile", Type::Double, {population, cell_profile}, "ms", tstar_long);
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (!columns[j].whole && std::string(columns[j].name) != "tstar_ms")
        history_var[j] = w.var((std::string(columns[j].name) + "_history").c_str(), Type::Double,
                               {population, t_profile, cell_profile}, columns[j].unit,
                               std::string("profile ") + columns[j].name + " over time");
  }
  // The direct simulation's spike counts, each population's padded to the most neurons.
  const bool counts = !run.spike_counts.empty() && run.spike_counts.size() == P;
  std::size_t most_neurons = 0;
  for (const auto& c : run.spike_counts) most_neurons = c.size() > most_neurons ? c.size() : most_neurons;
  int neuron_var = -1, spike_count_var = -1;
  if (counts) {
    const int neuron = w.dim("neuron", most_neurons);
    neuron_var = w.var("neuron", Type::Int64, {neuron}, "1", "neuron");
    spike_count_var = w.var("spike_count", Type::Int64, {population, neuron}, "1",
                            "spikes of each neuron in the run, -1 past a population's neurons");
  }
  // A variable named like its dimension is that dimension's coordinate in NetCDF, so readers find
  // the times and names as labels of the axes.
  const int t_var = w.var("t", Type::Double, {t}, "ms", "time");
  const int population_var = w.var("population", Type::Text, {population}, "");
  const int synapse_var = w.var("synapse", Type::Text, {synapse}, "");

  w.global_text("kind", "rdsim-network-run");
  w.global_text("rdsim_version", kVersion);
  w.global_int("stopped", run.stopped ? 1 : 0);
  w.global_int("direct", run.direct_neurons);
  w.global_text("failed_population", run.failed_population);
  w.global_text("network_file", run.network_file);
  w.end_definitions();

  w.put(t_var, column_of(run.rows, width, 0));
  std::vector<double> values;
  // nu and V_Nts alternate in a row, hence the stride of 2: nu from column 1, V_Nts from column 2.
  append_columns(values, run.rows, width, 1, P, 2);
  w.put(nu, values);
  values.clear();
  append_columns(values, run.rows, width, 2, P, 2);
  w.put(V, values);
  if (g >= 0) {
    values.clear();
    append_columns(values, run.rows, width, g_first, G, 1);
    w.put(g, values);
  }
  if (nu_direct >= 0) {
    values.clear();
    append_columns(values, run.rows, width, direct_first, P, 1);
    w.put(nu_direct, values);
  }
  values.clear();
  append_columns(values, run.rows, width, fired_first, P, 1);
  w.put(nu_fired, values);
  if (history) {
    w.put(t_profile_var, run.profiles.front().t_ms());
    // each population's rows padded with NaN to the widest population's cells
    const std::size_t times = run.profiles.front().t_ms().size();
    // Spreads rows of width_of numbers to rows of history_widest. With width_of 3 and
    // history_widest 5, row 1 moves from indices 3 to 5 to indices 5 to 7, and 8 and 9 stay NaN.
    // rows must hold at least count * width_of numbers.
    const auto pad = [&](const std::vector<double>& rows, std::size_t width_of, std::size_t count) {
      std::vector<double> out(count * history_widest, std::numeric_limits<double>::quiet_NaN());
      for (std::size_t r = 0; r < count; ++r)
        for (std::size_t k = 0; k < width_of; ++k) out[r * history_widest + k] = rows[r * width_of + k];
      return out;
    };
    if (history_same) {
      w.put(tstar_profile_var, run.profiles.front().tstar_ms());
    } else {
      values.clear();
      for (const ProfileHistory& h : run.profiles) {
        const std::vector<double> row = pad(h.tstar_ms(), h.tstar_ms().size(), 1);
        values.insert(values.end(), row.begin(), row.end());
      }
      w.put(tstar_profile_var, values);
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (history_var[j] < 0) continue;
      values.clear();
      for (const ProfileHistory& h : run.profiles) {
        // The populations follow each other, each with its times and, within a time, its cells,
        // which is the order of the variable's three dimensions.
        const std::vector<double> rows = pad(h.padded(j), h.tstar_ms().size(), times);
        values.insert(values.end(), rows.begin(), rows.end());
      }
      w.put(history_var[j], values);
    }
  }
  if (counts) {
    // -1 tells a slot without a neuron from a neuron that never fired, which has 0.
    std::vector<long long> numbers(most_neurons), padded(P * most_neurons, -1);
    for (std::size_t k = 0; k < most_neurons; ++k) numbers[k] = static_cast<long long>(k);
    for (std::size_t i = 0; i < P; ++i)
      for (std::size_t k = 0; k < run.spike_counts[i].size(); ++k)
        padded[i * most_neurons + k] = run.spike_counts[i][k];
    w.put(neuron_var, numbers);
    w.put(spike_count_var, padded);
  }
  std::vector<long long> neurons;
  std::vector<std::string> types, names, synapses;
  for (const net::Population& p : net.populations) {
    neurons.push_back(p.N);
    types.emplace_back(p.model.HH_type);
    names.push_back(p.name);
  }
  // Projections before inputs, as in the g columns of a row, so that the name at index i belongs
  // to row i of g.
  for (const net::Projection& p : net.projections) synapses.push_back(p.name);
  for (const net::Input& in : net.inputs) synapses.push_back(in.name);
  w.put(N, neurons);
  w.put(type, types);
  w.put(population_var, names);
  w.put(synapse_var, synapses);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (profile[j] >= 0) w.put(profile[j], profile_of(j));
    if (std::string(columns[j].name) != "tstar_ms") continue;
    // profile_of gives one grid per population; when they are the same, the first widest numbers,
    // population 0's grid, are kept to fit the one-dimensional tstar.
    std::vector<double> grid = profile_of(j);
    if (same) grid.resize(widest);
    w.put(tstar, grid);
  }
  if (!w.close()) return w.problem();
  return {};
}

}  // namespace rdsim
