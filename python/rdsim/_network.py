"""A network of populations coupled by conductance synapses, driven from Python.

A Network is the text of a network file: building it in code, loading it, setting keys and
saving it all edit that text, and a run loads it exactly as ``rdsim-batch --network`` does, so
the numbers are the batch tool's, digit for digit.
"""

from __future__ import annotations

import decimal
import json
import math
import numbers
import os
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from . import _core
from ._errors import (NetworkFileError, raise_run_end, warn_accuracy, warn_data_notice,
                      warn_roundings)
from ._simulation import control_text, profile_interval_ms
from ._simulation import data_dir as _shipped_data_dir

#: The couplings of a network's direct simulation.
COUPLINGS: Tuple[str, ...] = tuple(_core.couplings())

RECEPTORS: Tuple[str, ...] = tuple(_core.receptors())

#: How a projection picks its partners: by in-degree K (the default) or by probability p.
CONNECTIVITIES: Tuple[str, ...] = tuple(_core.connectivities())
_BY_IN_DEGREE, _BY_PROBABILITY = CONNECTIVITIES

class PopulationResult:
    """What a network run recorded for one population: ``nu_Hz``, ``nu_fired_Hz`` (the flux
    that fired in the step) and ``V_Nts_mV`` at every step, ``nu_direct_Hz`` (with a direct
    simulation), ``direct_spike_counts``, with ``run(record_spikes=...)`` the spikes
    ``spike_t_ms``, ``spike_neuron`` and ``spike_step`` (else None), ``profiles`` after the
    last step and, with ``run(record_profiles_every=...)``,
    ``profile_t_ms``, ``profile_tstar_ms`` and ``profile_history`` as a single run's Result
    has them (else None)."""

    def __init__(self, name: str, raw: Dict[str, Any], t_ms: np.ndarray) -> None:
        self.name = name
        self.t_ms = t_ms
        self.type: str = raw["type"]
        self.N: int = raw["N"]
        self.nu_Hz: np.ndarray = raw["nu_Hz"]
        self.nu_fired_Hz: Optional[np.ndarray] = raw.get("nu_fired_Hz")
        self.V_Nts_mV: np.ndarray = raw["V_Nts_mV"]
        self.nu_direct_Hz: Optional[np.ndarray] = raw.get("nu_direct_Hz")
        self.direct_spike_counts: Optional[np.ndarray] = raw.get("direct_spike_counts")
        self.spike_t_ms: Optional[np.ndarray] = raw.get("spike_t_ms")
        self.spike_neuron: Optional[np.ndarray] = raw.get("spike_neuron")
        self.spike_step: Optional[np.ndarray] = raw.get("spike_step")
        self.profiles: Dict[str, np.ndarray] = raw["profiles"]
        self.profile_t_ms: Optional[np.ndarray] = raw.get("profile_t_ms")
        self.profile_tstar_ms: Optional[np.ndarray] = raw.get("profile_tstar_ms")
        history = raw.get("profile_history")
        self.profile_history: Optional[Dict[str, np.ndarray]] = (
            None if history is None else dict(history))

    def last_run(self) -> slice:
        """All steps (a network run is one run); so the measures of rdsim.measures apply."""
        return slice(0, len(self.t_ms))

    def __repr__(self) -> str:
        return f"<PopulationResult {self.name} ({self.type}), {len(self.nu_Hz)} steps>"


class NetworkResult:
    """What a network run recorded: ``t_ms``, the populations' results by name
    (``res["E"].nu_Hz``), the conductance of every projection and input onto one neuron by
    name (``res.g_nS["E->I"]``), and ``stopped`` when Ctrl-C ended it."""

    def __init__(self, raw: Dict[str, Any]) -> None:
        self.t_ms: np.ndarray = raw["t_ms"]
        self.populations: Dict[str, PopulationResult] = {
            name: PopulationResult(name, p, self.t_ms) for name, p in raw["populations"].items()}
        self.g_nS: Dict[str, np.ndarray] = dict(raw["g_nS"])
        self.stopped: bool = raw["stopped"]
        self.direct: int = raw["direct"]
        self.failed_population: Optional[str] = raw["failed_population"]
        #: whether the run started from the end of the network's last run ("continue_runs")
        self.continued: bool = bool(raw.get("continued", False))
        #: the network file of the run (its text), when known
        self.network_file: str = raw.get("network_file", "")

    def __getitem__(self, name: str) -> PopulationResult:
        return self.populations[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self.populations)

    @property
    def steps(self) -> int:
        return len(self.t_ms)

    def to_pandas(self):
        """The time course as rdsim-batch --network --out writes it (same columns, nu_fired
        last); the unit of each column is in its ``attrs["units"]``."""
        import pandas as pd
        cols: Dict[str, Any] = {"t_ms": self.t_ms}
        units = {"t_ms": "ms"}
        for name, p in self.populations.items():
            cols[f"nu_{name}_Hz"] = p.nu_Hz
            cols[f"V_Nts_{name}_mV"] = p.V_Nts_mV
            units.update({f"nu_{name}_Hz": "Hz", f"V_Nts_{name}_mV": "mV"})
        for name, g in self.g_nS.items():
            cols[f"g_{name}_nS"] = g
            units[f"g_{name}_nS"] = "nS"
        for name, p in self.populations.items():
            if p.nu_direct_Hz is not None:
                cols[f"nu_direct_{name}_Hz"] = p.nu_direct_Hz
                units[f"nu_direct_{name}_Hz"] = "Hz"
        for name, p in self.populations.items():
            if p.nu_fired_Hz is not None:
                cols[f"nu_fired_{name}_Hz"] = p.nu_fired_Hz
                units[f"nu_fired_{name}_Hz"] = "Hz"
        frame = pd.DataFrame(cols)
        frame.attrs["units"] = units
        return frame

    @property
    def units(self) -> Dict[str, str]:
        """The unit of every column of the result and of its populations' results (t_ms,
        nu_Hz, nu_fired_Hz, V_Nts_mV, g_nS, nu_direct_Hz, ...) and of every profile."""
        from ._result import PROFILE_UNITS

        units = {"t_ms": "ms", "nu_Hz": "Hz", "nu_fired_Hz": "Hz", "V_Nts_mV": "mV",
                 "g_nS": "nS", "nu_direct_Hz": "Hz", "direct_spike_counts": "1",
                 "spike_t_ms": "ms", "spike_neuron": "1", "spike_step": "1",
                 "profile_t_ms": "ms", "profile_tstar_ms": "ms"}
        units.update(PROFILE_UNITS)
        return units

    def to_xarray(self):
        """The result as an xarray Dataset: dimensions ``population``, ``t``, ``synapse``
        (projections and inputs) and ``tstar`` (``cell`` when the populations' t* grids
        differ), every variable with its ``units``, the network file as an attribute."""
        from ._labelled import network_result_to_dataset

        return network_result_to_dataset(self)

    def save(self, path: "os.PathLike[str] | str") -> None:
        """Writes the result as a NetCDF file (``rdsim.load_result`` reads it back)."""
        from ._labelled import save_dataset

        save_dataset(self.to_xarray(), path)

    def plot(self, ax=None):
        """Every population's rate against time; returns the matplotlib Axes."""
        from ._display import plot_network_result

        return plot_network_result(self, ax)

    def _repr_html_(self) -> str:
        from ._display import network_result_html

        return network_result_html(self)

    def __repr__(self) -> str:
        return f"<NetworkResult {list(self.populations)}, {self.steps} steps>"


def _number(name: str, v: Any) -> Any:
    """A number of the network's file: a whole number stays one, any other real (a NumPy
    scalar, a Decimal) becomes a float; NaN, infinities and what no float can hold are
    refused here, with the key's name, rather than written into the file's text."""
    if isinstance(v, np.ndarray) and v.ndim == 0:
        v = v.item()
    if isinstance(v, (bool, np.bool_)) or not isinstance(v, (numbers.Real, decimal.Decimal)):
        raise TypeError(f"{name} takes a number, not {type(v).__name__}")
    if isinstance(v, numbers.Integral) and abs(int(v)) <= 2 ** 53:
        return int(v)
    try:
        f = float(v)
    except OverflowError:
        f = math.inf
    if not math.isfinite(f):
        shown = str(v) if len(str(v)) <= 40 else str(v)[:40] + "..."
        raise ValueError(f"{name} must be a finite number, not {shown}")
    return f


def _numbers(name: str, points: Any) -> List[List[Any]]:
    """[[t_ms, rate_Hz], ...] with every number checked as _number checks it."""
    return [[_number(f"{name}[{i}]", x) for x in pair] for i, pair in enumerate(points)]


class Network:
    """A network of populations (each a density model of its own type and parameters)
    coupled by conductance synapses, and external inputs.

    ``Network("net.json")`` loads a network file; ``Network(dt=0.1, t_end=300)`` starts an
    empty one to build with add_population, connect and add_input. Keys as rdsim-batch
    ``--set`` names them: ``net["E.I_ind"] = 400``, ``net["E->I.g_nS"] = 0.5``,
    ``net["t_end"] = 500``.
    """

    def __init__(self, path: "Optional[os.PathLike[str] | str]" = None, *, dt: float = 0.1,
                 t_end: float = 100,
                 data_dir: "Optional[os.PathLike[str] | str]" = None) -> None:
        # a folder given is the only one searched; else the working directory, then the shipped one
        self._data_dir_only = data_dir is not None
        self._data_dir = os.fspath(data_dir) if data_dir is not None else _shipped_data_dir()
        if self._data_dir_only and not os.path.isdir(self._data_dir):
            raise ValueError(f"data_dir {self._data_dir!r} is not a folder")
        self._file = "<network>"
        # the populations as the last run left them, for a run that continues from it
        self._end: Any = None
        if path is not None:
            self.load(path)
        else:
            self._commit(json.dumps({
                "format": "rdsim-network", "format_version": 1,
                "dt": _number("dt", dt), "t_end": _number("t_end", t_end),
                "populations": {}, "projections": {}, "inputs": {}}, indent=2))

    # The document.
    def _doc(self) -> Dict[str, Any]:
        return json.loads(self._text)

    def _edit(self, doc: Dict[str, Any]) -> None:
        # (no NaN or Infinity, which are not JSON: the numbers were checked on the way in)
        self._text = json.dumps(doc, indent=2, allow_nan=False)

    def _taken(self, doc: Dict[str, Any], name: str) -> None:
        if not isinstance(name, str):
            raise TypeError("a name is a text")
        for group in ("populations", "projections", "inputs"):
            if name in doc.get(group, {}):
                raise ValueError(f"the name \"{name}\" is already taken")

    def _commit(self, text: str) -> None:
        """Takes the edited text when the network file's checks pass (an empty network aside,
        which is still being built); else raises, the network as it was: KeyError for a name
        that is not known (a population, a control, a key), ValueError (NetworkFileError)
        for a value refused."""
        message, file, key, unknown_name = _core.check_network(text, self._file, self._data_dir)
        if message and not (key == "populations" and not json.loads(text).get("populations")):
            if unknown_name:
                raise KeyError(message)
            raise NetworkFileError(message, file, key)
        self._text = text

    def add_population(self, name: str, type: str, N: int = 10000, *,
                       controls: Optional[Dict[str, Any]] = None,
                       options: Optional[Dict[str, bool]] = None,
                       finite_size: bool = False) -> None:
        """Adds a population of a neuron type (its preset), N neurons for the direct
        simulation, controls by their names in display units (dt and t_end are the
        network's) and check boxes by their parameter-file names (fix_threshold, without_F,
        without_A, TVD). ``finite_size`` runs its density model as a population of N neurons,
        each step's count of spikes drawn from the run's seed."""
        doc = self._doc()
        self._taken(doc, name)
        if not isinstance(finite_size, bool):
            raise TypeError("finite_size is True or False")
        pop: Dict[str, Any] = {"type": type, "N": _number("N", N)}
        if finite_size:
            pop["finite_size"] = True
        if controls:
            pop["controls"] = dict(controls)
        if options:
            pop["check_boxes"] = dict(options)
        doc.setdefault("populations", {})[name] = pop
        self._commit(json.dumps(doc, indent=2))

    def connect(self, name: str, pre: str, post: str, receptor: str,
                K: Optional[float] = None, g_nS: Optional[float] = None, *,
                p: Optional[float] = None, autapses: Optional[bool] = None,
                tau_ms: Optional[float] = None, E_mV: Optional[float] = None,
                delay_ms: float = 0) -> None:
        """Adds a projection from population ``pre`` to ``post``: receptor (AMPA, GABA_A,
        NMDA), in-degree K (exactly K partners per neuron) or, instead, p (each presynaptic
        neuron a partner with probability p: a binomial in-degree, whose mean p * N_pre the
        density model takes), peak conductance per synapse g_nS, decay tau_ms and reversal E_mV
        (the receptor's defaults when left out), delay_ms (0: one step); autapses: whether a
        population projecting onto itself may connect a neuron with itself (default True)."""
        if g_nS is None:
            raise TypeError("connect() needs g_nS")
        if (K is None) == (p is None):
            raise TypeError("connect() needs exactly one of K (an in-degree) and p (a probability)")
        doc = self._doc()
        self._taken(doc, name)
        proj: Dict[str, Any] = {"pre": pre, "post": post, "receptor": receptor}
        if p is not None:
            proj.update(connectivity=_BY_PROBABILITY, p=_number("p", p))
        else:
            proj["K"] = _number("K", K)
        proj.update(g_nS=_number("g_nS", g_nS), delay_ms=_number("delay_ms", delay_ms))
        if autapses is not None:
            proj["autapses"] = bool(autapses)
        if tau_ms is not None:
            proj["tau_ms"] = _number("tau_ms", tau_ms)
        if E_mV is not None:
            proj["E_mV"] = _number("E_mV", E_mV)
        doc.setdefault("projections", {})[name] = proj
        self._commit(json.dumps(doc, indent=2))

    def add_input(self, name: str, post: str, receptor: str, K: float, g_nS: float, *,
                  rate_Hz: Optional[float] = None,
                  rate_steps: Optional[Sequence[Tuple[float, float]]] = None,
                  rate_table: Optional[Sequence[Tuple[float, float]]] = None,
                  rate_csv: "Optional[os.PathLike[str] | str]" = None,
                  tau_ms: Optional[float] = None, E_mV: Optional[float] = None) -> None:
        """Adds an external input onto ``post`` with one rate: constant (rate_Hz), held
        steps or a linear table of (t_ms, rate_Hz) points, or a CSV file of such rows."""
        doc = self._doc()
        self._taken(doc, name)
        p: Dict[str, Any] = {"post": post, "receptor": receptor, "K": _number("K", K),
                             "g_nS": _number("g_nS", g_nS)}
        if tau_ms is not None:
            p["tau_ms"] = _number("tau_ms", tau_ms)
        if E_mV is not None:
            p["E_mV"] = _number("E_mV", E_mV)
        if rate_Hz is not None:
            p["rate_Hz"] = _number("rate_Hz", rate_Hz)
        if rate_steps is not None:
            p["rate_steps"] = _numbers("rate_steps", rate_steps)
        if rate_table is not None:
            p["rate_table"] = _numbers("rate_table", rate_table)
        if rate_csv is not None:
            p["rate_csv"] = os.path.abspath(os.fspath(rate_csv))
        doc.setdefault("inputs", {})[name] = p
        self._commit(json.dumps(doc, indent=2))

    def __setitem__(self, key: str, value: Any) -> None:
        """Sets one key as rdsim-batch --set does ("E.I_ind", "E->I.g_nS", "t_end",
        "direct.M"), checked at once with the network file's checks: KeyError for a key that
        names nothing, ValueError for a value refused; the network is then as it was."""
        if not isinstance(key, str):
            raise TypeError(f"a network's key is a text such as \"E.I_ind\", not {key!r}")
        if isinstance(value, (bool, np.bool_)):
            text = "true" if value else "false"
        else:
            text = control_text(value, key)
        self._commit(_core.network_set(self._text, key, text))

    def __getitem__(self, key: str) -> Any:
        """A value the network's text gives ("E.I_ind" as written, "E->I.g_nS"); KeyError for
        one it leaves to the type's preset."""
        doc = self._doc()
        if key in ("dt", "t_end"):
            return doc[key]
        if key == "threads":
            return doc.get("threads", 0)
        if key == "continue_runs":
            return doc.get("continue_runs", True)
        owner, _, item = key.partition(".")
        for group in ("populations", "projections", "inputs"):
            entry = doc.get(group, {}).get(owner)
            if entry is None:
                continue
            for where in (entry, entry.get("controls", {}), entry.get("check_boxes", {})):
                if item in where:
                    return where[item]
        raise KeyError(key)

    @property
    def populations(self) -> List[str]:
        return list(self._doc().get("populations", {}))

    def check(self) -> None:
        """Raises NetworkFileError when the network would be refused."""
        message, file, key, _ = _core.check_network(self._text, self._file, self._data_dir)
        if message:
            raise NetworkFileError(message, file, key)

    # Files.
    def load(self, path: "os.PathLike[str] | str") -> None:
        """Reads a network file (checked as a whole; NetworkFileError and nothing changed
        when refused)."""
        name = os.fspath(path)
        # read as rdsim-batch reads it: a regular file of bounded size, a FIFO refused at once
        raw, message, file, key = _core.read_network_file(name)
        if message:
            raise NetworkFileError(message, file, key)
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise NetworkFileError(f"Network file \"{name}\": not UTF-8 text", name, "") from e
        message, file, key, _ = _core.check_network(text, name, self._data_dir)
        if message:
            raise NetworkFileError(message, file, key)
        # Rate files are placed where the file is.
        doc = json.loads(text)
        folder = os.path.dirname(os.path.abspath(name))
        for inp in doc.get("inputs", {}).values():
            if isinstance(inp, dict) and "rate_csv" in inp:
                inp["rate_csv"] = os.path.join(folder, inp["rate_csv"])
        self._text = json.dumps(doc, indent=2)
        self._file = name
        self._end = None  # another network: nothing to continue from

    def to_json(self, relative_to: "Optional[os.PathLike[str] | str]" = None) -> str:
        """The network file rdsim-batch --save-network would write (an input's rate file read
        into its rate_table). With ``relative_to`` (a folder), an input whose rates come from
        a CSV file keeps naming that file, by its path relative to the folder."""
        self.check()
        text = _core.network_json(self._text, self._file, self._data_dir)
        files = {name: inp["rate_csv"] for name, inp in self._doc().get("inputs", {}).items()
                 if isinstance(inp, dict) and "rate_csv" in inp}
        if relative_to is None or not files:
            return text
        folder = os.path.abspath(os.fspath(relative_to))
        doc = json.loads(text)
        for name, path in files.items():
            entry = doc["inputs"][name]
            entry.pop("rate_table", None)
            entry["rate_csv"] = os.path.relpath(os.path.abspath(path), folder)
        return json.dumps(doc, indent=2, ensure_ascii=False) + "\n"

    def save(self, path: "os.PathLike[str] | str") -> None:
        """Writes the network file, rate files named relative to it (so that the file and its
        rate files move together); a save that fails (OSError) leaves the file as it was."""
        path = os.fspath(path)
        _core.write_whole_file(path, self.to_json(os.path.dirname(os.path.abspath(path))))

    def copy(self) -> "Network":
        other = Network.__new__(Network)
        other.__dict__.update(self.__dict__)
        return other

    # Runs.
    def run(self, *, direct: Optional[int] = None, seed: Optional[int] = None,
            coupling: Optional[str] = None, threads: int = 0,
            record_profiles_every: Optional[float] = None,
            record_spikes: Any = None) -> NetworkResult:
        """Runs the network once and returns every step's rates, potentials and
        conductances. ``direct`` = M > 0 runs a direct simulation of M neurons in all beside
        it (shared in proportion to the populations' N), ``coupling`` "mean-field" (every
        neuron of a population sees the same conductances) or "sparse"; left out, the file's
        direct settings hold. ``threads`` = n steps the populations and the direct
        simulation's neurons on n threads; 0 takes the network's ``threads`` (``net["threads"]``,
        itself 0 by default: every available core); at most 64 are used. The numbers are the
        same whatever it is.
        ``record_profiles_every`` (ms) records every population's profiles over t* at every
        multiple of that time too, at the steps a single run records them (rounded to whole
        steps; ``result["E"].profile_t_ms``, ``profile_history``).
        ``record_spikes`` records the direct simulation's spikes: ``True`` of every neuron, a
        whole number n of each population's neurons 0..n-1 (``result["E"].spike_t_ms``,
        ``spike_neuron``, ``spike_step``); it needs a direct simulation.
        Ctrl-C ends the run after the step in progress and raises
        KeyboardInterrupt whose ``result`` holds what was recorded. Raises NetworkFileError
        for a refused network, FloatingPointFault, DataFileError or RunRefused (with
        ``result``) for a run that ended early."""
        self.check()
        for name, v in (("direct", direct), ("seed", seed)):
            if v is not None and (isinstance(v, bool) or not isinstance(v, numbers.Integral)
                                  or v < 0):
                raise ValueError(f"{name} must be a whole number of at least 0")
        if seed is not None and seed >= 2 ** 64:
            raise ValueError("seed must be below 2**64")
        if coupling is not None and coupling not in COUPLINGS:
            raise ValueError("coupling must be " + " or ".join(f'"{c}"' for c in COUPLINGS))
        if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0:
            raise ValueError("threads must be a whole number of at least 0")
        if direct is not None and direct > 1_000_000:
            raise ValueError("direct must be a number of neurons up to 1000000")
        every = profile_interval_ms(record_profiles_every)
        if record_spikes is None or record_spikes is False:
            spikes_of = 0
        elif record_spikes is True:
            spikes_of = 1_000_000  # every neuron: a population lists at most its own
        elif isinstance(record_spikes, (bool, np.bool_)) or not isinstance(record_spikes,
                                                                          numbers.Integral):
            raise TypeError("record_spikes is True (every neuron) or a whole number n (each "
                            f"population's neurons 0..n-1), not {record_spikes!r}")
        elif not 1 <= record_spikes <= 1_000_000:
            raise ValueError("record_spikes must be a number of neurons from 1 to 1000000, not "
                             f"{record_spikes}")
        else:
            spikes_of = int(record_spikes)
        raw = _core.run_network(self._text, self._file, self._data_dir,
                                -1 if direct is None else int(direct),
                                None if seed is None else int(seed), coupling or "",
                                min(int(threads), 64),  # at most 64 are used
                                self._data_dir_only, self._end, every, spikes_of)
        self._end = raw.pop("end")
        warn_roundings(raw["rounding_notes"])
        warn_data_notice(raw)
        raw["network_file"] = self.to_json()
        result = NetworkResult(raw)
        failed = raw["failed_population"]
        raise_run_end(raw, result, "" if failed is None else f"population {failed}: ")
        warn_accuracy(raw)
        return result

    def __getstate__(self) -> Dict[str, Any]:
        return {"text": self._text, "file": self._file, "data_dir": self._data_dir,
                "data_dir_only": self._data_dir_only}

    def __setstate__(self, state: Dict[str, Any]) -> None:
        self._data_dir = state.get("data_dir", "")
        self._data_dir_only = state.get("data_dir_only", False)
        if not os.path.isdir(self._data_dir):
            self._data_dir = _shipped_data_dir()
            self._data_dir_only = False
        self._text = state["text"]
        self._file = state["file"]
        self._end = None

    def _repr_html_(self) -> str:
        from ._display import network_html

        return network_html(self)

    def __repr__(self) -> str:
        doc = self._doc()
        return (f"<Network populations={list(doc.get('populations', {}))} "
                f"projections={list(doc.get('projections', {}))} "
                f"inputs={list(doc.get('inputs', {}))}>")
