/*
 * Records the profiles of a network's populations on one shared step grid: step_done, called after
 * a step, takes them all with the same time stamp in ms.
 */
#include "files/NetworkProfiles.h"

#include "files/CsvExport.h"
#include "model/Model.h"

namespace rdsim {

int network_profile_interval_steps(double every_ms, const net::Network& net) {
  // net.dt is in s; the interval rule takes ms
  return profile_interval_steps(every_ms, net.dt * 1000);
}

NetworkProfileHistory::NetworkProfileHistory(const net::Network& net, int every_steps)
    : every_steps_(every_steps < 0 ? 0 : every_steps) {
  if (every_steps_ > 0) populations_.resize(net.populations.size());
}

bool NetworkProfileHistory::step_done(const net::Network& net, const net::NetworkRun& run) {
  if (!due(run)) return false;
  const double t_ms = grid_time_ms(run.step_count, net.dt);
  // The second bound keeps the index valid if the network has grown since the constructor sized
  // the histories.
  for (std::size_t i = 0; i < net.populations.size() && i < populations_.size(); ++i)
    populations_[i].take(net.populations[i].model, t_ms);
  return true;
}

}  // namespace rdsim
