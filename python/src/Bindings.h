// The bindings of rdsim._core, by part: single runs (a Session) and networks. module.cpp makes
// the module from them, with the tables both share.
#pragma once

#include <pybind11/pybind11.h>

namespace rdsim::python {

// Session (a Model and its Panel, as rdsim-batch holds them), the check boxes' names, and the
// bare-run timing of the overhead benchmark.
void bind_session(pybind11::module_& mod);
// Network files: checking, setting keys, saving, and the network run.
void bind_network(pybind11::module_& mod);

}  // namespace rdsim::python
