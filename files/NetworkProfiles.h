// The profiles over t* of every population of a network at chosen steps of its run, recorded
// alike for rdsim-batch --network --profiles-every and Python's Network.run(
// record_profiles_every=...): the steps are those of a single run with the same dt and interval,
// one ProfileHistory per population.
#pragma once

#include <vector>

#include "files/ProfileHistory.h"
#include "network/Network.h"
#include "network/NetworkRun.h"

namespace rdsim {

// An interval in ms as whole steps of the network's dt (profile_interval_steps's rule).
[[nodiscard]] int network_profile_interval_steps(double every_ms, const net::Network& net);

class NetworkProfileHistory {
 public:
  // Records every `every_steps` steps (0: never, and no history at all).
  NetworkProfileHistory(const net::Network& net, int every_steps);
  [[nodiscard]] bool recording() const { return every_steps_ > 0; }
  // Whether the step just done is one whose profiles are recorded.
  [[nodiscard]] bool due(const net::NetworkRun& run) const {
    return profiles_due_at(run.step_count, every_steps_);
  }
  // Takes every population's profiles at the step just done when it is due; true when taken.
  bool step_done(const net::Network& net, const net::NetworkRun& run);
  // One history per population, in the network's order (none when not recording).
  [[nodiscard]] const std::vector<ProfileHistory>& populations() const { return populations_; }

 private:
  int every_steps_ = 0;
  std::vector<ProfileHistory> populations_;
};

}  // namespace rdsim
