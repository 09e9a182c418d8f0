"""Results as labelled data: xarray Datasets with dimensions, units and the run's settings as
attributes, and NetCDF files of them (rdsim-batch --out run.nc writes the same layout for the
time course)."""

from __future__ import annotations

import json
import os
from typing import Any, Dict

import numpy as np

from . import _core

#: What a Dataset's "kind" attribute says it holds.
SINGLE, NETWORK = "rdsim-single-run", "rdsim-network-run"
#: The profile columns kept as variables (i and tstar_ms are the coordinate tstar).
_CELL_COLUMNS = ("i", "tstar_ms")


def _var(dims, values, units: str, long_name: str = ""):
    attrs = {"units": units}
    if long_name:
        attrs["long_name"] = long_name
    return (dims, np.asarray(values), attrs)


def _version() -> str:
    from . import __version__

    return __version__


def result_to_dataset(r):
    import xarray as xr

    from ._result import PROFILE_COLUMNS, PROFILE_UNITS

    data: Dict[str, Any] = {}
    coords: Dict[str, Any] = {
        "tstar": _var("tstar", r.profiles["tstar_ms"], "ms", "time since the last spike"),
    }
    # the time course's columns as the batch tool's NetCDF file holds them (t is the coordinate;
    # a column the result lacks, such as the direct rate without a direct simulation, is left out)
    for name, unit, _, variable, long_name in _core.rate_columns():
        values = getattr(r, name)
        if values is not None:
            (coords if variable == "t" else data)[variable] = _var("t", values, unit, long_name)
    data["run_start"] = _var("run", np.asarray(r.run_starts, dtype=np.int64), "1",
                             "index of the first step of each run")
    if len(r.continued_from) == len(r.run_starts):
        data["continued_from"] = _var("run", np.asarray(r.continued_from, dtype=np.int64), "1",
                                      "the run whose end each run started from, 0: afresh")
    for name in PROFILE_COLUMNS:
        if name not in _CELL_COLUMNS:
            data[name] = _var("tstar", r.profiles[name], PROFILE_UNITS[name],
                              f"profile {name} after the last step")
    if r.nu_direct_Hz is not None:
        data["nu_direct_smoothed"] = _var("t", r.nu_direct_smoothed_Hz, "Hz",
                                          "direct simulation's rate over the last ms")
        counts = np.asarray(r.direct_spike_counts, dtype=np.int64)
        coords["neuron"] = _var("neuron", np.arange(counts.size, dtype=np.int64), "1", "neuron")
        data["spike_count"] = _var("neuron", counts, "1", "spikes of each neuron in the last run")
    if r.spike_t_ms is not None:
        data["spike_t"] = _var("spike", r.spike_t_ms, "ms", "time of a recorded spike")
        data["spike_neuron"] = _var("spike", np.asarray(r.spike_neuron, dtype=np.int64), "1",
                                    "neuron of a recorded spike")
        data["spike_step"] = _var("spike", np.asarray(r.spike_step, dtype=np.int64), "1",
                                  "index along t of a recorded spike's step")
    if r.profile_history is not None:
        coords["t_profile"] = _var("t_profile", r.profile_t_ms, "ms", "time of recorded profiles")
        coords["tstar_profile"] = _var("tstar_profile", r.profile_tstar_ms, "ms",
                                       "time since the last spike, of the recorded profiles")
        for name, rows in r.profile_history.items():
            data[f"{name}_history"] = _var(("t_profile", "tstar_profile"), rows,
                                           PROFILE_UNITS[name], f"profile {name} over time")
    attrs: Dict[str, Any] = {
        "kind": SINGLE, "rdsim_version": _version(), "type": r.type, "error": r.error or "",
        "stopped": int(r.stopped), "hazard_noise": r.hazard_noise,
        "direct_rule": r.direct_rule or "", "parameter_file": r.parameter_file,
    }
    units = {c["word"]: c["unit"] for c in _core.controls()}
    for name, value in r.parameters.items():
        attrs[name] = float(value)
    attrs["parameter_units"] = json.dumps({k: units[k] for k in r.parameters})
    for name, on in r.options.items():
        attrs[name] = int(bool(on))
    return xr.Dataset(data, coords=coords, attrs=attrs)


def network_result_to_dataset(r):
    import xarray as xr

    from ._result import PROFILE_COLUMNS, PROFILE_UNITS

    pops = list(r.populations)
    synapses = list(r.g_nS)
    stack = lambda key: np.array([getattr(r.populations[p], key) for p in pops])  # noqa: E731
    data: Dict[str, Any] = {
        "nu": _var(("population", "t"), stack("nu_Hz"), "Hz", "population rate nu"),
        "V_Nts": _var(("population", "t"), stack("V_Nts_mV"), "mV", "potential of cell Nts"),
        "N": _var("population", np.array([r.populations[p].N for p in pops], dtype=np.int64),
                  "1", "neurons of the population"),
        "type": ("population", np.array([r.populations[p].type for p in pops], dtype=object)),
    }
    coords: Dict[str, Any] = {
        "t": _var("t", r.t_ms, "ms", "time"),
        "population": ("population", np.array(pops, dtype=object)),
        "synapse": ("synapse", np.array(synapses, dtype=object)),
    }
    if synapses:
        data["g"] = _var(("synapse", "t"), np.array([r.g_nS[s] for s in synapses]), "nS",
                         "conductance of a projection or input onto one neuron")
    # The profiles: on one t* grid when every population has the same, else by cell with the
    # t* of each population's cells beside them (NaN past a population's Nts).
    grids = [r.populations[p].profiles["tstar_ms"] for p in pops]
    same = all(g.shape == grids[0].shape and np.array_equal(g, grids[0]) for g in grids)
    width = max(g.size for g in grids)
    cell_dim = "tstar" if same else "cell"

    def padded(column):
        out = np.full((len(pops), width), np.nan)
        for k, p in enumerate(pops):
            v = r.populations[p].profiles[column]
            out[k, :v.size] = v
        return out

    if same:
        coords["tstar"] = _var("tstar", grids[0], "ms", "time since the last spike")
    else:
        coords["tstar"] = _var(("population", "cell"), padded("tstar_ms"), "ms",
                               "time since the last spike")
    for name in PROFILE_COLUMNS:
        if name not in _CELL_COLUMNS:
            data[name] = _var(("population", cell_dim), padded(name), PROFILE_UNITS[name],
                              f"profile {name} after the last step")
    direct = [p for p in pops if r.populations[p].nu_direct_Hz is not None]
    if direct and len(direct) == len(pops):
        data["nu_direct"] = _var(("population", "t"), stack("nu_direct_Hz"), "Hz",
                                 "direct simulation's rate")
    if pops and all(r.populations[p].nu_fired_Hz is not None for p in pops):
        data["nu_fired"] = _var(("population", "t"), stack("nu_fired_Hz"), "Hz",
                                "flux fired in each step")
    _put_network_history(r, pops, data, coords)
    recorded = [p for p in pops if r.populations[p].spike_t_ms is not None]
    if recorded:
        # every population's spikes one after another, each with its population's name
        take = lambda key: np.concatenate([getattr(r.populations[p], key) for p in recorded])  # noqa: E731
        data["spike_t"] = _var("spike", take("spike_t_ms"), "ms", "time of a recorded spike")
        data["spike_neuron"] = _var("spike", take("spike_neuron").astype(np.int64), "1",
                                    "neuron of a recorded spike")
        data["spike_step"] = _var("spike", take("spike_step").astype(np.int64), "1",
                                  "index along t of a recorded spike's step")
        data["spike_population"] = ("spike", np.array(
            [p for p in recorded for _ in range(r.populations[p].spike_t_ms.size)], dtype=object))
    counts = [r.populations[p].direct_spike_counts for p in pops]
    if pops and all(c is not None for c in counts):
        padded = np.full((len(pops), max(c.size for c in counts)), -1, dtype=np.int64)
        for k, c in enumerate(counts):
            padded[k, :c.size] = c
        coords["neuron"] = _var("neuron", np.arange(padded.shape[1], dtype=np.int64), "1", "neuron")
        data["spike_count"] = _var(("population", "neuron"), padded, "1",
                                   "spikes of each neuron in the run, -1 past a population's "
                                   "neurons")
    attrs = {"kind": NETWORK, "rdsim_version": _version(), "stopped": int(r.stopped),
             "direct": int(r.direct), "failed_population": r.failed_population or "",
             "network_file": getattr(r, "network_file", "")}
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _put_network_history(r, pops, data, coords) -> None:
    """Every population's profiles recorded at intervals: <name>_history over (population,
    t_profile, tstar_profile) when the populations' grids are the same, else over (population,
    t_profile, cell_profile) with each population's t* in tstar_profile (NaN past its cells)."""
    from ._result import PROFILE_UNITS

    results = [r.populations[p] for p in pops]
    if not results or any(p.profile_history is None for p in results):
        return
    grids = [p.profile_tstar_ms for p in results]
    same = all(g.shape == grids[0].shape and np.array_equal(g, grids[0]) for g in grids)
    width = max(g.size for g in grids)
    times = results[0].profile_t_ms
    coords["t_profile"] = _var("t_profile", times, "ms", "time of recorded profiles")
    long_name = "time since the last spike, of the recorded profiles"
    if same:
        coords["tstar_profile"] = _var("tstar_profile", grids[0], "ms", long_name)
        cell_dim = "tstar_profile"
    else:
        padded = np.full((len(pops), width), np.nan)
        for k, g in enumerate(grids):
            padded[k, :g.size] = g
        coords["tstar_profile"] = _var(("population", "cell_profile"), padded, "ms", long_name)
        cell_dim = "cell_profile"
    for name in results[0].profile_history:
        rows = np.full((len(pops), times.size, width), np.nan)
        for k, p in enumerate(results):
            h = p.profile_history[name]
            rows[k, :, :h.shape[1]] = h
        data[f"{name}_history"] = _var(("population", "t_profile", cell_dim), rows,
                                       PROFILE_UNITS[name], f"profile {name} over time")


def save_dataset(ds, path: "os.PathLike[str] | str") -> None:
    """Writes the Dataset as NetCDF 4 to a temporary file beside `path` that replaces it once
    written whole, so that a failed save leaves the file as it was."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    temp = os.path.join(folder, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        ds.to_netcdf(temp, engine="netcdf4", format="NETCDF4")
        os.replace(temp, path)
    finally:
        if os.path.exists(temp):
            os.unlink(temp)


def _values(ds, name):
    return None if name not in ds.variables else ds[name].values


def dataset_to_result(ds):
    """A Result from a Dataset of a single run (from Result.to_xarray, a saved file, or
    rdsim-batch --out run.nc, which holds the time course only)."""
    from ._result import PROFILE_COLUMNS, Result

    steps = ds.sizes.get("t", 0)
    run_start = _values(ds, "run_start")
    raw: Dict[str, Any] = {
        "run_starts": (np.asarray(run_start, dtype=np.int64) if run_start is not None
                       else np.zeros(1 if steps else 0, dtype=np.int64)),
        "continued_from": [int(x) for x in _values(ds, "continued_from")]
        if "continued_from" in ds.variables else [],
        "type": str(ds.attrs.get("type", "")), "error_message": str(ds.attrs.get("error", "")),
        "stopped": bool(ds.attrs.get("stopped", 0)),
        "hazard_noise": str(ds.attrs.get("hazard_noise", "k")),
        "parameter_file": str(ds.attrs.get("parameter_file", "")),
        "direct_rule": str(ds.attrs.get("direct_rule", "")) or None,
    }
    if "tstar" in ds.coords and "ro" in ds.variables:
        tstar = ds["tstar"].values
        profiles = {"i": np.arange(tstar.size, dtype=np.int64), "tstar_ms": tstar}
        for name in PROFILE_COLUMNS:
            if name not in _CELL_COLUMNS:
                profiles[name] = ds[name].values
        raw["profiles"] = profiles
    else:
        raw["profiles"] = {}
    # the time course's columns (a file without nu_fired or nu_direct leaves them None)
    for name, _, _, variable, _ in _core.rate_columns():
        v = _values(ds, variable)
        if v is not None:
            raw[name] = v
    for key, name in (("nu_direct_smoothed_Hz", "nu_direct_smoothed"),
                      ("direct_spike_counts", "spike_count"), ("spike_t_ms", "spike_t"),
                      ("spike_neuron", "spike_neuron"), ("spike_step", "spike_step")):
        v = _values(ds, name)
        if v is not None:
            raw[key] = v
    if "t_profile" in ds.coords:
        raw["profile_t_ms"] = ds["t_profile"].values
        raw["profile_tstar_ms"] = ds["tstar_profile"].values
        raw["profile_history"] = {n[:-len("_history")]: ds[n].values for n in ds.data_vars
                                  if n.endswith("_history")}
    units = json.loads(ds.attrs.get("parameter_units", "{}"))
    raw["parameters"] = {k: float(ds.attrs[k]) for k in units if k in ds.attrs}
    from ._simulation import OPTIONS

    raw["options"] = {k: bool(ds.attrs[k]) for k in OPTIONS if k in ds.attrs}
    return Result(raw)


def dataset_to_network_result(ds):
    from ._network import NetworkResult
    from ._result import PROFILE_COLUMNS

    pops = [str(p) for p in ds["population"].values]
    populations = {}
    for k, p in enumerate(pops):
        n = int(ds["N"].values[k])
        raw = {"type": str(ds["type"].values[k]), "N": n, "nu_Hz": ds["nu"].values[k],
               "V_Nts_mV": ds["V_Nts"].values[k]}
        tstar = ds["tstar"].values if ds["tstar"].ndim == 1 else ds["tstar"].values[k]
        keep = ~np.isnan(tstar)
        profiles = {"i": np.arange(int(keep.sum()), dtype=np.int64), "tstar_ms": tstar[keep]}
        for name in PROFILE_COLUMNS:
            if name not in _CELL_COLUMNS:
                profiles[name] = ds[name].values[k][keep]
        raw["profiles"] = profiles
        if "nu_direct" in ds.variables:
            raw["nu_direct_Hz"] = ds["nu_direct"].values[k]
        if "nu_fired" in ds.variables:
            raw["nu_fired_Hz"] = ds["nu_fired"].values[k]
        if "spike_population" in ds.variables:
            mine = np.array([str(x) for x in ds["spike_population"].values]) == p
            raw["spike_t_ms"] = ds["spike_t"].values[mine]
            raw["spike_neuron"] = ds["spike_neuron"].values[mine]
            raw["spike_step"] = ds["spike_step"].values[mine]
        if "spike_count" in ds.variables:
            row = np.asarray(ds["spike_count"].values[k], dtype=np.int64)
            raw["direct_spike_counts"] = row[row >= 0]
        if "t_profile" in ds.coords:
            grid = ds["tstar_profile"].values
            grid = grid if grid.ndim == 1 else grid[k]
            cells = ~np.isnan(grid)
            raw["profile_t_ms"] = ds["t_profile"].values
            raw["profile_tstar_ms"] = grid[cells]
            raw["profile_history"] = {n[:-len("_history")]: ds[n].values[k][:, cells]
                                      for n in ds.data_vars if n.endswith("_history")}
        populations[p] = raw
    synapses = [str(s) for s in ds["synapse"].values] if "synapse" in ds.coords else []
    raw = {"t_ms": ds["t"].values, "populations": populations,
           "g_nS": {s: ds["g"].values[j] for j, s in enumerate(synapses)},
           "stopped": bool(ds.attrs.get("stopped", 0)), "direct": int(ds.attrs.get("direct", 0)),
           "failed_population": str(ds.attrs.get("failed_population", "")) or None}
    result = NetworkResult(raw)
    result.network_file = str(ds.attrs.get("network_file", ""))
    return result


def load_result(path: "os.PathLike[str] | str"):
    """A Result or NetworkResult from a NetCDF file written by ``save`` or by ``rdsim-batch
    --out run.nc``; every number as it was written."""
    import xarray as xr

    with xr.open_dataset(os.fspath(path), engine="netcdf4") as ds:
        ds.load()
        kind = ds.attrs.get("kind")
        if kind == SINGLE:
            return dataset_to_result(ds)
        if kind == NETWORK:
            return dataset_to_network_result(ds)
    raise ValueError(f"\"{os.fspath(path)}\" is not an rdsim result (its attribute \"kind\" is "
                     f"{kind!r}, not {SINGLE!r} or {NETWORK!r})")
