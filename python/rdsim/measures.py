"""Reductions of a run to a few numbers, for sweeps.

A measure is any function ``f(result) -> dict`` (or a number, or a sequence of numbers).
Those here look at the last run of the result.
"""

from __future__ import annotations

import math
from typing import Callable, Dict, Mapping, Sequence, Union

import numpy as np

from ._result import Result

Measure = Callable[[Result], Union[Mapping[str, float], float, Sequence[float]]]


def _last(result: Result):
    s = result.last_run()
    return result.t_ms[s], result.nu_Hz[s]


def peak_nu_Hz(result: Result) -> float:
    """The highest rate of the last run (Hz)."""
    _, nu = _last(result)
    return float(np.max(nu)) if nu.size else math.nan


def t_peak_ms(result: Result) -> float:
    """The time of the highest rate of the last run (ms), its first occurrence."""
    t, nu = _last(result)
    return float(t[int(np.argmax(nu))]) if nu.size else math.nan


def mean_nu_last_half_Hz(result: Result) -> float:
    """The mean rate over the second half of the last run's steps (Hz): the stationary rate
    when the run is long enough to settle."""
    _, nu = _last(result)
    return float(np.mean(nu[nu.size // 2:])) if nu.size else math.nan


def last_nu_Hz(result: Result) -> float:
    """The rate at the last step (Hz)."""
    _, nu = _last(result)
    return float(nu[-1]) if nu.size else math.nan


def modulation_Hz(result: Result, frequency_Hz: float) -> float:
    """The amplitude of the rate's component at ``frequency_Hz`` (Hz), from the Fourier sum
    over the last whole periods that fit in the second half of the last run; NaN when not
    one period fits."""
    t, nu = _last(result)
    if nu.size < 4 or not frequency_Hz > 0:
        return math.nan
    t_s = t / 1000
    dt_s = (t_s[-1] - t_s[0]) / (t_s.size - 1)
    span_s = t_s[-1] - t_s[nu.size // 2] + dt_s
    periods = math.floor(span_s * frequency_Hz + 1e-9)
    if periods < 1:
        return math.nan
    take = int(round(periods / frequency_Hz / dt_s))
    x = nu[-take:] - np.mean(nu[-take:])
    return float(2 * np.abs(np.mean(x * np.exp(-2j * np.pi * frequency_Hz * t_s[-take:]))))


def mean_nu_direct_last_half_Hz(result: Result) -> float:
    """The direct simulation's mean rate over the second half of the last run's steps (Hz);
    NaN without a direct simulation."""
    if result.nu_direct_Hz is None:
        return math.nan
    nu = result.nu_direct_Hz[result.last_run()]
    return float(np.mean(nu[nu.size // 2:])) if nu.size else math.nan


#: The measures that can be named (rdsim-sweep files, ``measure=[...]``).
BUILTIN: Dict[str, Callable[[Result], float]] = {
    "peak_nu_Hz": peak_nu_Hz,
    "t_peak_ms": t_peak_ms,
    "mean_nu_last_half_Hz": mean_nu_last_half_Hz,
    "last_nu_Hz": last_nu_Hz,
    "mean_nu_direct_last_half_Hz": mean_nu_direct_last_half_Hz,
}

#: The sweep's default measure: the peak rate, its time and the mean rate over the last half.
DEFAULT = ("peak_nu_Hz", "t_peak_ms", "mean_nu_last_half_Hz")


class Named:
    """A measure made of named built-in measures (picklable, unlike a lambda)."""

    def __init__(self, names: Sequence[str]) -> None:
        unknown = [n for n in names if n not in BUILTIN]
        if unknown:
            raise ValueError(f"unknown measure {unknown[0]!r} (one of {', '.join(BUILTIN)})")
        if not names:
            raise ValueError("no measure named")
        self.names = tuple(names)

    def __call__(self, result: Result) -> Dict[str, float]:
        # A network's result: every name for every population, as "<pop>.<name>".
        populations = getattr(result, "populations", None)
        if populations is not None:
            return {f"{p}.{n}": BUILTIN[n](r) for p, r in populations.items() for n in self.names}
        return {n: BUILTIN[n](result) for n in self.names}

    def __repr__(self) -> str:
        return f"rdsim.measures.Named({list(self.names)!r})"


def default(result: Result) -> Dict[str, float]:
    """peak_nu_Hz, t_peak_ms and mean_nu_last_half_Hz of the last run."""
    return {n: BUILTIN[n](result) for n in DEFAULT}
