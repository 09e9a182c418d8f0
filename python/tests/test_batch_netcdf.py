"""rdsim-batch --out run.nc writes a single run or a network run as NetCDF (the format chosen by
the name's extension), in the layout rdsim.load_result reads: the same numbers, bit for bit, as
the same run from Python; any other name is CSV as before. Profiles at intervals are Python's."""

import subprocess

import numpy as np
import pytest

import rdsim
from conftest import read_csv

ARGS = ["--type", "Passive", "--set", "I_ind=400", "--set", "t_end=30", "--set", "sgm_V=1.5"]


@pytest.mark.parametrize("direct", [0, 150])
def test_batch_netcdf_is_the_python_run(batch_exe, tmp_path, direct):
    extra = ["--direct", str(direct), "--seed", "2"] if direct else []
    p = subprocess.run([batch_exe, *ARGS, *extra, "--runs", "2", "--out", "run.nc",
                        "--profiles", "p.csv"], cwd=tmp_path, capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 0, p.stderr
    from_file = rdsim.load_result(tmp_path / "run.nc")
    sim = rdsim.Simulation(type="Passive", I_ind=400, t_end=30, sgm_V=1.5)
    ran = sim.run(runs=2, direct=direct, seed=2)
    # every column of the time course's table, and only the direct ones with a direct simulation
    columns = rdsim._core.rate_columns()
    for name, _, direct_only, _, _ in columns:
        if direct or not direct_only:
            assert np.array_equal(getattr(from_file, name), getattr(ran, name)), name
    assert np.array_equal(from_file.run_starts, ran.run_starts)
    assert from_file.nu_direct_Hz is None if not direct else from_file.direct_rule == "repolarised"
    assert from_file.parameters == ran.parameters and from_file.options == ran.options
    assert from_file.type == "Passive" and from_file.error is None
    assert from_file.continued_from == ran.continued_from == [0, 1]
    # the file's attributes and units are those of Result.to_xarray
    ds = ran.to_xarray()
    import xarray as xr
    with xr.open_dataset(tmp_path / "run.nc") as batch:
        for _, unit, direct_only, v, long_name in columns:
            if direct or not direct_only:
                assert batch[v].attrs["units"] == ds[v].attrs["units"] == unit, v
                assert batch[v].attrs["long_name"] == ds[v].attrs["long_name"] == long_name, v
            else:
                assert v not in batch.variables and v not in ds.variables, v
        for k in ("kind", "type", "I_ind", "tvd", "hazard_noise", "parameter_units"):
            assert batch.attrs[k] == ds.attrs[k], k
    # runs that start afresh each time say so too
    p = subprocess.run([batch_exe, *ARGS, "--runs", "3", "--no-continue-runs", "--out", "a.nc"],
                       cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0 and rdsim.load_result(tmp_path / "a.nc").continued_from == [0, 0, 0]
    # other names stay CSV
    p = subprocess.run([batch_exe, *ARGS, "--out", "run.csv"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0 and np.array_equal(read_csv(tmp_path / "run.csv")["nu_Hz"],
                                                ran.nu_Hz[ran.last_run()])


def test_batch_netcdf_of_a_run_that_faulted(batch_exe, tmp_path):
    p = subprocess.run([batch_exe, "--type", "Passive", "--set", "t_end=20", "--set",
                        "I_ind=-1e300", "--out", "f.nc"], cwd=tmp_path, capture_output=True,
                       text=True, timeout=120)
    assert p.returncode != 0 and "overflow" in p.stderr
    if (tmp_path / "f.nc").exists():
        r = rdsim.load_result(tmp_path / "f.nc")
        assert "overflow" in r.error and r.steps > 0


@pytest.mark.parametrize("every", [2.5, 0.25, 0.05, 7])
def test_batch_profiles_at_intervals_are_pythons(batch_exe, tmp_path, every):
    """--profiles-every records at the steps record_profiles_every records at (intervals that
    are no multiple of dt rounded alike), into the CSV with a time column and into the NetCDF
    file as profile histories: the same times and numbers, bit for bit."""
    p = subprocess.run([batch_exe, *ARGS, "--runs", "2", "--profiles-every", str(every),
                        "--profiles", "p.csv", "--out", "run.nc"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    sim = rdsim.Simulation(type="Passive", I_ind=400, t_end=30, sgm_V=1.5)
    ran = sim.run(runs=2, record_profiles_every=every)
    times, history = ran.profile_t_ms, ran.profile_history
    assert times.size > 0
    cells = history["ro"].shape[1]
    csv = read_csv(tmp_path / "p.csv")
    assert np.array_equal(csv["t_ms"], np.repeat(times, cells))
    assert np.array_equal(csv["i"], np.tile(np.arange(cells), times.size))
    # the file's columns carry their units (V_mV: the potential in mV)
    in_file = {name: (file_name, scale) for file_name, (name, scale) in rdsim.PROFILE_FILE_COLUMNS.items()}
    for name, rows in history.items():
        file_name, scale = in_file[name]
        assert np.array_equal(csv[file_name].reshape(times.size, cells), rows * scale), name
    from_file = rdsim.load_result(tmp_path / "run.nc")
    assert np.array_equal(from_file.profile_t_ms, times)
    assert np.array_equal(from_file.profile_tstar_ms, ran.profile_tstar_ms)
    assert set(from_file.profile_history) == set(history)
    for name, rows in history.items():
        assert np.array_equal(from_file.profile_history[name], rows, equal_nan=True), name
    # and the profiles after the last step, as Result.save keeps them
    for name, values in ran.profiles.items():
        assert np.array_equal(from_file.profiles[name], values), name


def assert_same_files(py_path, batch_path):
    """Two NetCDF files with the same dimensions, variables, units and attributes and the
    same numbers, bit for bit."""
    import xarray as xr

    with xr.open_dataset(py_path) as py, xr.open_dataset(batch_path) as batch:
        assert dict(batch.sizes) == dict(py.sizes)
        assert set(batch.variables) == set(py.variables)
        for name in py.variables:
            a, b = py[name], batch[name]
            assert a.dims == b.dims, name
            assert a.attrs.get("units") == b.attrs.get("units"), name
            assert a.attrs.get("long_name") == b.attrs.get("long_name"), name
            if a.dtype.kind == "f":
                assert np.array_equal(a.values, b.values, equal_nan=True), name
            elif a.dtype.kind in "iu":
                assert a.dtype == b.dtype and np.array_equal(a.values, b.values), name
            else:
                assert list(a.values) == list(b.values), name
        assert batch.attrs == py.attrs


def small_network(nts_I, direct):
    net = rdsim.Network(dt=0.1, t_end=20)
    net.add_population("E", "Passive", N=200, controls={"I_ind": 350, "sgm_V": 2})
    net.add_population("I", "Passive", N=100, controls={"I_ind": 150, "Nts": nts_I})
    net.connect("E->I", "E", "I", "AMPA", K=10, g_nS=0.5, delay_ms=1)
    net.connect("I->E", "I", "E", "GABA_A", K=5, g_nS=1)
    net.add_input("bg", "E", "AMPA", K=20, g_nS=0.3, rate_Hz=5)
    net["threads"] = 1
    if direct:
        net["direct.M"] = direct
        net["direct.seed"] = 4
    return net


@pytest.mark.parametrize("nts_I,direct", [(100, 0), (200, 150)])
def test_batch_network_netcdf_is_the_python_save(batch_exe, tmp_path, nts_I, direct):
    """rdsim-batch --network --out run.nc writes what NetworkResult.save writes for the same
    network: the same dimensions, variables, units and attributes, bit for bit the numbers of
    the CSV path; rdsim.load_result reads it back as the run. With populations on different
    t* grids the profiles lie along cell, with each population's t* beside them."""
    import xarray as xr

    net = small_network(nts_I, direct)
    net.save(tmp_path / "net.json")
    for out in ("run.nc", "run.csv"):
        p = subprocess.run([batch_exe, "--network", "net.json", "--out", out], cwd=tmp_path,
                           capture_output=True, text=True, timeout=120)
        assert p.returncode == 0, p.stderr
    ran = net.run()
    ran.save(tmp_path / "py.nc")
    assert_same_files(tmp_path / "py.nc", tmp_path / "run.nc")
    with xr.open_dataset(tmp_path / "run.nc") as batch:
        assert ("cell" in batch.sizes) == (nts_I != 100)
        assert "nu_fired" in batch.variables
    loaded = rdsim.load_result(tmp_path / "run.nc")
    assert isinstance(loaded, rdsim.NetworkResult) and loaded.direct == direct
    assert np.array_equal(loaded.t_ms, ran.t_ms)
    assert set(loaded.g_nS) == {"E->I", "I->E", "bg"}
    for name, g in ran.g_nS.items():
        assert np.array_equal(loaded.g_nS[name], g), name
    csv = read_csv(tmp_path / "run.csv")
    for pop, r in ran.populations.items():
        got = loaded.populations[pop]
        assert got.N == r.N and got.type == r.type
        if direct:
            assert np.array_equal(got.direct_spike_counts, r.direct_spike_counts), pop
        else:
            assert got.direct_spike_counts is None
        for key, column in (("nu_Hz", f"nu_{pop}_Hz"), ("V_Nts_mV", f"V_Nts_{pop}_mV"),
                            ("nu_direct_Hz", f"nu_direct_{pop}_Hz")):
            if getattr(r, key) is None:
                assert getattr(got, key) is None and column not in csv
                continue
            assert np.array_equal(getattr(got, key), getattr(r, key)), (pop, key)
            assert np.array_equal(csv[column], getattr(r, key)), (pop, column)
        for name, values in r.profiles.items():
            assert np.array_equal(got.profiles[name], values), (pop, name)


def test_batch_network_netcdf_of_a_run_that_faulted(batch_exe, tmp_path):
    net = small_network(100, 0)
    net["E.I_ind"] = -1e300
    net.save(tmp_path / "net.json")
    p = subprocess.run([batch_exe, "--network", "net.json", "--out", "f.nc"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 1 and "population E" in p.stderr
    r = rdsim.load_result(tmp_path / "f.nc")
    assert r.failed_population == "E" and r.steps >= 0


@pytest.mark.parametrize("nts_I,every", [(100, 2.5), (200, 0.25), (200, 7), (100, 1e300)])
def test_batch_network_profiles_at_intervals_are_pythons(batch_exe, tmp_path, nts_I, every):
    """rdsim-batch --network --profiles-every records every population's profiles at the steps
    Network.run(record_profiles_every=...) records them: CSV rows with the time and the
    population first, and in a NetCDF --out the histories NetworkResult.save writes (over
    tstar_profile when the populations share one t* grid, else over cell_profile)."""
    import xarray as xr

    net = small_network(nts_I, 0)
    net.save(tmp_path / "net.json")
    p = subprocess.run([batch_exe, "--network", "net.json", "--profiles-every", str(every),
                        "--profiles", "p.csv", "--out", "run.nc"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    ran = net.run(record_profiles_every=every)
    ran.save(tmp_path / "py.nc")
    assert_same_files(tmp_path / "py.nc", tmp_path / "run.nc")
    with xr.open_dataset(tmp_path / "run.nc") as batch:
        assert ("cell_profile" in batch.sizes) == (nts_I != 100)
    with open(tmp_path / "p.csv") as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    assert header[:3] == ["t_ms", "population", "i"]
    # the file's columns carry their units (V_mV: the potential in mV)
    in_file = rdsim.PROFILE_FILE_COLUMNS

    def value(r, column, k, cell):
        if column == "i":
            return cell
        if column == "tstar_ms":
            return r.profile_tstar_ms[cell]
        name, scale = in_file[column]
        return r.profile_history[name][k, cell] * scale

    # one block per time, every population's cells in the network's order
    expected = [(t, pop, [float(value(r, c, k, cell)) for c in header[2:]])
                for k, t in enumerate(ran["E"].profile_t_ms)
                for pop, r in ran.populations.items()
                for cell in range(r.profile_tstar_ms.size)]
    assert len(rows) == len(expected)
    for row, (t, pop, values) in zip(rows, expected):
        assert float(row[0]) == t and row[1] == pop
        assert [float(x) for x in row[2:]] == values, (t, pop)
    loaded = rdsim.load_result(tmp_path / "run.nc")
    for pop, r in ran.populations.items():
        assert np.array_equal(loaded[pop].profile_t_ms, r.profile_t_ms)
        assert np.array_equal(loaded[pop].profile_tstar_ms, r.profile_tstar_ms)
        for name, rows_ in r.profile_history.items():
            assert np.array_equal(loaded[pop].profile_history[name], rows_), (pop, name)
