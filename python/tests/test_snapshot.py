"""A Simulation pickles as a snapshot of its state, not as what was done to it: unpickling runs
nothing and gives the same parameters, texts, refusals and runs."""

import pickle

import numpy as np
import pytest

import rdsim


def edited():
    sim = rdsim.Simulation(type="Chow")
    sim.options(tvd=False, without_a=True)
    sim["I_ind"] = 612.5
    sim["sgm_V"] = "2.345"   # shown rounded, taken as shown at the next run
    sim.hazard_noise = "sqrt-k"
    sim.direct_settings(neurons=50, seed=9)
    sim.run()
    sim["t_end"] = 40
    sim.double_click("gKM")
    return sim


def test_unpickled_simulation_is_the_same_and_runs_the_same(monkeypatch):
    sim = edited()
    blob = pickle.dumps(sim)

    def no_runs(*args, **kwargs):
        raise AssertionError("unpickling ran the simulation")

    monkeypatch.setattr(rdsim.Simulation, "run", no_runs)
    other = pickle.loads(blob)
    monkeypatch.undo()
    assert other.type == sim.type
    # the parameter set is the one the next run takes (a parameter file's): before the run a
    # value that a handler derived may differ in its last digits, never after it
    for name, v in other.parameters().items():
        assert v == pytest.approx(sim[name], rel=1e-2), name
    for name in rdsim.CONTROLS:
        assert other.text(name) == sim.text(name) and other.enabled(name) == sim.enabled(name)
        assert other.error(name) == sim.error(name)
    assert other.options() == sim.options() and other.hazard_noise == "sqrt-k"
    assert other.direct_settings() == sim.direct_settings()
    a, b = sim.run(), other.run()
    assert np.array_equal(a.nu_Hz, b.nu_Hz) and np.array_equal(a.nu_direct_Hz, b.nu_direct_Hz)
    assert other.parameters() == sim.parameters()
    assert pickle.dumps(other) == pickle.dumps(sim)


def test_the_pickle_holds_the_state_not_the_history():
    once, often = (rdsim.Simulation(type="Passive", t_end=5) for _ in range(2))
    for sim, runs in ((once, 1), (often, 20)):
        for _ in range(runs):
            sim["I_ind"] = 300
            sim.run()
    assert pickle.dumps(once) == pickle.dumps(often)


def test_a_snapshot_that_does_not_fit_is_refused():
    state = rdsim.Simulation().__getstate__()
    state["snapshot"]["texts"] = state["snapshot"]["texts"][:-1]
    with pytest.raises(ValueError):
        rdsim.Simulation.__new__(rdsim.Simulation).__setstate__(state)
