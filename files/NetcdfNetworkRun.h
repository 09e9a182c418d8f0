// A network run as a NetCDF 4 file, in the layout that the Python package's
// NetworkResult.save writes and rdsim.load_result reads: the dimensions population, t (ms) and
// synapse (projections, then inputs); nu (Hz) and V_Nts (mV) over (population, t), g (nS) over
// (synapse, t), nu_fired (Hz) over (population, t), with a direct simulation nu_direct (Hz)
// over (population, t); N and type per
// population; the profiles after the last step over (population, tstar), or over (population,
// cell) with t* beside them when the populations' grids differ (NaN past a population's cells);
// with profiles recorded at intervals, each profile's history <name>_history over (population,
// t_profile, tstar_profile), or over (population, t_profile, cell_profile) with tstar_profile
// beside them when the grids differ; with a direct simulation, spike_count over (population,
// neuron), -1 past a population's neurons; how the run ended and the network file as attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/ProfileHistory.h"
#include "network/Network.h"

namespace rdsim {

struct NetcdfNetworkRun {
  std::vector<double> rows;  // the time course as append_network_row keeps it, step by step
  bool direct_columns = false;  // whether rows hold nu_direct (network_columns' `direct`)
  int direct_neurons = 0;       // neurons of the direct simulation in all (0: none)
  bool stopped = false;         // a stop request ended the run
  std::string failed_population;  // the population whose step ended the run, "" for none
  std::string network_file;       // the network file's text
  // The profiles recorded at intervals, one history per population (none: not recorded).
  std::vector<ProfileHistory> profiles;
  // The direct simulation's spikes of each neuron, one list per population (none without one).
  std::vector<std::vector<std::int32_t>> spike_counts;
};

// Writes the file at path (created anew); the profiles are the populations' after the last
// step. "" when written, else the problem ("NetCDF: Permission denied").
[[nodiscard]] std::string write_netcdf_network_run(const std::string& path,
                                                   const net::Network& net,
                                                   const NetcdfNetworkRun& run);

}  // namespace rdsim
