// A model set up for calling the kinetics directly: the preset of one type, dt = 0.1 ms and the
// F/RT factor that a run start sets.
#pragma once

#include <string_view>

#include "model/Model.h"
#include "support/TestSupport.h"

namespace rdsim::test {

inline constexpr double kFRT = 0.037557035234365085;  // 1/mV

inline Model model_of(std::string_view type) {
  Model m = started_model();
  set_HH_type(m, type);
  apply_preset(m);
  m.FRT = kFRT;
  return m;
}

// The five types of the menu.
inline constexpr std::string_view kTypes[] = {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"};

// A value quoted to some digits, with half a unit of its last digit as tolerance.
struct Approx {
  double value;
  double tol;
};

}  // namespace rdsim::test
