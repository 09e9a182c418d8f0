// rdsim-batch's two kinds of run, each from the checked options to the exit status.
#pragma once

#include "app/BatchOptions.h"

namespace rdsim::batch {

// One population: start-up as the desktop program's, then the type or parameter file, the
// check boxes and every --set in order, --save-params, and "Run" pressed --runs times.
[[nodiscard]] int run_single_batch(const Options& o);
// --network: loads the file, applies every --set in order, saves, runs once.
[[nodiscard]] int run_network_batch(const Options& o);

}  // namespace rdsim::batch
