"""rdsim.Network: the same numbers as rdsim-batch --network, built in code or from a file,
keys set as --set sets them, save and load, refusals, and sweeps over network keys."""

import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import rdsim
from conftest import read_csv

PAIR = {
    "format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 30,
    "populations": {
        "E": {"type": "Passive", "N": 800, "controls": {"I_ind": 400}},
        "I": {"type": "Chow", "N": 200, "controls": {"I_ind": 100}}},
    "projections": {
        "E->I": {"pre": "E", "post": "I", "receptor": "AMPA", "K": 100, "g_nS": 0.5,
                 "delay_ms": 1},
        "I->E": {"pre": "I", "post": "E", "receptor": "GABA_A", "K": 50, "g_nS": 1}},
    "inputs": {"bg": {"post": "E", "receptor": "NMDA", "K": 100, "g_nS": 0.2,
                      "rate_steps": [[0, 5], [10, 20]]}},
}


def built_in_code():
    net = rdsim.Network(dt=0.1, t_end=30)
    net.add_population("E", "Passive", 800, controls={"I_ind": 400})
    net.add_population("I", "Chow", 200, controls={"I_ind": 100})
    net.connect("E->I", "E", "I", "AMPA", 100, 0.5, delay_ms=1)
    net.connect("I->E", "I", "E", "GABA_A", 50, 1)
    net.add_input("bg", "E", "NMDA", 100, 0.2, rate_steps=[(0, 5), (10, 20)])
    return net


def batch_network(exe, workdir, args):
    out = os.path.join(workdir, "out.csv")
    p = subprocess.run([exe, *args, "--out", out], cwd=workdir, capture_output=True, text=True,
                       timeout=300)
    assert p.returncode == 0, p.stderr
    return read_csv(out)


def assert_same(res, course):
    assert np.array_equal(res.t_ms, course["t_ms"])
    for name, p in res.populations.items():
        assert np.array_equal(p.nu_Hz, course[f"nu_{name}_Hz"]), name
        assert np.array_equal(p.V_Nts_mV, course[f"V_Nts_{name}_mV"]), name
        if p.nu_direct_Hz is not None:
            assert np.array_equal(p.nu_direct_Hz, course[f"nu_direct_{name}_Hz"]), name
    for name, g in res.g_nS.items():
        assert np.array_equal(g, course[f"g_{name}_nS"]), name


@pytest.mark.parametrize("direct", [0, 600])
def test_same_numbers_as_batch(direct, batch_exe, tmp_path):
    path = tmp_path / "pair.json"
    path.write_text(json.dumps(PAIR))
    extra = ["--direct", str(direct), "--seed", "3"] if direct else []
    course = batch_network(batch_exe, str(tmp_path), ["--network", str(path), *extra])
    for net in (rdsim.Network(path), built_in_code()):
        res = net.run(direct=direct, seed=3) if direct else net.run()
        assert res.steps == 300
        assert_same(res, course)
    # A population's result carries its own profiles.
    assert res["I"].profiles["g_ph"].shape == (res["I"].profiles["i"].shape[0],)


def test_keys_as_batch_set(batch_exe, tmp_path):
    path = tmp_path / "pair.json"
    path.write_text(json.dumps(PAIR))
    net = rdsim.Network(path)
    net["E.I_ind"] = 550
    net["E->I.g_nS"] = 0.8
    net["bg.K"] = 120
    net["I.TVD"] = False
    net["t_end"] = 20
    assert net["E.I_ind"] == 550
    course = batch_network(batch_exe, str(tmp_path), [
        "--network", str(path), "--set", "E.I_ind=550", "--set", "E->I.g_nS=0.8",
        "--set", "bg.K=120", "--set", "I.TVD=0", "--set", "t_end=20"])
    assert_same(net.run(), course)


def test_save_and_load(tmp_path):
    net = built_in_code()
    net["direct.M"] = 100
    net.save(tmp_path / "n.json")
    again = rdsim.Network(tmp_path / "n.json")
    assert again.to_json() == net.to_json()
    a, b = net.run(), again.run()
    assert np.array_equal(a["E"].nu_Hz, b["E"].nu_Hz)
    assert b.direct == 100 and b["E"].nu_direct_Hz is not None


def test_threads_change_no_number(tmp_path):
    net = built_in_code()
    assert net["threads"] == 0
    first = net.run(direct=400, threads=1)
    for threads in (2, 5):
        res = net.run(direct=400, threads=threads)
        for name in ("E", "I"):
            assert np.array_equal(res[name].nu_Hz, first[name].nu_Hz), (name, threads)
            assert np.array_equal(res[name].nu_direct_Hz, first[name].nu_direct_Hz), (name, threads)
    # The network's own setting, kept by a save and taken when run() is given none.
    net["threads"] = 3
    assert net["threads"] == 3
    net.save(tmp_path / "t.json")
    again = rdsim.Network(tmp_path / "t.json")
    assert again["threads"] == 3
    assert np.array_equal(again.run(direct=400)["E"].nu_direct_Hz, first["E"].nu_direct_Hz)
    with pytest.raises(ValueError):
        net.run(threads=-1)
    with pytest.raises(ValueError):
        net["threads"] = 65


def test_refusals(tmp_path):
    net = built_in_code()
    with pytest.raises(KeyError):
        net["X.I_ind"] = 1
    with pytest.raises(KeyError):
        net["E.dt"] = 0.05
    with pytest.raises(ValueError):
        net["E.I_ind"] = "abc"
    with pytest.raises(ValueError):
        net.add_population("E", "Tarn")
    with pytest.raises(KeyError, match="no population is named \"Nobody\""):
        net.connect("bad", "E", "Nobody", "AMPA", 1, 1)
    assert "bad" not in net.to_json()
    bad = dict(PAIR, t_end=-1)
    (tmp_path / "bad.json").write_text(json.dumps(bad))
    with pytest.raises(rdsim.NetworkFileError) as e:
        rdsim.Network(tmp_path / "bad.json")
    assert e.value.key == "t_end" and e.value.file.endswith("bad.json")
    with pytest.raises(rdsim.RunRefused) as e:
        built = built_in_code()
        built["I.Nts"] = 500
        built["I.ts_end"] = 20
        built.run()
    assert str(e.value).startswith("population I: ")
    assert e.value.result is not None


@pytest.mark.parametrize("dt,t_end,says", [
    (100, 50, "dt = 100 ms is larger than the phase-space cell width"),
    (3, 2, "t_end = 2 ms is shorter than one step"),
])
def test_a_network_that_cannot_run_is_refused_not_a_result_of_no_steps(dt, t_end, says):
    net = built_in_code()
    for pop in ("E", "I"):
        net[f"{pop}.ts_end"] = 500  # cells of 5 ms
    net["dt"] = dt
    net["t_end"] = t_end
    with pytest.raises(rdsim.RunRefused, match=says):
        net.run()


def test_a_t_end_that_rounds_to_no_time_is_refused_at_once():
    net = built_in_code()
    with pytest.raises(ValueError, match="t_end keeps 0 decimals: 1e-300 → 0, and t_end must be > 0"):
        net["t_end"] = 1e-300


def test_sweep_over_network_keys():
    net = built_in_code()
    table = rdsim.sweep(net, {"E.I_ind": [300, 500], "E->I.g_nS": [0.1, 1.0]},
                        measure=["mean_nu_last_half_Hz"], workers=2, table="numpy")
    assert list(table["E.I_ind"]) == [300, 300, 500, 500]
    assert all(e == "" for e in table["error"])
    # Each row is the run of that point.
    probe = built_in_code()
    probe["E.I_ind"] = 500
    probe["E->I.g_nS"] = 0.1
    res = probe.run()
    expected = float(np.mean(res["I"].nu_Hz[res.steps // 2:]))
    assert table["I.mean_nu_last_half_Hz"][2] == expected
    # Stronger excitation onto I raises its rate.
    assert table["I.mean_nu_last_half_Hz"][3] > table["I.mean_nu_last_half_Hz"][2]
    with pytest.raises(KeyError):
        rdsim.sweep(net, {"X.I_ind": [1]}, workers=1)
    with pytest.raises(ValueError):
        rdsim.sweep(net, {"E->I.K": [-1]}, workers=1)


def test_finite_population_is_seeded_and_fluctuates():
    net = built_in_code()
    deterministic = net.run()["E"].nu_Hz
    net["E.finite_size"] = True
    assert net["E.finite_size"] is True
    a = net.run(seed=3)["E"].nu_Hz
    assert np.array_equal(a, net.run(seed=3)["E"].nu_Hz)
    assert not np.array_equal(a, net.run(seed=4)["E"].nu_Hz)
    assert not np.array_equal(a, deterministic)
    other = rdsim.Network(dt=0.1, t_end=30)
    other.add_population("E", "Passive", 800, controls={"I_ind": 400}, finite_size=True)
    assert other["E.finite_size"] is True
    with pytest.raises(TypeError):
        other.add_population("F", "Passive", 10, finite_size=1)


def test_projection_by_probability_and_autapses(tmp_path):
    # By probability: the density model takes the mean in-degree p * N_pre, so p = 100/800 gives
    # the same density numbers as K = 100; the file holds p instead of K, and autapses are
    # stated for a population onto itself.
    by_k = built_in_code()
    by_p = rdsim.Network(dt=0.1, t_end=30)
    by_p.add_population("E", "Passive", 800, controls={"I_ind": 400})
    by_p.add_population("I", "Chow", 200, controls={"I_ind": 100})
    by_p.connect("E->I", "E", "I", "AMPA", p=100 / 800, g_nS=0.5, delay_ms=1)
    by_p.connect("I->E", "I", "E", "GABA_A", 50, 1)
    by_p.add_input("bg", "E", "NMDA", 100, 0.2, rate_steps=[(0, 5), (10, 20)])
    by_p.connect("E->E", "E", "E", "AMPA", p=0, g_nS=0.1, autapses=False)
    by_k.connect("E->E", "E", "E", "AMPA", 0, 0.1)
    assert np.array_equal(by_p.run()["I"].nu_Hz, by_k.run()["I"].nu_Hz)
    by_p.save(tmp_path / "p.json")
    saved = json.loads((tmp_path / "p.json").read_text())["projections"]
    assert saved["E->I"]["connectivity"] == "probability" and "K" not in saved["E->I"]
    assert saved["E->E"]["autapses"] is False and "autapses" not in saved["E->I"]
    assert by_p["E->I.p"] == 0.125
    by_p["E->I.K"] = 100  # back to an in-degree
    assert by_p["E->I.K"] == 100 and "p" not in json.loads(by_p.to_json())["projections"]["E->I"]
    with pytest.raises(TypeError):
        by_p.connect("x", "E", "I", "AMPA", 10, 0.5, p=0.1)
    with pytest.raises(rdsim.NetworkFileError) as e:
        by_p.connect("y", "E", "I", "AMPA", p=1.5, g_nS=0.5)
    assert e.value.key == "projections.y.p" and "y" not in json.loads(by_p.to_json())["projections"]


def test_refined_hazard_and_synaptic_noise_keys(batch_exe, tmp_path):
    net = built_in_code()
    net["E.hazard"] = "refined"
    net["E.synaptic_noise"] = "diffusion"
    assert net["E.hazard"] == "refined"
    path = tmp_path / "refined.json"
    net.save(path)
    course = batch_network(batch_exe, str(tmp_path), ["--network", str(path)])
    res = net.run()
    assert_same(res, course)
    for name, p in res.populations.items():
        assert np.array_equal(p.nu_fired_Hz, course[f"nu_fired_{name}_Hz"]), name
    plain = built_in_code().run()
    assert not np.array_equal(plain["E"].nu_Hz, res["E"].nu_Hz)
    assert np.array_equal(plain["I"].nu_Hz[:5], res["I"].nu_Hz[:5])
    with pytest.raises((rdsim.NetworkFileError, ValueError, KeyError)):
        net["I.hazard"] = "new"
        net.check()


def synaptic_noise_warnings(run):
    """The result of run() and the messages of the AccuracyWarnings it gave of a synaptic noise
    without effect."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = run()
    return res, [str(w.message) for w in caught
                 if issubclass(w.category, rdsim.AccuracyWarning) and "takes effect only" in str(w.message)]


IN_NETWORK = ('E: The synaptic noise ("synaptic_noise": "diffusion") takes effect only with the '
              'refined hazard')
ALONE = ('The synaptic noise ("synaptic_noise": "diffusion") takes effect only in a network '
         'population')


# Synaptic noise takes effect only in a network population under the refined hazard; a run
# without its effect warns, with the numbers of the run without it.
@pytest.mark.parametrize("network, hazard, noise, note", [
    (True, "described", "diffusion", IN_NETWORK),
    (True, "refined", "diffusion", None),
    (True, "described", "off", None),
    (False, "described", "diffusion", ALONE),
    (False, "refined", "diffusion", ALONE),
    (False, "described", "off", None),
])
def test_synaptic_noise_without_effect_warns(network, hazard, noise, note):
    if network:
        def make(h, n):
            net = built_in_code()
            net["E.hazard"], net["E.synaptic_noise"] = h, n
            return net
    else:
        def make(h, n):
            sim = rdsim.Simulation(t_end=10)
            sim.hazard, sim.synaptic_noise = h, n
            return sim
    res, said = synaptic_noise_warnings(make(hazard, noise).run)
    if note is None:
        assert said == []
        return
    assert len(said) == 1 and said[0].startswith(note), said
    plain, _ = synaptic_noise_warnings(make(hazard, "off").run)
    if network:
        for name, p in res.populations.items():
            assert np.array_equal(p.nu_Hz, plain[name].nu_Hz), name
    else:
        assert np.array_equal(res.nu_Hz, plain.nu_Hz)
