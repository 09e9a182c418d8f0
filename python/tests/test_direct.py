"""The direct simulation from Python: its rate beside the density model's, which it leaves
unchanged; the same seed gives the same spikes; sweeps over seeds."""

import pickle

import numpy as np
import pytest

import rdsim


def test_direct_rate_beside_an_unchanged_density_model():
    base = rdsim.Simulation(t_end=30)
    plain = base.copy().run()
    a = base.copy().run(direct=500, seed=7)
    b = base.copy().run(direct=500, seed=7)
    c = base.copy().run(direct=500, seed=8)
    assert plain.nu_direct_Hz is None and plain.direct_spike_counts is None
    assert np.array_equal(a.nu_Hz, plain.nu_Hz) and np.array_equal(a.profiles["ro"],
                                                                     plain.profiles["ro"])
    assert a.nu_direct_Hz.shape == a.nu_Hz.shape == a.nu_direct_smoothed_Hz.shape
    assert np.array_equal(a.nu_direct_Hz, b.nu_direct_Hz)
    assert not np.array_equal(a.nu_direct_Hz, c.nu_direct_Hz)
    assert len(a.direct_spike_counts) == 500 and a.direct_spike_counts.sum() > 0
    # Every spike of the run is counted at some step.
    dt_s = 1e-4
    assert a.direct_spike_counts.sum() == round(a.nu_direct_Hz.sum() * 500 * dt_s)


@pytest.mark.parametrize("kw", [{"direct": -1}, {"direct": 1_000_001}, {"seed": -3},
                                {"direct": 2.5}, {"threads": -1}, {"seed": 2 ** 64}])
def test_direct_arguments_refused(kw):
    with pytest.raises(ValueError):
        rdsim.Simulation(t_end=10).run(**kw)


def test_sweep_over_seeds():
    table = rdsim.sweep({"t_end": 20}, {"seed": [1, 2]}, direct=300,
                        measure=["mean_nu_direct_last_half_Hz"], workers=2, table="numpy",
                        progress=False)
    for row in table:
        res = rdsim.Simulation(t_end=20).run(direct=300, seed=int(row["seed"]))
        assert row["mean_nu_direct_last_half_Hz"] == np.mean(res.nu_direct_Hz[100:])


def test_direct_settings_travel_with_parameter_files(tmp_path):
    sim = rdsim.Simulation(t_end=20)
    assert sim.direct_settings() == {"neurons": 0, "seed": 1}
    assert "direct_simulation" not in sim.to_json()
    assert sim.direct_settings(neurons=400, seed=2 ** 64 - 1) == {"neurons": 400,
                                                                  "seed": 2 ** 64 - 1}
    sim.save(tmp_path / "p.json")
    loaded = rdsim.Simulation(params=tmp_path / "p.json")
    assert loaded.direct_settings() == {"neurons": 400, "seed": 2 ** 64 - 1}
    assert loaded.to_json() == sim.to_json()
    # run() takes them when not given; given, they act for that run only
    res = loaded.run()
    same = rdsim.Simulation(t_end=20).run(direct=400, seed=2 ** 64 - 1)
    assert np.array_equal(res.nu_direct_Hz, same.nu_direct_Hz)
    assert loaded.run(direct=0).nu_direct_Hz is None
    assert pickle.loads(pickle.dumps(loaded)).direct_settings()["neurons"] == 400
    assert loaded.copy().direct_settings()["seed"] == 2 ** 64 - 1
    # a file without them sets N = 0
    loaded.loads(rdsim.Simulation().to_json())
    assert loaded.direct_settings() == {"neurons": 0, "seed": 1}
    for bad in ({"neurons": -1}, {"neurons": 1_000_001}, {"seed": 2 ** 64}, {"neurons": 1.5}):
        with pytest.raises(ValueError):
            loaded.direct_settings(**bad)
    assert loaded.direct_settings() == {"neurons": 0, "seed": 1}
