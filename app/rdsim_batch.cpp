// rdsim-batch: the simulator without windows. It starts as the desktop program does (defaults,
// then the parameters window filled), applies the type, options and control texts given on the
// command line through the same control logic, presses "Run" the given number of times, and
// writes the time course and the final profiles as CSV.
//
// Its parts: the command line and its help (BatchOptions), the stop signals and exit statuses
// (BatchSignals), the output files (BatchOutputs), a single run (BatchSingle) and a network run
// (BatchNetwork).
#include <cstdio>
#include <exception>
#include <new>

#include "app/BatchOptions.h"
#include "app/BatchRuns.h"
#include "app/BatchSignals.h"

int main(int argc, char** argv) {
  using namespace rdsim::batch;
  install_signal_handlers();
  try {
    Options o;
    if (const int status = parse_options(argc, argv, o); status != kGoOn) return status;
    return o.network.empty() ? run_single_batch(o) : run_network_batch(o);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "rdsim-batch: the memory ran out (the run asks for more than the "
                         "machine can give)\n");
    return kExitRunFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    return kExitRunFailed;
  }
}
