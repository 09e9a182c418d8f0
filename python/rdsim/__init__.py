"""rdsim: the refractory-density population simulator from Python.

A population of neurons is described over t*, the time since each neuron's last spike; a run
steps it from rest and yields the population firing rate ``nu``. This package drives the same
model and the same parameters-window logic as the desktop program and ``rdsim-batch``, so a run
here gives the same numbers as ``rdsim-batch`` with the same settings.

Quick start::

    import rdsim
    sim = rdsim.Simulation(type="Tarn")      # start-up defaults, then the type's preset
    sim["I_ind"] = 800                       # control names and display units (pA, ms, mV, Hz)
    sim.options(tvd=True)
    sim.save("params.json")                  # a parameter file, as rdsim-batch --save-params
    res = sim.run()
    res.t_ms, res.nu_Hz, res.V_Nts_mV        # NumPy arrays, one entry per step

    table = rdsim.sweep({"type": "Passive"}, {"I_ind": range(100, 1001, 100)})

Names:
    Simulation, Result: one simulator and what a run records.
    Network, NetworkResult: populations coupled by conductance synapses, and what a network
        run records per population (``res["E"].nu_Hz``) and per synapse (``res.g_nS["E->I"]``).
    NetworkFileError: a refused network file or network.
    sweep: runs a grid of parameter sets in parallel (processes, or a Dask cluster).
    measures: the reductions of a run that sweeps use (peak rate, mean rate, ...).
    ModelError, FloatingPointFault, DataFileError, RunRefused: errors that end a run, with the
        partial result in ``.result``.
    ParamFileError: a refused parameter file (Simulation.load, params=...).
    TYPES, CONTROLS, OPTIONS: neuron types, control names, check-box names.
    controls(): every control's caption, unit, domain and decimals (the control table).
    load_result: a Result or NetworkResult from a NetCDF file (result.save, rdsim-batch
        --out run.nc); result.to_xarray() gives the same as an xarray Dataset.
    DIRECT_RULES: the direct simulation's firing rules (Simulation.run(direct_rule=...)).
    HAZARD_NOISES: the noise scales the hazard may assume (Simulation.hazard_noise).
    HAZARDS: the hazards (Simulation.hazard).
    SYNAPTIC_NOISES: the synaptic noises of the refined hazard (Simulation.synaptic_noise).
"""

from . import _core
from ._errors import (AccuracyWarning, DataFileError, DataFileWarning, FloatingPointFault,
                      ModelError, NetworkFileError, ParamFileError, RoundingWarning, RunRefused)
from ._network import Network, NetworkResult, PopulationResult
from ._labelled import load_result
from ._result import PROFILE_FILE_COLUMNS, Result
from ._simulation import (CONTROLS, DIRECT_RULES, HAZARD_NOISES, HAZARDS, OPTIONS,
                          SYNAPTIC_NOISES, TYPES, Simulation,
                          controls, data_dir)
from . import measures
from .sweep import sweep

__all__ = [
    "CONTROLS",
    "DIRECT_RULES",
    "DataFileError",
    "DataFileWarning",
    "FloatingPointFault",
    "HAZARD_NOISES",
    "HAZARDS",
    "SYNAPTIC_NOISES",
    "ModelError",
    "AccuracyWarning",
    "Network",
    "NetworkFileError",
    "NetworkResult",
    "OPTIONS",
    "PROFILE_FILE_COLUMNS",
    "ParamFileError",
    "PopulationResult",
    "Result",
    "RoundingWarning",
    "RunRefused",
    "Simulation",
    "TYPES",
    "controls",
    "data_dir",
    "load_result",
    "measures",
    "sweep",
]

#: The version of the build: the top CMakeLists.txt's project(rdsim VERSION ...), as
#: rdsim --version and rdsim-batch --version print it.
__version__: str = _core.__version__
