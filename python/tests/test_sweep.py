"""Sweeps: every point equals its single run, in this process and in worker processes; the
table's forms; refusals before anything runs; faults kept in their rows."""

import sys

import numpy as np
import pytest

import rdsim
from rdsim import measures

GRID = {"I_ind": [200, 450.5, 800], "sgm_V": [1, 2.5]}
BASE = {"type": "Passive", "t_end": 40}


def single(base, point, measure=measures.default):
    sim = rdsim.Simulation(**base)
    if "type" in point:
        sim.type = point["type"]
    for k, v in point.items():
        if k in rdsim.CONTROLS:
            sim[k] = v
    return measure(sim.run())


@pytest.mark.parametrize("workers", [1, 2])
def test_points_equal_single_runs(workers):
    table = rdsim.sweep(BASE, GRID, workers=workers, table="numpy", progress=False)
    assert table.dtype.names == ("I_ind", "sgm_V", "peak_nu_Hz", "t_peak_ms",
                                 "mean_nu_last_half_Hz", "error")
    assert len(table) == 6
    # The last name varies fastest.
    assert list(table["I_ind"]) == [200, 200, 450.5, 450.5, 800, 800]
    for row in table:
        expect = single(BASE, {"I_ind": row["I_ind"], "sgm_V": row["sgm_V"]})
        for name, value in expect.items():
            assert row[name] == value  # exact: the same run
        assert row["error"] == ""


def test_base_simulation_is_copied_and_lambda_measure_in_processes():
    base = rdsim.Simulation(type="Chow", t_end=30)
    base.run()  # a base that has run: its state (Chow's tau_m) goes along
    before = base.parameters()
    table = rdsim.sweep(base, {"type": ["Chow", "Tarn"], "tvd": [True, False]},
                        measure=lambda r: {"last": r.nu_Hz[-1], "n": r.steps},
                        workers=2, table="numpy", progress=False)
    assert base.parameters() == before
    assert list(table["type"]) == ["Chow", "Chow", "Tarn", "Tarn"]
    for row in table:
        sim = base.copy()
        sim.type = str(row["type"])
        sim.options(tvd=bool(row["tvd"]))
        res = sim.run()
        assert row["last"] == res.nu_Hz[-1] and row["n"] == res.steps


def test_hazard_noise_as_a_grid_name():
    table = rdsim.sweep({"t_end": 60}, {"hazard_noise": ["k", "sqrt-k"]}, workers=1,
                        table="numpy", progress=False)
    assert list(table["hazard_noise"]) == ["k", "sqrt-k"]
    for row in table:
        sim = rdsim.Simulation(t_end=60, hazard_noise=str(row["hazard_noise"]))
        assert row["mean_nu_last_half_Hz"] == measures.default(sim.run())["mean_nu_last_half_Hz"]
    assert table["mean_nu_last_half_Hz"][1] > table["mean_nu_last_half_Hz"][0]
    with pytest.raises(ValueError, match="hazard_noise.*sqrtk"):
        rdsim.sweep({}, {"hazard_noise": ["sqrtk"]}, workers=1)


def test_named_measures_and_runs():
    table = rdsim.sweep({"t_end": 20}, {"I_ind": [300]}, measure=["last_nu_Hz"], runs=2,
                        workers=1, table="numpy", progress=False)
    sim = rdsim.Simulation(t_end=20, I_ind=300)
    res = sim.run(2)
    assert table["last_nu_Hz"][0] == res.nu_Hz[-1]
    with pytest.raises(ValueError, match="unknown measure"):
        rdsim.sweep({}, {"I_ind": [1]}, measure=["peak"])


def test_refusals_before_anything_runs():
    calls = []
    measure = lambda r: calls.append(1) or 0.0  # noqa: E731
    with pytest.raises(ValueError, match="sgm_V.*abc"):
        rdsim.sweep({}, {"I_ind": [100, 200], "sgm_V": [1, "abc"]}, measure=measure,
                    workers=1)
    with pytest.raises(KeyError, match="unknown grid name"):
        rdsim.sweep({}, {"I_indd": [1]}, measure=measure, workers=1)
    with pytest.raises(ValueError, match="type"):
        rdsim.sweep({}, {"type": ["Tarn", "Squid"]}, measure=measure, workers=1)
    with pytest.raises(ValueError, match="no values"):
        rdsim.sweep({}, {"I_ind": []}, measure=measure, workers=1)
    with pytest.raises(TypeError):
        rdsim.sweep(42, {"I_ind": [1]}, workers=1)
    assert calls == []


@pytest.mark.parametrize("workers", [1, 2])
def test_faulting_point_keeps_its_row(workers):
    table = rdsim.sweep({"type": "Passive", "t_end": 20}, {"I_ind": [300, "-1e300"]},
                        workers=workers, table="numpy", progress=False)
    assert table["error"][0] == "" and np.isfinite(table["peak_nu_Hz"][0])
    assert "overflow" in table["error"][1] and np.isnan(table["peak_nu_Hz"][1])


def test_pandas_table_and_numpy_table():
    import pandas as pd

    df = rdsim.sweep({"t_end": 20}, {"I_ind": [100, 200]}, workers=1, progress=False)
    assert isinstance(df, pd.DataFrame) and list(df["I_ind"]) == [100, 200]
    table = rdsim.sweep({"t_end": 20}, {"I_ind": [100, 200]}, workers=1, progress=False,
                        table="numpy")
    assert isinstance(table, np.ndarray)
    assert np.array_equal(table["peak_nu_Hz"], df["peak_nu_Hz"].to_numpy())


def test_progress_bar(capsys):
    rdsim.sweep({"t_end": 10}, {"I_ind": [100, 200, 300]}, workers=1, progress=True,
                table="numpy")
    err = capsys.readouterr().err
    assert "3/3" in err and "100%" in err and err.endswith("\n")


def test_modulation_measure_on_a_known_signal():
    class Fake:
        pass

    r = Fake()
    r.t_ms = np.arange(1, 5001) * 0.1  # 500 ms
    r.run_starts = np.array([0])
    r.last_run = lambda: slice(0, 5000)
    for f in (4, 10, 33):
        r.nu_Hz = 20 + 7 * np.sin(2 * np.pi * f * r.t_ms / 1000 + 0.3)
        assert measures.modulation_Hz(r, f) == pytest.approx(7, rel=1e-3)
    assert np.isnan(measures.modulation_Hz(r, 3))  # not one period in 250 ms
