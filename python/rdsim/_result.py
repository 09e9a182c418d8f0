"""What a run records: the time course of every step, the profiles after the last step (and at
chosen intervals), the direct simulation's rate and spikes."""

from __future__ import annotations

import os
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from . import _core

#: The columns of the profiles over t* (model units, see PROFILE_UNITS).
PROFILE_COLUMNS = tuple(_core.profile_columns())
#: The columns of the profiles' CSV files (rdsim-batch --profiles, the window's export), named
#: with their units (``V_mV``, ``ro_Hz``): file column -> (profile column, factor from the
#: profile's model unit to the file's), e.g. ``"V_mV": ("V", 1000.0)``.
PROFILE_FILE_COLUMNS: Dict[str, Tuple[str, float]] = dict(_core.profile_file_columns())
#: The profiles' units (model units: V, 1/s, mS/cm2; "1": none).
PROFILE_UNITS: Dict[str, str] = dict(_core.profile_units())
#: The columns of a single run's time course, as rdsim-batch --out writes them (the direct
#: simulation's only with one).
RATE_COLUMNS = tuple(c[0] for c in _core.rate_columns())
_DIRECT_COLUMNS = tuple(c[0] for c in _core.rate_columns() if c[2])
#: The units of a result's time-course columns.
TIME_COURSE_UNITS: Dict[str, str] = {
    **{c[0]: c[1] for c in _core.rate_columns()},
    "run_starts": "1",
    "nu_direct_smoothed_Hz": "Hz", "direct_spike_counts": "1", "spike_t_ms": "ms",
    "spike_neuron": "1", "spike_step": "1", "profile_t_ms": "ms", "profile_tstar_ms": "ms",
}


def _with_units(frame, units: Dict[str, str]):
    """The table with the unit of each of its columns in ``frame.attrs["units"]``."""
    frame.attrs["units"] = {c: units[c] for c in frame.columns}
    return frame


class Result:
    """The record of ``Simulation.run``.

    Attributes:
        t_ms: time of every step of every run (ms), a NumPy array.
        nu_Hz: the population rate ``nu`` at every step (Hz).
        nu_fired_Hz: the flux that fired in every step (Hz): the rate itself, where ``nu``
            (the density of the reset cell) follows it with the low-pass of one cell width.
        V_Nts_mV: the potential of the oldest cell, cell Nts, at every step (mV).
        run_starts: index into the arrays of the first step of each run.
        continued_from: per run, the run whose end it started from ("Start from the last
            run's end", counted since the model last started afresh), 0 for a run that started
            afresh.
        profiles: the profiles over t* after the last step, one NumPy array per column
            (i, tstar_ms, ro, Hzrd, V, VT, g_ph, dVdt, nn, yK, nA, lA, nM, wAHP), in model
            units (V, s, mS/cm2, 1/s; see ``units``), cells 0..Nts; ``rdsim-batch
            --profiles`` writes them with units in the names (``PROFILE_FILE_COLUMNS``).
        profile_t_ms, profile_history: with ``run(record_profiles_every=...)``, the times of
            the recorded profiles (ms) and, per profile column (not i or tstar_ms), a 2-D array
            with one row per time (cells 0..Nts, at t* = ``profile_tstar_ms``); else None.
        type: the neuron type of the runs.
        error: None when every run completed, else the report of what ended the last one.
        stopped: whether the last run was stopped (Ctrl-C) before its end.
        nu_direct_Hz: the direct simulation's rate at every step (spikes / (N dt), Hz), or
            None without one (``run(direct=N)``).
        nu_direct_smoothed_Hz: the same, averaged over the last millisecond of steps.
        direct_spike_counts: spikes of each of the N neurons in the last run.
        direct_rule: the direct simulation's firing rule, or None.
        spike_t_ms, spike_neuron, spike_step: with ``run(record_spikes=...)``, every recorded
            spike: its time (ms), its neuron and the index of its step in the arrays above.
        parameters: every control's parameter after the runs, in display units.
        options: the check boxes' states during the runs.
        hazard_noise: the hazard's noise scale ("k" or "sqrt-k").
        parameter_file: the parameter set of the runs as a parameter file's text.
        units: the unit of every column above and of every profile.
    """

    def __init__(self, raw: Dict[str, Any]) -> None:
        self.t_ms: np.ndarray = raw["t_ms"]
        self.nu_Hz: np.ndarray = raw["nu_Hz"]
        self.nu_fired_Hz: Optional[np.ndarray] = raw.get("nu_fired_Hz")
        self.V_Nts_mV: np.ndarray = raw["V_Nts_mV"]
        self.run_starts: np.ndarray = raw["run_starts"]
        self.continued_from: List[int] = list(raw.get("continued_from", []))
        self.profiles: Dict[str, np.ndarray] = dict(raw["profiles"])
        self.type: str = raw["type"]
        self.error: Optional[str] = raw.get("error_message") or None
        self.stopped: bool = bool(raw.get("stopped", False))
        self.nu_direct_Hz: Optional[np.ndarray] = raw.get("nu_direct_Hz")
        self.nu_direct_smoothed_Hz: Optional[np.ndarray] = raw.get("nu_direct_smoothed_Hz")
        self.direct_spike_counts: Optional[np.ndarray] = raw.get("direct_spike_counts")
        self.direct_rule: Optional[str] = raw.get("direct_rule")
        self.spike_t_ms: Optional[np.ndarray] = raw.get("spike_t_ms")
        self.spike_neuron: Optional[np.ndarray] = raw.get("spike_neuron")
        self.spike_step: Optional[np.ndarray] = raw.get("spike_step")
        self.profile_t_ms: Optional[np.ndarray] = raw.get("profile_t_ms")
        self.profile_tstar_ms: Optional[np.ndarray] = raw.get("profile_tstar_ms")
        history = raw.get("profile_history")
        self.profile_history: Optional[Dict[str, np.ndarray]] = (
            None if history is None else dict(history))
        self.parameters: Dict[str, float] = dict(raw.get("parameters", {}))
        self.options: Dict[str, bool] = dict(raw.get("options", {}))
        self.hazard_noise: str = raw.get("hazard_noise", "k")
        self.parameter_file: str = raw.get("parameter_file", "")

    @property
    def steps(self) -> int:
        """Number of steps recorded (of every run)."""
        return int(self.t_ms.size)

    @property
    def units(self) -> Dict[str, str]:
        """The unit of every time-course column, of the spikes and of every profile column."""
        units = dict(TIME_COURSE_UNITS)
        units.update(PROFILE_UNITS)
        return units

    def last_run(self) -> slice:
        """The slice of the arrays that holds the last run's steps."""
        start = int(self.run_starts[-1]) if self.run_starts.size else 0
        return slice(start, self.steps)

    def to_pandas(self):
        """The time course as a pandas DataFrame (columns t_ms, nu_Hz, V_Nts_mV, nu_fired_Hz
        and, with a direct simulation, nu_direct_Hz and nu_direct_smoothed_Hz); the unit of
        each column is in its ``attrs["units"]``."""
        import pandas as pd

        # the model's columns, then the direct simulation's
        names = [n for n in RATE_COLUMNS if n not in _DIRECT_COLUMNS] + list(_DIRECT_COLUMNS)
        columns = {n: getattr(self, n) for n in names if getattr(self, n) is not None}
        if self.nu_direct_Hz is not None:
            columns["nu_direct_smoothed_Hz"] = self.nu_direct_smoothed_Hz
        return _with_units(pd.DataFrame(columns), self.units)

    def profiles_to_pandas(self):
        """The profiles as a pandas DataFrame, one row per cell."""
        import pandas as pd

        return _with_units(pd.DataFrame({k: self.profiles[k] for k in PROFILE_COLUMNS}),
                           PROFILE_UNITS)

    def spikes_to_pandas(self):
        """The recorded spikes as a DataFrame (t_ms, neuron), in time order."""
        import pandas as pd

        if self.spike_t_ms is None:
            raise ValueError("no spikes were recorded (run(direct=N, record_spikes=...))")
        return _with_units(pd.DataFrame({"t_ms": self.spike_t_ms, "neuron": self.spike_neuron}),
                           {"t_ms": "ms", "neuron": "1"})

    def to_xarray(self):
        """The result as an xarray Dataset: dimension ``t`` (and ``tstar``, ``neuron``,
        ``spike``, ``t_profile`` where they apply), every variable with its ``units``, the
        run's parameters and options as attributes."""
        from ._labelled import result_to_dataset

        return result_to_dataset(self)

    def save(self, path: "os.PathLike[str] | str") -> None:
        """Writes the result as a NetCDF file (``rdsim.load_result`` reads it back, every
        number as it was)."""
        from ._labelled import save_dataset

        save_dataset(self.to_xarray(), path)

    def plot(self, ax=None, **kwargs):
        """The rate (and the direct simulation's, when there is one) against time, with the
        potential of cell Nts on a second axis; returns the matplotlib Axes."""
        from ._display import plot_result

        return plot_result(self, ax, **kwargs)

    def _repr_html_(self) -> str:
        from ._display import result_html

        return result_html(self)

    def __repr__(self) -> str:
        state = "completed" if self.error is None else f"ended: {self.error!r}"
        return (f"<rdsim.Result {self.type}, {len(self.run_starts)} run(s), {self.steps} steps, "
                f"{state}>")
