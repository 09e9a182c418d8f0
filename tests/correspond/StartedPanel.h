// A model and its panel as the desktop has them after start-up: load_defaults with the data
// files of the source tree's data/, then show_parameters.
#pragma once

#include "model/Model.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::test {

struct Started {
  Model m;
  Panel p{m};
  Started() {
    m.data_dir = RDSIM_SOURCE_DIR "/data";
    load_defaults(m);
    show_parameters(m, p);
  }
};

}  // namespace rdsim::test
