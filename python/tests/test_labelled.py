"""Labelled results: to_xarray's dimensions, units and attributes, and NetCDF files that give
back every number as it was (single runs and networks)."""

import json

import numpy as np
import pytest
import xarray as xr

import rdsim


@pytest.fixture(scope="module")
def full_result():
    sim = rdsim.Simulation(type="Passive", I_ind=400, t_end=30, sgm_V=1.5)
    return sim.run(runs=2, direct=300, seed=4, record_spikes=True, record_profiles_every=10)


def test_dataset_dimensions_units_and_attributes(full_result):
    r = full_result
    ds = r.to_xarray()
    assert ds.sizes["t"] == r.steps and ds.sizes["tstar"] == r.profiles["ro"].size
    assert ds.sizes["neuron"] == 300 and ds.sizes["spike"] == r.spike_t_ms.size > 0
    assert ds.sizes["t_profile"] == 6 and ds.sizes["run"] == 2  # 10, 20, 30 ms of each run
    units = {name: ds[name].attrs["units"] for name in ds.variables}
    assert units["t"] == "ms" and units["nu"] == "Hz" and units["V_Nts"] == "mV"
    assert units["V"] == "V" and units["ro"] == "Hz" and units["nn"] == "1"
    assert units["spike_t"] == "ms" and units["V_history"] == "V"
    assert ds.attrs["type"] == "Passive" and ds.attrs["I_ind"] == 400.0
    assert ds.attrs["tvd"] == 1 and ds.attrs["rdsim_version"] == rdsim.__version__
    assert json.loads(ds.attrs["parameter_units"])["I_ind"] == "pA"
    assert json.loads(ds.attrs["parameter_file"])["controls"]["I_ind"] == 400
    np.testing.assert_array_equal(ds["nu"].sel(t=r.t_ms[5]).values, r.nu_Hz[5])


def test_netcdf_round_trip_bit_for_bit(full_result, tmp_path):
    r = full_result
    r.save(tmp_path / "run.nc")
    back = rdsim.load_result(tmp_path / "run.nc")
    arrays = ["t_ms", "nu_Hz", "nu_fired_Hz", "V_Nts_mV", "run_starts", "nu_direct_Hz", "nu_direct_smoothed_Hz",
              "direct_spike_counts", "spike_t_ms", "spike_neuron", "spike_step", "profile_t_ms",
              "profile_tstar_ms"]
    for name in arrays:
        a, b = getattr(r, name), getattr(back, name)
        assert a.dtype.kind == b.dtype.kind and np.array_equal(a, b), name
    for group in ("profiles", "profile_history"):
        mine, theirs = getattr(r, group), getattr(back, group)
        assert mine.keys() == theirs.keys()
        for k in mine:
            assert np.array_equal(mine[k], theirs[k], equal_nan=True), (group, k)
    for name in ("type", "error", "stopped", "parameters", "options", "hazard_noise",
                 "direct_rule", "parameter_file"):
        assert getattr(back, name) == getattr(r, name), name
    # the file is a plain NetCDF file that xarray reads on its own
    with xr.open_dataset(tmp_path / "run.nc") as ds:
        assert ds["nu"].attrs["units"] == "Hz"


def test_round_trip_of_a_run_that_faulted(tmp_path):
    sim = rdsim.Simulation(type="Passive", t_end=20, I_ind="-1e300")
    with pytest.raises(rdsim.FloatingPointFault) as e:
        sim.run()
    e.value.result.save(tmp_path / "f.nc")
    back = rdsim.load_result(tmp_path / "f.nc")
    assert back.error == e.value.result.error and "overflow" in back.error
    assert np.array_equal(back.nu_Hz, e.value.result.nu_Hz, equal_nan=True)


def test_network_round_trip(tmp_path):
    net = rdsim.Network(dt=0.1, t_end=20)
    net.add_population("E", "Passive", N=400, controls={"I_ind": 300})
    net.add_population("I", "Passive", N=100, controls={"I_ind": 100, "Nts": 60})
    net.connect("E->I", "E", "I", "AMPA", K=20, g_nS=0.5)
    net.add_input("bg", "E", "AMPA", K=10, g_nS=0.2, rate_Hz=5)
    r = net.run(direct=500, record_profiles_every=5, record_spikes=True)
    ds = r.to_xarray()
    assert list(ds["population"].values) == ["E", "I"] and list(ds["synapse"].values) == ["E->I", "bg"]
    assert ds["g"].attrs["units"] == "nS" and ds["nu"].dims == ("population", "t")
    assert "cell" in ds.dims  # the two populations' t* grids differ
    assert ds["ro_history"].dims == ("population", "t_profile", "cell_profile")
    assert ds["V_history"].attrs["units"] == "V" and ds.sizes["t_profile"] == 4
    assert ds["spike_count"].dims == ("population", "neuron")
    assert r["E"].direct_spike_counts.size != r["I"].direct_spike_counts.size  # 400 and 100 of 500
    r.save(tmp_path / "net.nc")
    back = rdsim.load_result(tmp_path / "net.nc")
    assert isinstance(back, rdsim.NetworkResult) and np.array_equal(back.t_ms, r.t_ms)
    for p in ("E", "I"):
        for k in ("nu_Hz", "nu_fired_Hz", "V_Nts_mV", "nu_direct_Hz", "direct_spike_counts",
                  "spike_t_ms", "spike_neuron", "spike_step", "profile_t_ms", "profile_tstar_ms"):
            assert np.array_equal(getattr(back[p], k), getattr(r[p], k)), (p, k)
        for k, v in r[p].profiles.items():
            assert np.array_equal(back[p].profiles[k], v), (p, k)
        assert back[p].profile_history.keys() == r[p].profile_history.keys()
        for k, v in r[p].profile_history.items():
            assert np.array_equal(back[p].profile_history[k], v), (p, k)
        assert back[p].N == r[p].N and back[p].type == "Passive"
    for s in r.g_nS:
        assert np.array_equal(back.g_nS[s], r.g_nS[s])
    assert json.loads(back.network_file)["populations"]["I"]["controls"]["Nts"] == 60


def test_load_result_refuses_other_files(tmp_path):
    xr.Dataset({"x": ("t", np.arange(3.0))}).to_netcdf(tmp_path / "other.nc")
    with pytest.raises(ValueError, match="not an rdsim result"):
        rdsim.load_result(tmp_path / "other.nc")


def test_a_save_that_fails_leaves_the_file(tmp_path, full_result):
    target = tmp_path / "kept.nc"
    target.write_bytes(b"before")
    with pytest.raises(Exception):
        full_result.save(tmp_path / "missing" / "x.nc")
    assert target.read_bytes() == b"before" and list(tmp_path.iterdir()) == [target]


def same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return (isinstance(a, np.ndarray) and isinstance(b, np.ndarray) and a.dtype.kind == b.dtype.kind
                and np.array_equal(a, b, equal_nan=a.dtype.kind == "f"))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


def test_every_attribute_of_a_result_survives_its_file(full_result, tmp_path):
    """Whatever a result holds comes back from its file, so that nothing a run recorded is
    lost by saving it (single runs and networks, with every record asked for)."""
    net = rdsim.Network(dt=0.1, t_end=20)
    net.add_population("E", "Passive", N=300, controls={"I_ind": 300, "sgm_V": 2})
    net.add_population("I", "Passive", N=100, controls={"I_ind": 100})
    net.connect("E->I", "E", "I", "AMPA", K=20, g_nS=0.5)
    network = net.run(direct=400, record_profiles_every=4, record_spikes=True)
    for r in (full_result, network):
        r.save(tmp_path / "r.nc")
        back = rdsim.load_result(tmp_path / "r.nc")
        for name, value in vars(r).items():
            if name == "populations":
                for p, mine in value.items():
                    for key, v in vars(mine).items():
                        assert same(v, getattr(back[p], key)), (p, key)
            else:
                assert same(value, getattr(back, name)), name
