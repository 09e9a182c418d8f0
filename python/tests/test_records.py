"""What a run records beyond the time course: the direct simulation's spikes for the neurons
asked for, its firing rule as in rdsim-batch, and the profiles at chosen intervals. Recording
changes no number of the run."""

import os

import numpy as np
import pytest

import rdsim
from conftest import read_csv


def sim():
    return rdsim.Simulation(type="Passive", I_ind=400, t_end=40, sgm_V=2)


def test_spikes_of_every_neuron_agree_with_the_counts_and_change_nothing():
    plain = sim().run(direct=200, seed=7)
    r = sim().run(direct=200, seed=7, record_spikes=True)
    assert np.array_equal(r.nu_direct_Hz, plain.nu_direct_Hz)
    assert np.array_equal(r.nu_Hz, plain.nu_Hz)
    assert r.spike_t_ms.size == r.direct_spike_counts.sum() > 0
    assert np.array_equal(np.bincount(r.spike_neuron, minlength=200), r.direct_spike_counts)
    # spikes per step times the step give the rate
    per_step = np.bincount(r.spike_step, minlength=r.steps)
    dt_s = r.parameters["dt"] / 1000
    np.testing.assert_allclose(per_step / (200 * dt_s), r.nu_direct_Hz, rtol=1e-12)
    assert np.array_equal(r.t_ms[r.spike_step], r.spike_t_ms)
    assert list(r.spikes_to_pandas().columns) == ["t_ms", "neuron"]


@pytest.mark.parametrize("asked,neurons", [
    (5, [0, 1, 2, 3, 4]),
    ([7, 3, 3, 199], [3, 7, 199]),
    (np.array([10, 20]), [10, 20]),
])
def test_spikes_of_the_neurons_asked_for(asked, neurons):
    every = sim().run(direct=200, seed=7, record_spikes=True)
    r = sim().run(direct=200, seed=7, record_spikes=asked)
    keep = np.isin(every.spike_neuron, neurons)
    assert np.array_equal(r.spike_neuron, every.spike_neuron[keep])
    assert np.array_equal(r.spike_t_ms, every.spike_t_ms[keep])


@pytest.mark.parametrize("kwargs,error,match", [
    ({"record_spikes": True}, ValueError, "needs a direct simulation"),
    ({"direct": 10, "record_spikes": [10]}, ValueError, "record_spikes"),
    ({"direct": 10, "record_spikes": [-1]}, ValueError, "record_spikes"),
    ({"direct": 10, "record_spikes": "all"}, TypeError, "record_spikes"),
    ({"direct": 10, "direct_rule": "sideways"}, ValueError, "direct_rule"),
    ({"record_profiles_every": 0}, ValueError, "record_profiles_every"),
    ({"record_profiles_every": float("nan")}, ValueError, "record_profiles_every"),
])
def test_refused_requests(kwargs, error, match):
    with pytest.raises(error, match=match):
        sim().run(**kwargs)


def test_firing_rule_as_in_the_batch_tool(batch_exe, tmp_path):
    for rule in ("upward", "level"):
        r = sim().run(direct=300, seed=3, direct_rule=rule)
        assert r.direct_rule == rule
        out = tmp_path / f"{rule}.csv"
        p = __import__("subprocess").run(
            [batch_exe, "--type", "Passive", "--set", "I_ind=400", "--set", "t_end=40",
             "--set", "sgm_V=2", "--direct", "300", "--seed", "3", "--direct-rule", rule,
             "--out", str(out)], capture_output=True, text=True, timeout=120)
        assert p.returncode == 0, p.stderr
        assert np.array_equal(read_csv(out)["nu_direct_Hz"], r.nu_direct_Hz), rule
    tarn = rdsim.Simulation(type="Tarn", t_end=40)
    assert not np.array_equal(tarn.run(direct=300, seed=3, direct_rule="level").nu_direct_Hz,
                              tarn.run(direct=300, seed=3).nu_direct_Hz)


def test_profiles_at_intervals_are_the_profiles_of_shorter_runs():
    r = sim().run(record_profiles_every=15)
    assert np.allclose(r.profile_t_ms, [15, 30])
    for k, t_end in enumerate((15, 30)):
        shorter = rdsim.Simulation(type="Passive", I_ind=400, t_end=t_end, sgm_V=2).run()
        for name, rows in r.profile_history.items():
            assert np.array_equal(rows[k], shorter.profiles[name]), (name, t_end)
    assert np.array_equal(r.profile_tstar_ms, r.profiles["tstar_ms"])
    assert sim().run().profile_history is None
    # an interval longer than any run (1e300 ms is no whole number of steps an int holds)
    # records nothing
    assert sim().run(record_profiles_every=1e300).profile_t_ms.size == 0


def test_units_of_every_column():
    r = sim().run(direct=10, record_spikes=True)
    units = r.units
    for name in ("t_ms", "nu_Hz", "V_Nts_mV", "nu_direct_Hz", "spike_t_ms"):
        assert units[name] == name.rsplit("_", 1)[1]
    for name in r.profiles:
        assert name in units
    assert units["V"] == "V" and units["g_ph"] == "mS/cm2" and units["ro"] == "Hz"


def two_populations(t_end=20, nts_I=60):
    """E and I on different t* grids (I has fewer cells), E driving I."""
    net = rdsim.Network(dt=0.1, t_end=t_end)
    net.add_population("E", "Passive", N=200, controls={"I_ind": 350, "sgm_V": 2})
    net.add_population("I", "Passive", N=100, controls={"I_ind": 150, "Nts": nts_I})
    net.connect("E->I", "E", "I", "AMPA", K=10, g_nS=0.5, delay_ms=1)
    net["threads"] = 1
    return net


@pytest.mark.parametrize("every", [2.5, 0.25, 0.05, 7])
def test_network_profiles_at_intervals_are_taken_at_a_single_runs_steps(every):
    """Every population's profiles are recorded at the steps a single run with the same dt
    and interval records them (intervals that are no multiple of dt rounded alike)."""
    single = rdsim.Simulation(type="Passive", t_end=20).run(record_profiles_every=every)
    r = two_populations().run(record_profiles_every=every)
    for name, p in r.populations.items():
        assert np.array_equal(p.profile_t_ms, single.profile_t_ms), name
        assert set(p.profile_history) == set(single.profile_history)
        for column, rows in p.profile_history.items():
            assert rows.shape == (p.profile_t_ms.size, p.profiles["ro"].size), (name, column)
        assert np.array_equal(p.profile_tstar_ms, p.profiles["tstar_ms"])


def test_network_profiles_at_intervals_are_the_profiles_of_shorter_runs():
    plain = two_populations().run()
    r = two_populations().run(record_profiles_every=10)
    for name in ("E", "I"):
        assert np.array_equal(r[name].nu_Hz, plain[name].nu_Hz)  # recording changes nothing
        assert np.array_equal(r[name].profile_t_ms, [10, 20])
        assert plain[name].profile_history is None
    shorter = two_populations(t_end=10).run()
    for name in ("E", "I"):
        for column, rows in r[name].profile_history.items():
            assert np.array_equal(rows[0], shorter[name].profiles[column]), (name, column)
            assert np.array_equal(rows[1], plain[name].profiles[column]), (name, column)
    # an interval longer than the run records nothing
    long = two_populations().run(record_profiles_every=1e300)
    assert long["E"].profile_t_ms.size == 0 and long["E"].profile_history["ro"].size == 0


@pytest.mark.parametrize("every", [0, -1, float("nan"), float("inf"), True, "5"])
def test_network_refuses_intervals_that_are_no_time(every):
    with pytest.raises(ValueError, match="record_profiles_every"):
        two_populations().run(record_profiles_every=every)


def test_units_of_every_column_of_single_and_network_results():
    """A program finds the unit of every array a result holds, of every table column and of
    every Dataset variable, for single runs and networks alike."""
    def arrays(obj):
        return [k for k, v in vars(obj).items() if isinstance(v, np.ndarray)]

    single = sim().run(direct=10, record_spikes=True, record_profiles_every=20)
    net = two_populations()
    net.add_input("bg", "E", "AMPA", K=5, g_nS=0.2, rate_Hz=4)
    network = net.run(direct=60, record_profiles_every=10, record_spikes=True)
    pop = network["E"]
    for result, names in ((single, arrays(single)), (network, arrays(network) + arrays(pop))):
        for name in names:
            assert name in result.units, name
        for column in list(single.profiles) + list(single.profile_history):
            assert result.units[column] in ("1", "ms", "Hz", "1/s", "V", "V/s", "mS/cm2"), column
    assert network.units["g_nS"] == "nS" and network.units["nu_fired_Hz"] == "Hz"
    for frame in (single.to_pandas(), single.profiles_to_pandas(), single.spikes_to_pandas(),
                  network.to_pandas()):
        assert set(frame.attrs["units"]) == set(frame.columns)
    course = network.to_pandas().attrs["units"]
    assert course["g_E->I_nS"] == "nS" and course["V_Nts_I_mV"] == "mV"
    assert course["nu_direct_E_Hz"] == "Hz" and course["nu_fired_I_Hz"] == "Hz"
    for ds in (single.to_xarray(), network.to_xarray()):
        for name, v in ds.variables.items():
            if v.dtype.kind in "fiu":
                assert v.attrs.get("units"), name


def test_network_spikes_of_every_neuron_agree_with_the_counts_and_change_nothing():
    net = two_populations()
    plain = net.run(direct=500, seed=3)
    every = net.run(direct=500, seed=3, record_spikes=True)
    first = net.run(direct=500, seed=3, record_spikes=5)
    for name, p in every.populations.items():
        assert np.array_equal(p.nu_direct_Hz, plain[name].nu_direct_Hz)
        assert np.array_equal(p.nu_Hz, plain[name].nu_Hz)
        assert np.array_equal(np.bincount(p.spike_neuron, minlength=p.direct_spike_counts.size),
                              p.direct_spike_counts), name
        assert np.array_equal(every.t_ms[p.spike_step], p.spike_t_ms)
        assert np.all(np.diff(p.spike_t_ms) >= 0)
        keep = p.spike_neuron < 5
        assert np.array_equal(first[name].spike_neuron, p.spike_neuron[keep])
        assert np.array_equal(first[name].spike_t_ms, p.spike_t_ms[keep])
        assert plain[name].spike_t_ms is None
    assert every["E"].spike_t_ms.size > 0


@pytest.mark.parametrize("kwargs,error", [
    ({"record_spikes": True}, ValueError),              # no direct simulation
    ({"direct": 10, "record_spikes": 0}, ValueError),
    ({"direct": 10, "record_spikes": -2}, ValueError),
    ({"direct": 10, "record_spikes": 2.5}, TypeError),
    ({"direct": 10, "record_spikes": "all"}, TypeError),
])
def test_network_refuses_spike_requests(kwargs, error):
    with pytest.raises(error, match="record_spikes"):
        two_populations().run(**kwargs)
