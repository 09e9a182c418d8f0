// The run driver: run-start initialisation and the step loop.
#pragma once

namespace rdsim {

struct Model;
class RunHooks;

// F/RT, resting single-cell gates, leak balance.
void init_run(Model& m);
// gL or tau_m, VL and g_act0 of the resting cell.
void rest_balance(Model& m);
// One whole run. Throws ModelError (FloatingPointFault, DataFileError, RunRefused) when the run
// ends early or cannot start; every value then keeps what was written before.
void run_simulation(Model& m, RunHooks& hooks);

}  // namespace rdsim
