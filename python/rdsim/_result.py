"""What a run records: the time course of every step and the profiles after the last one."""

from __future__ import annotations

from typing import Any, Dict, Optional

import numpy as np

from . import _core

# The columns of rdsim-batch --profiles, from the one table the CSV writers use.
PROFILE_COLUMNS = tuple(_core.profile_columns())


class Result:
    """The record of ``Simulation.run``.

    Attributes:
        t_ms: time of every step of every run (ms), a NumPy array.
        nu_Hz: the population rate ``nu`` at every step (Hz).
        V_Nts_mV: the potential of the oldest cell, cell Nts, at every step (mV).
        run_starts: index into the arrays of the first step of each run.
        profiles: the profiles over t* after the last step, one NumPy array per column of
            ``rdsim-batch --profiles`` (i, tstar_ms, ro, Hzrd, V, VT, g_ph, dVdt, nn, yK, nA,
            lA, nM, wAHP), in model units (V, s, mS/cm2, 1/s), cells 0..Nts.
        type: the neuron type of the runs.
        error: None when every run completed, else the report of what ended the last one.
        stopped: whether the last run was stopped (Ctrl-C) before its end.
        nu_direct_Hz: the direct simulation's rate at every step (spikes / (N dt), Hz), or
            None without one (``run(direct=N)``).
        nu_direct_smoothed_Hz: the same, averaged over the last millisecond of steps.
        direct_spike_counts: spikes of each of the N neurons in the last run.
        parameters: every control's parameter after the runs, in display units.
        options: the check boxes' states during the runs.
    """

    def __init__(self, raw: Dict[str, Any]) -> None:
        self.t_ms: np.ndarray = raw["t_ms"]
        self.nu_Hz: np.ndarray = raw["nu_Hz"]
        self.V_Nts_mV: np.ndarray = raw["V_Nts_mV"]
        self.run_starts: np.ndarray = raw["run_starts"]
        self.profiles: Dict[str, np.ndarray] = dict(raw["profiles"])
        self.type: str = raw["type"]
        self.error: Optional[str] = raw["error_message"] or None
        self.stopped: bool = bool(raw.get("stopped", False))
        self.nu_direct_Hz: Optional[np.ndarray] = raw.get("nu_direct_Hz")
        self.nu_direct_smoothed_Hz: Optional[np.ndarray] = raw.get("nu_direct_smoothed_Hz")
        self.direct_spike_counts: Optional[np.ndarray] = raw.get("direct_spike_counts")
        self.parameters: Dict[str, float] = {}
        self.options: Dict[str, bool] = {}

    @property
    def steps(self) -> int:
        """Number of steps recorded (of every run)."""
        return int(self.t_ms.size)

    def last_run(self) -> slice:
        """The slice of the arrays that holds the last run's steps."""
        start = int(self.run_starts[-1]) if self.run_starts.size else 0
        return slice(start, self.steps)

    def to_pandas(self):
        """The time course as a pandas DataFrame (columns t_ms, nu_Hz, V_Nts_mV and, with a
        direct simulation, nu_direct_Hz). Needs pandas."""
        import pandas as pd

        columns = {"t_ms": self.t_ms, "nu_Hz": self.nu_Hz, "V_Nts_mV": self.V_Nts_mV}
        if self.nu_direct_Hz is not None:
            columns["nu_direct_Hz"] = self.nu_direct_Hz
            columns["nu_direct_smoothed_Hz"] = self.nu_direct_smoothed_Hz
        return pd.DataFrame(columns)

    def profiles_to_pandas(self):
        """The profiles as a pandas DataFrame, one row per cell. Needs pandas."""
        import pandas as pd

        return pd.DataFrame({k: self.profiles[k] for k in PROFILE_COLUMNS})

    def __repr__(self) -> str:
        state = "completed" if self.error is None else f"ended: {self.error!r}"
        return (f"<rdsim.Result {self.type}, {len(self.run_starts)} run(s), {self.steps} steps, "
                f"{state}>")
