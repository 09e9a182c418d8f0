// A default model of a neuron type, stepped into its firing, as the benchmarks start from.
#pragma once

#include "model/data/DataFiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"

namespace rdsim::bench {

// One density and voltage step, as a run makes it.
inline void model_step(Model& m) {
  m.t += m.dt;
  ++m.step_count;
  m.nu = density_step(m);
  voltage_step(m);
}

// A default model of the type with Nts cells, 300 steps into its firing.
inline Model firing_model(const char* type, int Nts = 100) {
  Model m;
  m.data_dir = default_data_dir();
  load_defaults(m);
  set_HH_type(m, type);
  apply_preset(m);
  m.Nts = Nts;
  try {
    load_threshold_table(m);
  } catch (const ModelError&) {
    m.fix_threshold = true;  // no table shipped for this type: the fixed threshold
  }
  init_run(m);
  m.t = 0;
  m.step_count = 0;
  for (int s = 0; s < 300; ++s) model_step(m);
  return m;
}

}  // namespace rdsim::bench
