"""Runs in a row: "Start from the last run's end" (continue_runs), ticked by default, starts a run
from the profiles the last run left; unticked, every run is the one rdsim-batch gives for the
saved file. The same for a single population and for a network, in files and copies."""

import copy
import json
import pickle
import subprocess

import numpy as np
import pytest

import rdsim
from conftest import read_csv

TARN_NET = {"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 40,
            "populations": {"E": {"type": "Tarn", "N": 1000}}}


def runs_of(res):
    """The rates of every run of a result, one array per run."""
    starts = list(res.run_starts) + [res.steps]
    return [res.nu_Hz[a:b] for a, b in zip(starts[:-1], starts[1:])]


def batch_rates(exe, workdir, args):
    out = workdir / "out.csv"
    p = subprocess.run([exe, *args, "--out", str(out)], cwd=workdir, capture_output=True,
                       text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    return read_csv(out)


def test_single_runs_follow_the_setting(batch_exe, tmp_path):
    sim = rdsim.Simulation(t_end=40)
    assert sim.continue_runs is True
    first, second = runs_of(sim.run(runs=2))
    assert not np.array_equal(first, second)  # the second started from the first one's end
    later = sim.run()
    assert later.continued_from == [2]
    assert not np.array_equal(runs_of(later)[0], first)

    sim.save(tmp_path / "sim.json")
    assert "continue_runs" not in json.loads((tmp_path / "sim.json").read_text())
    alone = batch_rates(batch_exe, tmp_path, ["--params", str(tmp_path / "sim.json")])["nu_Hz"]
    assert np.array_equal(alone, first)

    sim.continue_runs = False
    res = sim.run(runs=2)
    assert res.continued_from == [0, 0]
    for rates in runs_of(res) + runs_of(sim.run()):
        assert np.array_equal(rates, alone)
    sim.save(tmp_path / "afresh.json")
    assert json.loads((tmp_path / "afresh.json").read_text())["continue_runs"] is False
    assert rdsim.Simulation(params=str(tmp_path / "afresh.json")).continue_runs is False
    for other in (sim.copy(), copy.deepcopy(sim), pickle.loads(pickle.dumps(sim))):
        assert other.continue_runs is False
    assert rdsim.Simulation(continue_runs=False).continue_runs is False
    with pytest.raises(TypeError):
        sim.continue_runs = "yes"
    assert sim.continue_runs is False


def test_network_runs_follow_the_setting(batch_exe, tmp_path):
    path = tmp_path / "tarn.json"
    path.write_text(json.dumps(TARN_NET))
    alone = batch_rates(batch_exe, tmp_path, ["--network", str(path)])["nu_E_Hz"]
    net = rdsim.Network(path)
    assert net["continue_runs"] is True
    first = net.run()
    assert not first.continued
    assert np.array_equal(first["E"].nu_Hz, alone)
    second = net.run()
    assert second.continued
    assert not np.array_equal(second["E"].nu_Hz, alone)
    # a copy continues from the same end; a network loaded again starts afresh
    assert net.copy().run().continued
    net.load(path)
    assert not net.run().continued

    net["continue_runs"] = False
    assert net["continue_runs"] is False
    assert json.loads(net.to_json())["continue_runs"] is False
    for _ in range(2):
        res = net.run()
        assert not res.continued
        assert np.array_equal(res["E"].nu_Hz, alone)
    net.save(tmp_path / "afresh.json")
    assert rdsim.Network(tmp_path / "afresh.json")["continue_runs"] is False
    with pytest.raises(ValueError):
        net["continue_runs"] = 2
