// The CSV files of a network run, in the format of a single run's (a header line, numbers as
// their shortest exact text, files/NumberText.h):
//   time course: t_ms, then per population nu_<pop>_Hz and V_Nts_<pop>_mV, per projection and
//     input g_<name>_nS (the conductance onto one neuron), and with a direct simulation
//     nu_direct_<pop>_Hz per population;
//   profiles: a population column before the single run's columns (with profiles at
//     intervals, a column t_ms before it, one block of every population's rows per time);
//   raster: t_ms,population,neuron.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "network/Network.h"
#include "files/CsvExport.h"
#include "network/NetworkRun.h"

namespace rdsim {

[[nodiscard]] std::vector<std::string> network_columns(const net::Network& net, bool direct);
void write_network_header(std::FILE* f, const net::Network& net, bool direct);
// The row of the step just done. Each returns false when a write failed.
bool write_network_row(std::FILE* f, const net::Network& net, const net::NetworkRun& run);
// The same numbers kept, appended to rows, and written later as the same text (rows holds
// `columns` numbers per row).
void append_network_row(std::vector<double>& rows, const net::Network& net,
                        const net::NetworkRun& run);
bool write_network_rows(std::FILE* f, const std::vector<double>& rows, std::size_t columns);
bool write_network_profiles_csv(std::FILE* f, const net::Network& net);
// Every population's profile rows at one time, t_ms first (the header "t_ms,population," and
// the profiles' columns is written by the caller).
bool write_network_timed_profile_rows(std::FILE* f, const net::Network& net, double t_ms);
// The raster rows of the step just done (the listed neurons of every population).
bool write_network_raster_rows(std::FILE* f, const net::Network& net, const net::NetworkRun& run);
// The spikes of the step just done, kept (the same as the rows above).
void append_network_raster(std::vector<RasterSpike>& spikes, const net::Network& net,
                           const net::NetworkRun& run);
// A run's raster as rdsim-batch --network --raster writes it: "t_ms,population,neuron".
bool write_network_raster_csv(std::FILE* f, const net::Network& net, std::span<const RasterSpike> spikes);

}  // namespace rdsim
