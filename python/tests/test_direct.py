"""The direct simulation from Python: its rate beside the density model's, which it leaves
unchanged; the same seed gives the same spikes; sweeps over seeds."""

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
