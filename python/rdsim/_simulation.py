"""One simulator: the population model with its parameters window, driven from Python."""

from __future__ import annotations

import decimal
import math
import numbers
import os
import warnings
from typing import Any, Dict, Iterator, List, Optional, Tuple

import numpy as np

from . import _core
from ._errors import (ModelError, ParamFileError, raise_run_end, warn_accuracy,
                      warn_data_notice, warn_roundings)
from ._result import Result

#: The five neuron types, in menu order.
TYPES: Tuple[str, ...] = tuple(_core.types())
#: The check boxes of the parameters window, by their option names.
OPTIONS: Tuple[str, ...] = tuple(_core.options())
#: The spin edits of the parameters window, by the names rdsim-batch --set uses.
CONTROLS: Tuple[str, ...] = tuple(c["word"] for c in _core.controls())


def controls() -> Dict[str, Dict[str, Any]]:
    """Every control of the parameters window by its name, from the one control table that the
    window, rdsim-batch and this package read: ``caption`` (as the window shows it), ``name``
    (the window's control), ``unit`` of the value (ms, mV, pA, Hz, mS/cm2, uF/cm2, 1e-5 cm2,
    V/s; "1": none), ``domain`` ("> 0", ">= 0", "any finite number"), ``decimals`` of the
    shown text, ``increment`` of the up/down buttons and ``factor`` (shown value = model value
    * factor)."""
    return {c["word"]: {k: v for k, v in c.items() if k != "word"} for c in _core.controls()}


#: The voltage noise the hazard may assume: sgm_V/k ("k", the default) or sgm_V/sqrt(k).
HAZARD_NOISES: Tuple[str, ...] = tuple(_core.hazard_noises())
HAZARDS: Tuple[str, ...] = tuple(_core.hazards())
SYNAPTIC_NOISES: Tuple[str, ...] = tuple(_core.synaptic_noises())


def data_dir() -> str:
    """The directory searched for data files after the working directory: the copy installed
    with the package, else the one rdsim-batch uses."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    if os.path.isfile(os.path.join(here, "erfic.dat")):
        return here
    return _core.default_data_dir()


#: The largest count the compiled core takes (runs, threads).
_INT_MAX = 2 ** 31 - 1


def control_text(value: Any, name: str = "") -> str:
    """The text typed into a control for a Python value: a string as it is, an integer in
    decimal, a real (a NumPy scalar or 0-d array, a Decimal) as its shortest exact decimal.
    A number beyond what a float holds (10**400) is refused here, naming the control."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value.item()
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("a control takes a number, not a bool")
    if isinstance(value, (decimal.Decimal, numbers.Integral)):
        try:
            too_large = not math.isfinite(float(value))
        except OverflowError:
            too_large = True
        if too_large:
            shown = str(value) if len(str(value)) <= 40 else str(value)[:40] + "..."
            raise ValueError(f"{name + ': ' if name else ''}{shown} is larger than any number "
                             "the model holds (about 1.8e308)")
    if isinstance(value, decimal.Decimal):
        value = float(value)
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        v = float(value)
        if not math.isfinite(v):
            return repr(v)  # refused by the control as not a plain number
        return repr(v)
    raise TypeError(f"a control takes a number or its text, not {type(value).__name__}")


def _option(name: str, on: Any) -> bool:
    """An option's state: a bool (Python's or NumPy's) only, so that a text such as "False"
    is never taken as true."""
    if isinstance(on, (bool, np.bool_)):
        return bool(on)
    raise TypeError(f"option {name} takes True or False, not {on!r}")


def _whole(name: str, value: Any, low: int, high: int) -> int:
    """A whole number from low to high (a bool is not one), else ValueError naming the range."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value.item()
    if (isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral)
            or not low <= value <= high):
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {value!r}")
    return int(value)


def _check_direct_numbers(neurons: Any, seed: Any) -> None:
    for name, v in (("neurons", neurons), ("seed", seed)):
        if isinstance(v, bool) or not isinstance(v, numbers.Integral) or v < 0:
            raise ValueError(f"{name} must be a whole number of at least 0")
    if neurons > 1000000:
        raise ValueError("neurons must be 0 (none) or a number of neurons up to 1000000")
    if seed >= 2 ** 64:
        raise ValueError("seed must be below 2**64")


#: When a neuron of the direct simulation fires (rdsim-batch --direct-rule).
DIRECT_RULES: Tuple[str, ...] = tuple(_core.direct_rules())


def _spike_request(record: Any, direct: int) -> Tuple[List[int], bool]:
    """The neurons whose spikes are recorded: (numbers, all of them)."""
    if record is None or record is False:
        return [], False
    if direct == 0:
        raise ValueError("record_spikes needs a direct simulation (direct=N)")
    if record is True:
        return [], True
    if isinstance(record, np.ndarray) and record.ndim == 0:
        record = record.item()
    if isinstance(record, numbers.Integral) and not isinstance(record, (bool, np.bool_)):
        n = _whole("record_spikes", record, 0, direct)
        return list(range(n)), False
    if isinstance(record, (str, bytes)) or not hasattr(record, "__iter__"):
        raise TypeError("record_spikes takes True, a number of neurons or neuron numbers")
    chosen = [_whole("a neuron of record_spikes", j, 0, direct - 1) for j in record]
    return sorted(set(chosen)), False


def profile_interval_ms(every_ms: Optional[float]) -> float:
    """record_profiles_every checked: a time in ms above 0, or 0.0 for None (none)."""
    if every_ms is None:
        return 0.0
    if isinstance(every_ms, (bool, np.bool_)) or not isinstance(every_ms, numbers.Real) or \
            not math.isfinite(every_ms) or every_ms <= 0:
        raise ValueError(f"record_profiles_every must be a time in ms above 0, not {every_ms!r}")
    return float(every_ms)


def _profile_steps(every_ms: Optional[float], dt_ms: float) -> int:
    """record_profiles_every as a whole number of steps (0: none)."""
    every = profile_interval_ms(every_ms)
    return _core.profile_interval_steps(every, float(dt_ms)) if every > 0 else 0


class Simulation:
    """The simulator: a population model and the parameters window bound to it.

    It starts as the desktop program does (the defaults, type Tarn, every parameter shown in
    its control); ``type`` then picks a neuron type as from the menu (its preset), and the
    keyword arguments set options and controls::

        sim = rdsim.Simulation(type="Passive", I_ind=400, tvd=False)
        sim["sgm_V"] = 1.5          # as typed into " sgm_V, mV"
        res = sim.run()

    Controls are named as ``rdsim-batch --set`` names them (``I_ind``, ``t_end``, ``sgm_V``,
    ...; see :data:`rdsim.CONTROLS`) and take values in their display units (ms, mV, pA, Hz).
    A value goes through the control exactly as a typed text does, so the parameter takes the
    shown value, rounded to the control's decimals, and handlers (the number of steps, the
    cap of Nts) act as in the window. ``params`` loads a parameter file. Keyword arguments act
    in this order, that of rdsim-batch: type, params, options (fix_threshold, without_f,
    without_a, tvd), hazard_noise, hazard, synaptic_noise, initial_state, continue_runs,
    controls in the order given.
    """

    def __init__(self, type: Optional[str] = None, *, params: Optional[str] = None,
                 data_dir: Optional[str] = None, **settings: Any) -> None:
        # a folder given is the only one searched; else the working directory, then the shipped one
        self._data_dir_only = data_dir is not None
        self._data_dir = os.fspath(data_dir) if data_dir is not None else globals()["data_dir"]()
        if self._data_dir_only and not os.path.isdir(self._data_dir):
            raise ValueError(f"data_dir {self._data_dir!r} is not a folder")
        self._session = _core.Session(self._data_dir, self._data_dir_only)
        if type is not None:
            self.type = type
        if params is not None:
            self.load(params)
        opts = {k: settings.pop(k) for k in OPTIONS if k in settings}
        if opts:
            self.options(**opts)
        for choice in ("hazard_noise", "hazard", "synaptic_noise", "initial_state", "continue_runs"):
            if choice in settings:
                setattr(self, choice, settings.pop(choice))
        for name, value in settings.items():
            if name not in CONTROLS:
                raise TypeError(f"unknown setting {name!r} (type, an option: "
                                f"{', '.join(OPTIONS)}, hazard_noise, hazard, synaptic_noise, "
                                f"initial_state, continue_runs, or a control: {', '.join(CONTROLS)})")
            self[name] = value

    # The neuron type.
    @property
    def type(self) -> str:
        """The neuron type (HH_type). Assigning one picks it as from the menu: its preset is
        applied and every control rewritten. One of :data:`rdsim.TYPES`."""
        return self._session.type

    @type.setter
    def type(self, name: str) -> None:
        if not isinstance(name, str) or not self._session.select_type(name):
            raise ValueError(f"unknown neuron type {name!r} (one of {', '.join(TYPES)})")

    # Controls.
    def __setitem__(self, name: str, value: Any) -> None:
        """Types a value into a control. Raises KeyError for an unknown control and
        ValueError (naming the control and what it takes) for a refused value; a refused
        value changes nothing."""
        self._check_control(name)
        text = control_text(value, name)
        error = self._session.set_text(name, text)
        if error:
            raise ValueError(error)
        warn_roundings(self._session.take_rounding_notes())

    def __getitem__(self, name: str) -> float:
        """A control's parameter in the control's display unit (the model's value, which
        may differ from the text shown, e.g. Nts after the cap)."""
        self._check_control(name)
        return self._session.value(name)

    def __contains__(self, name: object) -> bool:
        return name in CONTROLS

    def __iter__(self) -> Iterator[str]:
        return iter(CONTROLS)

    def keys(self) -> Tuple[str, ...]:
        """The control names."""
        return CONTROLS

    def parameters(self) -> Dict[str, float]:
        """Every control's parameter in display units, in the window's order."""
        return {name: self._session.value(name) for name in CONTROLS}

    def text(self, name: str) -> str:
        """The text a control shows."""
        self._check_control(name)
        return self._session.text(name)

    def enabled(self, name: str) -> bool:
        """Whether a control is enabled (the conductances only for a non-Passive type,
        Vreset only for Passive)."""
        self._check_control(name)
        return self._session.enabled(name)

    def double_click(self, name: str) -> None:
        """Double-clicks a control (I_ind: 0; Vreset: Vrest; gAHP, gK, gKA: gAHP 0; gKM: 0;
        Nts: 1; others: nothing)."""
        self._check_control(name)
        self._session.double_click(name)

    def error(self, name: str) -> str:
        """The refusal a control shows ("" when its text is valid)."""
        self._check_control(name)
        return self._session.error(name)

    # Parameter files.
    def load(self, path: "os.PathLike[str] | str") -> None:
        """Loads a parameter file (as rdsim-batch --params): from the start-up state (nothing
        set before remains), its type as from the menu, then its check boxes, then every value
        typed into its control. A refused file raises ParamFileError and changes nothing."""
        path = os.fspath(path)
        # read as rdsim-batch reads it: a regular file of at most 1 MiB
        data, message, file, key = _core.read_params_file(path)
        if message:
            raise ParamFileError(message, file, key)
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            raise ParamFileError(f"Parameter file \"{path}\": cannot be read (not UTF-8 text)",
                                 path) from None
        self.loads(text, path)

    def loads(self, text: str, name: str = "<text>") -> None:
        """Loads the text of a parameter file (``name`` names it in messages)."""
        message, file, key = self._session.load_params_text(text, name)
        if message:
            raise ParamFileError(message, file, key)
        warn_roundings(self._session.take_rounding_notes())

    def save(self, path: "os.PathLike[str] | str") -> None:
        """Writes the parameter set as a parameter file (as rdsim-batch --save-params)."""
        message, file, key = self._session.save_params(os.fspath(path))
        if message:
            raise ParamFileError(message, file, key)

    def to_json(self) -> str:
        """The parameter set as the text of a parameter file."""
        return self._session.params_json()

    def direct_settings(self, *, neurons: Optional[int] = None,
                        seed: Optional[int] = None) -> Dict[str, int]:
        """The direct simulation kept with the parameters, as the window's "Direct simulation"
        group holds it and parameter files carry it: ``neurons`` (0: none) and ``seed``. Those
        given (not None) are set first; returns both. run() takes them when it is not given
        ``direct`` or ``seed``."""
        current_neurons, current_seed = self._session.direct_settings()
        new_neurons = current_neurons if neurons is None else neurons
        new_seed = current_seed if seed is None else seed
        if neurons is not None or seed is not None:
            _check_direct_numbers(new_neurons, new_seed)
            self._session.set_direct_settings(int(new_neurons), int(new_seed))
        neurons_now, seed_now = self._session.direct_settings()
        return {"neurons": neurons_now, "seed": seed_now}

    # Options.
    def options(self, *, fix_threshold: Optional[bool] = None, without_f: Optional[bool] = None,
                without_a: Optional[bool] = None, tvd: Optional[bool] = None) -> Dict[str, bool]:
        """Ticks or unticks the check boxes given (None leaves one as it is), in the order
        fix_threshold ("FixThreshold=10mV"), without_f ("without F"), without_a
        ("without A"), tvd ("II-order TVD-scheme"); returns the state of all four."""
        wanted = {"fix_threshold": fix_threshold, "without_f": without_f,
                  "without_a": without_a, "tvd": tvd}
        states = {name: _option(name, on) for name, on in wanted.items() if on is not None}
        for name in OPTIONS:
            if name not in states:
                continue
            self._session.set_checked(name, states[name])
        return {name: self._session.checked(name) for name in OPTIONS}

    @property
    def hazard_noise(self) -> str:
        """The voltage noise the hazard assumes in a cell whose conductance is k times the
        leak's: ``"k"`` (sgm_V/k, the default) or ``"sqrt-k"`` (sgm_V/sqrt(k), the spread
        a membrane with that noise current has), as the parameters window's box
        "hazard noise sgm_V/√k" and parameter files hold it."""
        return self._session.hazard_noise()

    @hazard_noise.setter
    def hazard_noise(self, name: str) -> None:
        if not isinstance(name, str) or not self._session.set_hazard_noise(name):
            raise ValueError(f"unknown hazard noise scale {name!r} (one of "
                             f"{', '.join(HAZARD_NOISES)})")

    @property
    def initial_state(self) -> str:
        """How the neurons start a run: ``"rest"`` (the default), ``"uniform:LOW:HIGH"`` or
        ``"normal:MEAN:SD"`` (mV). The direct simulation draws each neuron's potential from
        its seed; the density model starts from the matching spread over the ages of its
        initial trajectory. Set it as that text or as a tuple, ``("uniform", -60, -50)``."""
        return self._session.initial_state()

    @initial_state.setter
    def initial_state(self, state: Any) -> None:
        if isinstance(state, (tuple, list)):
            text = ":".join([str(state[0])] + [control_text(x) for x in state[1:]])
        elif isinstance(state, str):
            text = state
        else:
            raise TypeError("an initial state is a text or a tuple such as (\"uniform\", -60, -50)")
        refused = self._session.set_initial_state(text)
        if refused:
            raise ValueError(refused)

    @property
    def hazard(self) -> str:
        """The hazard: ``"described"`` (the default, the hazard as it always was) or
        ``"refined"`` (noise sgm_V/sqrt(k), the effective threshold of a neuron's own dV/dt, the
        oldest cell's spread growing from zero, the A term from the repolarised cell on), as
        the parameters window's choice "hazard" and parameter files hold it."""
        return self._session.hazard()

    @hazard.setter
    def hazard(self, name: str) -> None:
        if not isinstance(name, str) or not self._session.set_hazard(name):
            raise ValueError(f"unknown hazard {name!r} (one of {', '.join(HAZARDS)})")

    @property
    def synaptic_noise(self) -> str:
        """The voltage noise of a population's synaptic input in the refined hazard:
        ``"off"`` (the default) or ``"diffusion"``; it acts in networks, where the population
        has synapses."""
        return self._session.synaptic_noise()

    @synaptic_noise.setter
    def synaptic_noise(self, name: str) -> None:
        if not isinstance(name, str) or not self._session.set_synaptic_noise(name):
            raise ValueError(f"unknown synaptic noise {name!r} (one of "
                             f"{', '.join(SYNAPTIC_NOISES)})")

    @property
    def continue_runs(self) -> bool:
        """"Start from the last run's end" of the main window: True (the default) and a run
        starts from the profiles over t* that the last run left (the runs of ``run(runs=N)``
        and runs of later calls alike), so two runs with the same parameters differ and a
        saved file reproduces only a first run; False and every run starts as a fresh
        process that loaded the saved file would (``rdsim-batch --params`` of it). Parameter
        files hold it as ``"continue_runs": false``."""
        return self._session.continue_runs()

    @continue_runs.setter
    def continue_runs(self, on: bool) -> None:
        self._session.set_continue_runs(_option("continue_runs", on))

    @property
    def n_steps(self) -> int:
        """Steps of the next run (from t_end and dt, at most 100000)."""
        return self._session.n_steps

    @property
    def data_files(self) -> List[str]:
        """The full paths of the data files read so far (erfic.dat, the threshold table of
        each type run), the working directory's copy where one was used."""
        return list(self._session.data_files)

    # Runs.
    def run(self, runs: int = 1, *, direct: Optional[int] = None, seed: Optional[int] = None,
            threads: int = 0, direct_rule: Optional[str] = None, record_spikes: Any = None,
            record_profiles_every: Optional[float] = None) -> Result:
        """Presses "Run" ``runs`` times in a row and returns what was recorded (every step
        of every run, the profiles after the last). The interpreter's lock is released while
        the model runs; Ctrl-C ends the run after the step in progress and raises
        KeyboardInterrupt whose ``result`` holds what was recorded.

        With ``direct`` = N > 0, N individual neurons of the same type, stimulus and noise
        are simulated beside the density model (which they leave unchanged), started afresh
        each run from random numbers given by ``seed`` (the same seed, the same spikes,
        whatever ``threads``: 0 spreads large populations over the cores). The result's
        ``nu_direct_Hz`` is their rate at every step, ``nu_direct_smoothed_Hz`` its mean over
        the last millisecond and ``direct_spike_counts`` the spikes of each neuron in the
        last run. ``direct`` and ``seed`` left out are those of direct_settings() (N = 0 and
        seed 1 unless set there or loaded from a parameter file). ``direct_rule`` is when a
        neuron fires, as rdsim-batch --direct-rule: "repolarised" (the default, as in the
        window), "upward", "level" or "hazard". ``record_spikes`` lists the spikes (time,
        neuron) of the neurons asked for: True for all N, a whole number n for neurons
        0..n-1, or a sequence of neuron numbers (``result.spike_t_ms``, ``spike_neuron``).

        ``record_profiles_every`` (ms) records the profiles over t* at every multiple of that
        time too (rounded to whole steps; ``result.profile_t_ms``, ``profile_history``).

        Raises FloatingPointFault, DataFileError or RunRefused (subclasses of ModelError),
        whose ``result`` holds the steps recorded before the fault; the parameters keep their
        values and the next run starts afresh.
        """
        runs = _whole("runs", runs, 1, _INT_MAX)
        settings = self.direct_settings()
        direct = _whole("direct", settings["neurons"] if direct is None else direct, 0, 1000000)
        seed = _whole("seed", settings["seed"] if seed is None else seed, 0, 2 ** 64 - 1)
        threads = _whole("threads", threads, 0, _INT_MAX)
        if direct_rule is not None and direct_rule not in DIRECT_RULES:
            raise ValueError(f"direct_rule must be one of {', '.join(DIRECT_RULES)}, not "
                             f"{direct_rule!r}")
        spikes, all_spikes = _spike_request(record_spikes, direct)
        every = _profile_steps(record_profiles_every, self["dt"])
        raw = self._session.run(runs, direct, seed, threads, direct_rule or "", spikes,
                                all_spikes, every)
        warn_data_notice(raw)
        raw["parameters"] = self.parameters()
        raw["options"] = self.options()
        raw["hazard_noise"] = self.hazard_noise
        raw["parameter_file"] = self.to_json()
        result = Result(raw)
        raise_run_end(raw, result)
        warn_accuracy(raw)
        return result

    # Copies and pickling.
    def copy(self) -> "Simulation":
        """An exact copy: the same parameters, options, shown texts and loaded tables."""
        other = Simulation.__new__(Simulation)
        other._data_dir = self._data_dir
        other._data_dir_only = self._data_dir_only
        other._session = self._session.clone()
        return other

    __copy__ = copy

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Simulation":
        return self.copy()

    def __getstate__(self) -> Dict[str, Any]:
        # A snapshot of the state: the parameter set as a parameter file (every parameter
        # exactly) and what the window shows beside it.
        return {"data_dir": self._data_dir, "data_dir_only": self._data_dir_only,
                "snapshot": self._session.snapshot()}

    def __setstate__(self, state: Dict[str, Any]) -> None:
        self._data_dir = state["data_dir"]
        self._data_dir_only = state.get("data_dir_only", False)
        if not os.path.isdir(self._data_dir):
            self._data_dir = data_dir()
            self._data_dir_only = False
        self._session = _core.Session(self._data_dir, self._data_dir_only)
        # what was said when the state was made is not said again
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            self._session.restore(state["snapshot"])

    def _repr_html_(self) -> str:
        from ._display import simulation_html

        return simulation_html(self)

    def _check_control(self, name: str) -> None:
        if name not in CONTROLS:
            raise KeyError(f"unknown control {name!r} (one of {', '.join(CONTROLS)})")

    def __repr__(self) -> str:
        return (f"<rdsim.Simulation {self.type}, I_ind={self.text('I_ind').strip()} pA, "
                f"t_end={self.text('t_end').strip()} ms, {self.n_steps} steps>")
