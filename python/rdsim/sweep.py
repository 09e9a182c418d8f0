"""Parameter sweeps: the Cartesian product of a grid of control values, options and types, run
on top of a base simulation in parallel processes, or as Dask tasks on a cluster."""

from __future__ import annotations

import concurrent.futures as cf
import itertools
import math
import multiprocessing
import numbers
import os
import pickle
import threading
from concurrent.futures.process import BrokenProcessPool
from typing import (Any, Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple,
                    Union)

import numpy as np

from . import measures as _measures
from ._errors import ModelError
from ._progress import progress_bar
from ._result import Result
from ._network import Network
from ._simulation import CONTROLS, OPTIONS, TYPES, Simulation

Base = Union[Simulation, Network, Mapping[str, Any], str, "os.PathLike[str]"]
Row = Tuple[Optional[Dict[str, float]], str]


def as_simulation(base: Base) -> Simulation:
    """A new simulation from a sweep's base: a copy of a Simulation; a dict of Simulation
    arguments (``{"type": "Passive", "I_ind": 400, "tvd": False}``); or the path of a
    parameter file. A Network is copied too."""
    if isinstance(base, (Simulation, Network)):
        return base.copy()
    if isinstance(base, Mapping):
        return Simulation(**dict(base))
    if isinstance(base, (str, os.PathLike)):
        return Simulation(params=os.fspath(base))
    raise TypeError("base must be a Simulation, a dict of settings or a parameter file path")


def apply_point(sim: Simulation, keys: Sequence[str], values: Sequence[Any]) -> None:
    """Sets one grid point on a simulation, in rdsim-batch's order: the type, the options,
    the hazard's noise scale, then the controls in the grid's order. On a network, every key
    ("E.I_ind", "E->I.g_nS") in the grid's order, as rdsim-batch --set does."""
    if isinstance(sim, Network):
        for k, v in zip(keys, values):
            if k not in RUN_ARGUMENTS:
                sim[k] = v
        return
    point = dict(zip(keys, values))
    if "type" in point:
        sim.type = point["type"]
    opts = {k: point[k] for k in OPTIONS if k in point}
    if opts:
        sim.options(**opts)
    for choice in ("hazard_noise", "hazard", "synaptic_noise"):
        if choice in point:
            setattr(sim, choice, point[choice])
    for k in keys:
        if k in CONTROLS:
            sim[k] = point[k]


def _as_measure(measure: Any) -> Callable[[Result], Any]:
    if measure is None:
        return _measures.Named(_measures.DEFAULT)
    if isinstance(measure, str):
        return _measures.Named([measure])
    if callable(measure):
        return measure
    return _measures.Named(list(measure))


def _number(name: str, v: Any) -> float:
    """A measured number: a real (a bool or a text is not one)."""
    if isinstance(v, np.ndarray) and v.ndim == 0:
        v = v.item()
    if isinstance(v, (bool, np.bool_, str, bytes)) or not isinstance(v, numbers.Real):
        raise TypeError(f"{name} is {v!r}, not a number")
    return float(v)


def _measured(value: Any) -> Dict[str, float]:
    if isinstance(value, Mapping):
        return {str(k): _number(f"column {k!r}", v) for k, v in value.items()}
    if isinstance(value, (numbers.Real, np.ndarray)) and not isinstance(value, (bool, np.bool_)):
        if not isinstance(value, np.ndarray) or value.ndim == 0:
            return {"value": _number("the value", value)}
    if value is None or isinstance(value, (str, bytes, bool, np.bool_)) or not isinstance(
            value, Iterable):
        raise TypeError(f"returned {value!r}, not a number, a sequence or a dict of numbers")
    return {f"value{i}": _number(f"value{i}", v) for i, v in enumerate(value)}


def _measure_name(measure: Callable[[Result], Any]) -> str:
    if isinstance(measure, _measures.Named):
        return ", ".join(measure.names)
    return getattr(measure, "__qualname__", None) or repr(measure)


def point_text(keys: Sequence[str], values: Sequence[Any]) -> str:
    """A grid point as a reader names it: "I_ind=100, tvd=True"."""
    return ", ".join(f"{k}={v!r}" if isinstance(v, str) else f"{k}={v}"
                     for k, v in zip(keys, values))


#: What a sweep holds in this process for each point until its table is made: the point, its
#: row of results and its share of the table (measured: about 0.9 KB).
BYTES_PER_POINT = 1000


def _available_memory() -> int:
    """The memory the system can give now (MemAvailable), 0 when it does not say."""
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return 0


#: Grid names that are arguments of the run rather than settings of the simulator.
RUN_ARGUMENTS = ("direct", "seed")
#: The largest value of each: neurons of a direct simulation, a seed of 64 bits.
_RUN_ARGUMENT_MAX = {"direct": 1_000_000, "seed": 2 ** 64 - 1}


def _run_argument_problem(name: str, v: Any) -> Optional[str]:
    """Why a value of direct or seed would be refused when its point runs; None when not."""
    if isinstance(v, bool) or not isinstance(v, numbers.Integral) or v < 0:
        return "a whole number of at least 0"
    if v > _RUN_ARGUMENT_MAX[name]:
        return f"at most {_RUN_ARGUMENT_MAX[name]}"
    return None


def run_point(base: Simulation, keys: Sequence[str], values: Sequence[Any],
              measure: Callable[[Result], Any], runs: int = 1,
              run_args: Optional[Mapping[str, int]] = None) -> Row:
    """Runs one point on a copy of ``base``: (measured numbers, "") or (None, the report of
    the fault that ended the run, or of the measure that failed on it)."""
    sim = base.copy()
    apply_point(sim, keys, values)
    kwargs = dict(run_args or {})
    kwargs.update({k: int(v) for k, v in zip(keys, values) if k in RUN_ARGUMENTS})
    try:
        result = sim.run(**kwargs) if isinstance(sim, Network) else sim.run(runs, **kwargs)
    except ModelError as e:
        return None, str(e)
    try:
        return _measured(measure(result)), ""
    except (Exception, SystemExit) as e:  # the measure's own fault (even sys.exit): this point's
        return None, (f"measure {_measure_name(measure)} at {point_text(keys, values)}: "
                      f"{type(e).__name__}: {e}")


def _check_grid(base: Simulation, grid: Mapping[str, Iterable[Any]]) -> Tuple[List[str], List[List[Any]]]:
    keys, values = [], []
    network = isinstance(base, Network)
    for key, vals in grid.items():
        if network and not isinstance(key, str):
            raise KeyError(f"unknown grid name {key!r}")
        if network:
            pass  # every value is tried on a copy below, which refuses unknown keys
        elif (key not in ("type", "hazard_noise", "hazard", "synaptic_noise") and
                key not in OPTIONS and key not in CONTROLS and key not in RUN_ARGUMENTS):
            raise KeyError(f"unknown grid name {key!r} (type, direct, seed, hazard_noise, "
                           f"hazard, synaptic_noise, an option: {', '.join(OPTIONS)}, or a "
                           f"control: {', '.join(CONTROLS)})")
        if isinstance(vals, (str, bytes)) or not isinstance(vals, Iterable):
            vals = [vals]
        vals = [v.item() if isinstance(v, np.generic) else v for v in vals]
        if not vals:
            raise ValueError(f"grid {key!r} has no values")
        # Every value is tried once on a copy, so a refused one stops the sweep before it runs.
        for v in vals:
            if key in RUN_ARGUMENTS:
                problem = _run_argument_problem(key, v)
                if problem is not None:
                    raise ValueError(f"grid {key!r}, value {v!r}: {problem}")
                continue
            try:
                trial = base.copy()
                apply_point(trial, [key], [v])
                if network:
                    trial.check()
            except KeyError as e:
                if network:
                    raise KeyError(f"grid {key!r}: {e.args[0] if e.args else key}") from None
                raise
            except (ValueError, TypeError) as e:
                raise ValueError(f"grid {key!r}, value {v!r}: {e}") from None
        keys.append(key)
        values.append(vals)
    if not keys:
        raise ValueError("the grid is empty")
    return keys, values


# What every worker process holds: the base and the measure, set once when it starts.
_worker: Dict[str, Any] = {}


def _init_worker(base: Simulation, measure: Callable[[Result], Any], runs: int,
                 run_args: Mapping[str, int]) -> None:
    _worker.update(base=base, measure=measure, runs=runs, run_args=run_args)


def _run_chunk(keys: Sequence[str], chunk: Sequence[Tuple[int, Tuple[Any, ...]]]):
    w = _worker
    return [(i, *run_point(w["base"], keys, point, w["measure"], w["runs"], w["run_args"]))
            for i, point in chunk]


# Dask workers keep each base they have rebuilt, by its saved state.
_bases: Dict[bytes, Simulation] = {}
_bases_lock = threading.Lock()


def _dask_chunk(state: Dict[str, Any], measure: Callable[[Result], Any], runs: int,
                run_args: Mapping[str, int], keys: Sequence[str],
                chunk: Sequence[Tuple[int, Tuple[Any, ...]]]):
    key = pickle.dumps(state)
    with _bases_lock:
        base = _bases.get(key)
        if base is None:
            base = (Network.__new__(Network) if "text" in state
                    else Simulation.__new__(Simulation))
            base.__setstate__(state)
            if len(_bases) > 16:
                _bases.clear()
            _bases[key] = base
    return [(i, *run_point(base, keys, point, measure, runs, run_args)) for i, point in chunk]


def _chunks(points: Sequence[Tuple[Any, ...]], workers: int):
    size = max(1, min(16, len(points) // (4 * workers)))
    indexed = list(enumerate(points))
    return [indexed[k:k + size] for k in range(0, len(indexed), size)]


def _fork_context():
    try:
        return multiprocessing.get_context("fork")
    except ValueError:
        return multiprocessing.get_context()


def _pool_round(base, keys, tasks, fn, runs, run_args, workers, bar, rows, done):
    """Runs the tasks (chunks of indexed points) in a new pool; True when the pool kept its
    workers to the end, False when one died (the points of `done` are those finished)."""
    ctx = _fork_context()
    with cf.ProcessPoolExecutor(max_workers=workers, mp_context=ctx, initializer=_init_worker,
                                initargs=(base, fn, runs, run_args)) as pool:
        futures: List[cf.Future] = []

        def take(fut) -> None:
            finished = fut.result()
            for i, m, e in finished:
                rows[i] = (m, e)
                done.add(i)
            bar.update(len(finished))

        taken = set()

        def keep_finished() -> None:
            # the tasks that finished before the worker died keep their rows
            for f in futures:
                if f not in taken and f.done() and not f.cancelled() and f.exception() is None:
                    take(f)

        try:
            try:
                # a worker may die while the later tasks are still being handed in
                for c in tasks:
                    futures.append(pool.submit(_run_chunk, keys, c))
            except BrokenProcessPool:
                cf.wait(futures)
                keep_finished()
                return False
            for fut in cf.as_completed(futures):
                try:
                    take(fut)
                    taken.add(fut)
                except BrokenProcessPool:
                    keep_finished()
                    return False
        except BaseException:
            for f in futures:
                f.cancel()
            raise
    return True


def _run_processes(base, keys, points, fn, runs, run_args, workers, bar, rows):
    # A worker that dies (killed, out of memory, a crash in a measure) takes the pool with it:
    # the finished points are kept, the lost ones run again one by one in a new pool, and a
    # point that still loses its worker runs alone, in a worker of its own, once more; one
    # that kills that too is reported in its row.
    done: set = set()
    indexed = list(enumerate(points))
    if _pool_round(base, keys, _chunks(points, workers), fn, runs, run_args, workers, bar,
                   rows, done):
        return
    lost = [(i, p) for i, p in indexed if i not in done]
    if _pool_round(base, keys, [[ip] for ip in lost], fn, runs, run_args, workers, bar, rows,
                   done):
        return
    for i, point in [(i, p) for i, p in lost if i not in done]:
        if not _pool_round(base, keys, [[(i, point)]], fn, runs, run_args, 1, bar, rows, done):
            rows[i] = (None, f"the worker process running {point_text(keys, point)} ended "
                             "unexpectedly (killed or crashed), also when run again alone")
            bar.update()


def _run_dask(client, base, keys, points, fn, runs, run_args, bar, rows):
    from distributed import as_completed

    workers = max(1, len(client.scheduler_info().get("workers", {})))
    [state] = client.scatter([base.__getstate__()], broadcast=True)
    futures = [client.submit(_dask_chunk, state, fn, runs, run_args, keys, c, pure=False)
               for c in _chunks(points, workers)]
    try:
        for fut in as_completed(futures):
            done = fut.result()
            for i, m, e in done:
                rows[i] = (m, e)
            bar.update(len(done))
    except BaseException:
        client.cancel(futures)
        raise


def _table(keys: Sequence[str], points: Sequence[Tuple[Any, ...]], rows: Sequence[Row],
           kind: str, measure_names: Sequence[str] = ()):
    names: List[str] = list(measure_names)
    for m, _ in rows:
        for n in m or {}:
            if n not in names:
                names.append(n)
    columns: Dict[str, Any] = {}
    for j, key in enumerate(keys):
        vals = [p[j] for p in points]
        if all(isinstance(v, bool) for v in vals):
            columns[key] = np.array(vals, dtype=bool)
        elif all(isinstance(v, numbers.Real) and not isinstance(v, bool) for v in vals):
            columns[key] = np.array(vals, dtype=float)
        else:
            columns[key] = np.array([str(v) for v in vals])
    for n in names:
        columns[n] = np.array([(m or {}).get(n, math.nan) for m, _ in rows], dtype=float)
    columns["error"] = np.array([e for _, e in rows], dtype=str)
    if kind in ("auto", "pandas"):
        import pandas as pd

        return pd.DataFrame(columns)
    if kind != "numpy":
        raise ValueError("table must be 'auto', 'numpy' or 'pandas'")
    out = np.empty(len(points), dtype=[(k, v.dtype) for k, v in columns.items()])
    for k, v in columns.items():
        out[k] = v
    return out


def sweep(base: Base, grid: Mapping[str, Iterable[Any]],
          measure: Union[None, str, Sequence[str], Callable[[Result], Any]] = None,
          workers: Optional[int] = None, client: Any = None, *, runs: int = 1,
          direct: int = 0, seed: int = 1, progress: Optional[bool] = None,
          table: str = "auto"):
    """Runs every point of the Cartesian product of ``grid`` on top of ``base`` and reduces
    each run to numbers.

    Args:
        base: a Simulation (copied, never changed), a dict of Simulation arguments such as
            ``{"type": "Passive", "I_ind": 400}``, the path of a parameter file, or a Network
            (copied), whose grid names are its keys (``"E.I_ind"``, ``"E->I.g_nS"``, ``"t_end"``)
            and whose measures are taken per population (``"E.peak_nu_Hz"``; a function gets
            the NetworkResult).
        grid: name -> values, e.g. ``{"I_ind": range(100, 1001, 50), "sgm_V": [1, 2, 4]}``.
            Names are controls (display units, as ``sim[name] = value``), options
            (fix_threshold, without_f, without_a, tvd: booleans), ``"hazard_noise"``
            (``"k"`` or ``"sqrt-k"``), ``"hazard"`` (``"described"`` or ``"refined"``),
            ``"synaptic_noise"`` (``"off"`` or ``"diffusion"``) or ``"type"``. A point is set
            in the order type, options, hazard_noise, hazard, synaptic_noise, controls (in the
            grid's order). ``direct`` and
            ``seed`` may be grid names too (arguments of the run). Every value is tried
            first: a refused one raises ValueError before anything runs.
        measure: what a run is reduced to. None: peak_nu_Hz, t_peak_ms and
            mean_nu_last_half_Hz of the last run; a name or list of names of
            :data:`rdsim.measures.BUILTIN`; or a function ``f(result)`` returning a dict of
            numbers (one column each), a number (column "value") or a sequence of numbers.
            With processes it is passed by fork (a lambda is fine on Linux); with Dask it must
            be picklable by cloudpickle.
        workers: parallel processes; None: one per core; 1: every run in this process.
        client: a ``dask.distributed.Client``: the points run as Dask tasks on its cluster
            (``workers`` is then ignored). Each worker rebuilds the base once from its saved
            state (a snapshot: its parameter file and the controls' texts).
        runs: presses of "Run" per point (the measure sees the last).
        direct, seed: a direct simulation of ``direct`` neurons beside every run, with this
            seed (see ``Simulation.run``); the measure finds its rate in ``nu_direct_Hz``.
        progress: show a progress bar (None: when stderr is a terminal or in a notebook).
        table: "auto" or "pandas" (a DataFrame, the default) or "numpy" (a structured array).

    Returns:
        One row per point, in grid order (the last name varying fastest): the grid values, the
        measured numbers and "error", "" or the report of the fault that ended the point's
        run (its numbers are then NaN). A pandas DataFrame or a NumPy structured array.
    """
    sim = as_simulation(base)
    keys, values = _check_grid(sim, grid)
    n_points = math.prod(len(v) for v in values)
    need, available = n_points * BYTES_PER_POINT, _available_memory()
    if available and need > available:
        raise ValueError(f"the grid's {n_points} points would hold about {need / 1e9:.3g} GB in "
                         f"this process (about {BYTES_PER_POINT} bytes each, the table "
                         f"included), more than the {available / 1e9:.3g} GB available: split "
                         "the grid into several sweeps")
    points = list(itertools.product(*values))
    fn = _as_measure(measure)
    if isinstance(runs, bool) or not isinstance(runs, numbers.Integral) or runs < 1:
        raise ValueError("runs must be a whole number of at least 1")
    if isinstance(sim, Network) and runs != 1:
        raise ValueError("a network runs once per point (runs must be 1)")
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (
            os.cpu_count() or 1)
    if workers < 1:
        raise ValueError("workers must be at least 1")
    run_args = {"direct": direct, "seed": seed}
    for name, v in run_args.items():
        problem = _run_argument_problem(name, v)
        if problem is not None:
            raise ValueError(f"{name} must be {problem}")
    rows: List[Row] = [(None, "")] * len(points)
    with progress_bar(len(points), progress) as bar:
        if client is not None:
            _run_dask(client, sim, keys, points, fn, int(runs), run_args, bar, rows)
        elif workers == 1 or len(points) == 1:
            for i, point in enumerate(points):
                rows[i] = run_point(sim, keys, point, fn, int(runs), run_args)
                bar.update()
        else:
            _run_processes(sim, keys, points, fn, int(runs), run_args,
                           min(workers, len(points)), bar, rows)
    names = fn.names if isinstance(fn, _measures.Named) else ()
    if isinstance(sim, Network) and names:
        # A network's named measures are taken per population.
        names = tuple(f"{p}.{n}" for p in sim.populations for n in names)
    return _table(keys, points, rows, table, names)
