"""A sweep keeps every point it can: a measure that fails on one point, a worker process that
dies, a point whose run faults; the table names what went wrong where."""

import concurrent.futures as cf
import os
import signal
import sys
import time

import numpy as np
import pytest

import rdsim

BASE = {"type": "Passive", "t_end": 5}


def fails_at_200(result):
    if result.parameters["I_ind"] == 200:
        raise ZeroDivisionError("no rate")
    return {"last": float(result.nu_Hz[-1])}


def text_at_200(result):
    return "1.5" if result.parameters["I_ind"] == 200 else 1.5


def none_at_200(result):
    return None if result.parameters["I_ind"] == 200 else 1.5


def bool_at_200(result):
    return {"x": True} if result.parameters["I_ind"] == 200 else {"x": 1.5}


def exits_at_200(result):
    if result.parameters["I_ind"] == 200:
        sys.exit(3)
    return 1.5


@pytest.mark.parametrize("workers", [1, 2])
@pytest.mark.parametrize("measure,says", [
    (fails_at_200, "ZeroDivisionError: no rate"),
    (exits_at_200, "SystemExit: 3"),
    (text_at_200, "'1.5'"),
    (none_at_200, "returned None"),
    (bool_at_200, "True, not a number"),
])
def test_a_failing_measure_costs_only_its_point(measure, says, workers):
    table = rdsim.sweep(BASE, {"I_ind": [100, 200, 300]}, measure=measure, workers=workers,
                        progress=False, table="numpy")
    errors = list(table["error"])
    assert errors[0] == "" and errors[2] == ""
    assert errors[1].startswith(f"measure {measure.__name__} at I_ind=200: ")
    assert says in errors[1]
    column = [n for n in table.dtype.names if n not in ("I_ind", "error")][0]
    assert np.isfinite(table[column][[0, 2]]).all() and np.isnan(table[column][1])


def test_every_point_faulting_keeps_the_measure_columns():
    table = rdsim.sweep(BASE, {"I_ind": ["-1e300", "-2e300"]}, workers=1, progress=False,
                        table="numpy")
    assert list(table.dtype.names) == ["I_ind", *rdsim.measures.DEFAULT, "error"]
    for name in rdsim.measures.DEFAULT:
        assert np.isnan(table[name]).all()
    assert all("overflow" in e for e in table["error"])


def dies_at_200(result):
    if result.parameters["I_ind"] == 200:
        os.kill(os.getpid(), signal.SIGKILL)
    return float(result.nu_Hz[-1])


def test_a_point_that_kills_its_worker_is_reported_and_the_others_kept():
    grid = {"I_ind": [100, 200, 300, 400, 500, 600]}
    table = rdsim.sweep(BASE, grid, measure=dies_at_200, workers=2, progress=False,
                        table="numpy")
    alone = rdsim.sweep(BASE, {"I_ind": [100, 300, 400, 500, 600]},
                        measure=lambda r: float(r.nu_Hz[-1]), workers=1, progress=False,
                        table="numpy")
    assert "I_ind=200" in table["error"][1] and "ended unexpectedly" in table["error"][1]
    assert np.isnan(table["value"][1])
    kept = [0, 2, 3, 4, 5]
    assert list(table["error"][kept]) == [""] * 5
    assert np.array_equal(table["value"][kept], alone["value"])


def test_a_worker_lost_once_is_made_good(tmp_path):
    marker = str(tmp_path / "killed-once")

    def dies_once(result):
        if result.parameters["I_ind"] == 300 and not os.path.exists(marker):
            open(marker, "w").close()
            os.kill(os.getpid(), signal.SIGKILL)
        return float(result.nu_Hz[-1])

    table = rdsim.sweep(BASE, {"I_ind": [100, 200, 300, 400]}, measure=dies_once, workers=2,
                        progress=False, table="numpy")
    assert os.path.exists(marker)
    assert list(table["error"]) == [""] * 4
    assert np.isfinite(table["value"]).all()


def test_a_worker_lost_while_tasks_are_handed_in(monkeypatch):
    # the worker running I_ind=200 dies before the later points are submitted
    submit = cf.ProcessPoolExecutor.submit

    def slow_submit(self, *args, **kwargs):
        future = submit(self, *args, **kwargs)
        time.sleep(0.2)
        return future

    monkeypatch.setattr(cf.ProcessPoolExecutor, "submit", slow_submit)
    table = rdsim.sweep(BASE, {"I_ind": [100, 200, 300, 400]}, measure=dies_at_200, workers=2,
                        progress=False, table="numpy")
    assert "I_ind=200" in table["error"][1] and "ended unexpectedly" in table["error"][1]
    assert list(table["error"][[0, 2, 3]]) == [""] * 3
    assert np.isfinite(table["value"][[0, 2, 3]]).all()


@pytest.mark.parametrize("grid,says", [
    ({"I_ind": [100, 200], "direct": [10, 2_000_000]}, "grid 'direct', value 2000000: at most 1000000"),
    ({"I_ind": [100, 200], "seed": [1, 2 ** 64]}, "grid 'seed', value 18446744073709551616: at most"),
])
def test_grid_values_are_checked_before_the_first_point(grid, says, monkeypatch):
    """A value the runs would refuse is refused before any point runs, not when its point
    comes and the finished points are lost."""
    ran = []
    monkeypatch.setattr(rdsim.Simulation, "run",
                        lambda self, *a, **k: ran.append(1) or pytest.fail("a point ran"))
    with pytest.raises(ValueError, match=says.replace("(", r"\(")):
        rdsim.sweep(BASE, grid, workers=1, progress=False)
    assert not ran
    with pytest.raises(ValueError, match="direct must be at most 1000000"):
        rdsim.sweep(BASE, {"I_ind": [100]}, direct=2_000_000, workers=1, progress=False)


def test_a_sweep_that_cannot_fit_says_so_before_it_runs(monkeypatch):
    """Each point costs the parent about a kilobyte until the table is made: a grid whose
    points would not fit in the memory available is refused with the figure."""
    import importlib

    sweep_module = importlib.import_module("rdsim.sweep")

    monkeypatch.setattr(sweep_module, "_available_memory", lambda: 50_000_000)
    monkeypatch.setattr(rdsim.Simulation, "run", lambda self, *a, **k: pytest.fail("a point ran"))
    with pytest.raises(ValueError, match=r"the grid's 1000000 points would hold about 1 GB .* "
                                         r"more than the 0.05 GB available"):
        rdsim.sweep(BASE, {"I_ind": list(range(1000)), "sgm_V": [1 + k / 1000 for k in range(1000)]},
                    workers=1, progress=False)
