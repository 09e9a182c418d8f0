#include "model/Threshold.h"
#include "model/Model.h"
// placeholder until the threshold lands
namespace rdsim {
double spike_threshold(Model& m, double, double) { return m.ThrCorr + 0.01; }
double threshold_from_table(const Model&, double) { return 0; }
void load_threshold_table(Model&) {}
}  // namespace rdsim
