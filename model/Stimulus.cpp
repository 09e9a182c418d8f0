#include "model/Stimulus.h"
#include "model/Model.h"
// placeholder until the stimulus lands
namespace rdsim {
double stimulus_current(const Model& m) { return m.I_ind / (m.Square * 1e9); }
}  // namespace rdsim
