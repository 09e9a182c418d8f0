/*
 * Writes a network run as CSV: the time course, the profiles and the spikes. network_columns fixes
 * the column order and row_values gives the numbers in that order, both for rows written at once
 * and for rows kept in memory and written later by write_network_rows. The row writers return
 * false once a write has failed, and the file stays open for the caller.
 */
#include "files/NetworkCsv.h"

#include "model/Model.h"
#include "files/CsvExport.h"
#include "files/NumberText.h"

namespace rdsim {

namespace {

// ",<number>" after the text so far.
bool put(std::FILE* f, double v) {
  // One place more than the longest number, for the comma. The text is written by its length, from
  // buf to the end that put_shortest returns.
  char buf[kShortestTextMax + 1];
  buf[0] = ',';
  char* end = put_shortest(buf + 1, v);
  return std::fwrite(buf, 1, static_cast<std::size_t>(end - buf), f) ==
         static_cast<std::size_t>(end - buf);
}

bool put_first(std::FILE* f, double v) {
  char buf[kShortestTextMax];
  char* end = put_shortest(buf, v);
  return std::fwrite(buf, 1, static_cast<std::size_t>(end - buf), f) ==
         static_cast<std::size_t>(end - buf);
}

}  // namespace

// One population A, one input B and no direct simulation give t_ms, nu_A_Hz, V_Nts_A_mV, g_B_nS,
// nu_fired_A_Hz. row_values and write_netcdf_network_run count on this order.
std::vector<std::string> network_columns(const net::Network& net, bool direct) {
  std::vector<std::string> c{"t_ms"};
  for (const net::Population& p : net.populations) {
    c.push_back("nu_" + p.name + "_Hz");
    c.push_back("V_Nts_" + p.name + "_mV");
  }
  for (const net::Projection& p : net.projections) c.push_back("g_" + p.name + "_nS");
  for (const net::Input& in : net.inputs) c.push_back("g_" + in.name + "_nS");
  if (direct)
    for (const net::Population& p : net.populations) c.push_back("nu_direct_" + p.name + "_Hz");
  // the fired flux of every population's step, last: the columns before it stay where they were
  for (const net::Population& p : net.populations) c.push_back("nu_fired_" + p.name + "_Hz");
  return c;
}

void write_network_header(std::FILE* f, const net::Network& net, bool direct) {
  const std::vector<std::string> c = network_columns(net, direct);
  for (std::size_t i = 0; i < c.size(); ++i) {
    std::fputs(i == 0 ? "" : ",", f);
    std::fputs(c[i].c_str(), f);
  }
  std::fputc('\n', f);
}

namespace {

// The numbers of the step just done, in the order of the columns.
template <class F>
void row_values(const net::Network& net, const net::NetworkRun& run, F&& take) {
  take(grid_time_ms(run.step_count, net.dt));
  for (const net::Population& p : net.populations) {
    const RatePoint r = rate_point(p.model);
    take(r.nu_Hz);
    take(r.V_Nts_mV);
  }
  for (double g : run.density.g_proj) take(g);
  for (double g : run.density.g_in) take(g);
  // No direct flag is passed here: nu_direct is given once per entry of run.sims. So sims must
  // hold one per population where the header was made with direct, and none otherwise, or the
  // numbers slip under the wrong names.
  for (const auto& d : run.sims) take(d->nu_direct);
  for (const net::Population& p : net.populations) take(p.model.nu_fired);
}

}  // namespace

bool write_network_row(std::FILE* f, const net::Network& net, const net::NetworkRun& run) {
  bool ok = true, first = true;
  row_values(net, run, [&](double v) {
    // ok stands last so that the number is still written after a failure, while an earlier false
    // is kept.
    ok = (first ? put_first(f, v) : put(f, v)) && ok;
    first = false;
  });
  return std::fputc('\n', f) != EOF && ok;
}

void append_network_row(std::vector<double>& rows, const net::Network& net,
                        const net::NetworkRun& run) {
  row_values(net, run, [&rows](double v) { rows.push_back(v); });
}

bool write_network_rows(std::FILE* f, const std::vector<double>& rows, std::size_t columns) {
  if (columns == 0) return true;
  bool ok = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With 3 columns, the numbers 0 and 3 start a line without a comma, and the line ends after 2
    // and 5. An incomplete last row would get no line end.
    ok = (i % columns == 0 ? put_first(f, rows[i]) : put(f, rows[i])) && ok;
    if ((i + 1) % columns == 0) ok = std::fputc('\n', f) != EOF && ok;
  }
  return ok;
}

bool write_network_profiles_csv(std::FILE* f, const net::Network& net) {
  bool ok = std::fprintf(f, "population,%s\n", profile_header().c_str()) >= 0;
  for (const net::Population& p : net.populations) {
    const Model& m = p.model;
    const int last = last_profile_cell(m);
    // ok in the condition stops at the first failed write; for the populations left, the loop then
    // ends before its first cell.
    for (int i = 0; i <= last && ok; ++i)
      ok = std::fprintf(f, "%s,", p.name.c_str()) >= 0 && write_number_row(f, profile_row(m, i));
  }
  return ok;
}

void append_network_raster(std::vector<RasterSpike>& spikes, const net::Network& net,
                           const net::NetworkRun& run) {
  const double t_ms = grid_time_ms(run.step_count, net.dt);
  // The index in run.sims is kept as the population's index, so the simulations must stand in the
  // order of net.populations.
  for (std::size_t i = 0; i < run.sims.size(); ++i)
    for (int j : run.sims[i]->raster_fired) spikes.push_back({t_ms, j, 1, static_cast<int>(i)});
}

bool write_network_raster_csv(std::FILE* f, const net::Network& net, std::span<const RasterSpike> spikes) {
  bool ok = std::fputs("t_ms,population,neuron\n", f) >= 0;
  for (std::size_t k = 0; k < spikes.size() && ok; ++k) {
    const RasterSpike& s = spikes[k];
    // An index outside the populations gives an empty name instead of reading past the list. Both
    // branches yield a temporary string, which the reference keeps alive for this pass.
    const std::string& name = s.population >= 0 && s.population < static_cast<int>(net.populations.size())
                                  ? net.populations[static_cast<std::size_t>(s.population)].name
                                  : std::string();
    ok = put_first(f, s.t_ms) && std::fprintf(f, ",%s,%d\n", name.c_str(), s.neuron) >= 0;
  }
  return ok;
}

// Writes rows without a header, so it can be called once per recorded time on the same file; a
// line holds the time, the population's name and the profile row.
bool write_network_timed_profile_rows(std::FILE* f, const net::Network& net, double t_ms) {
  bool ok = true;
  for (const net::Population& p : net.populations) {
    const Model& m = p.model;
    const int last = last_profile_cell(m);
    for (int i = 0; i <= last && ok; ++i)
      ok = put_first(f, t_ms) && std::fprintf(f, ",%s,", p.name.c_str()) >= 0 &&
           write_number_row(f, profile_row(m, i));
  }
  return ok;
}

// Writes the spikes of the step just done straight to the file, in the line format of
// write_network_raster_csv but without its header.
bool write_network_raster_rows(std::FILE* f, const net::Network& net, const net::NetworkRun& run) {
  for (std::size_t i = 0; i < run.sims.size(); ++i)
    for (int j : run.sims[i]->raster_fired) {
      if (!put_first(f, grid_time_ms(run.step_count, net.dt)) ||
          std::fprintf(f, ",%s,%d\n", net.populations[i].name.c_str(), j) < 0)
        return false;
    }
  return true;
}

}  // namespace rdsim
