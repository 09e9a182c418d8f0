"""The examples run on small grids and leave their table and plot."""

import csv
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

EXAMPLES = ["fi_curve", "noise_sweep", "frequency_response"]


@pytest.mark.parametrize("name", EXAMPLES)
def test_example_on_a_small_grid(name, tmp_path):
    script = os.path.join(SOURCE_DIR, "examples", name + ".py")
    p = subprocess.run([sys.executable, script, "--small", "--workers", "2", "--out-dir",
                        str(tmp_path)], capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    with open(tmp_path / f"{name}.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert rows and all(r["error"] == "" for r in rows)
    assert (tmp_path / f"{name}.png").read_bytes()[:4] == b"\x89PNG"


def test_fi_curve_rises_with_the_current(tmp_path):
    p = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "fi_curve.py"),
                        "--small", "--workers", "1", "--out-dir", str(tmp_path)],
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    with open(tmp_path / "fi_curve.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for type_name in ("Passive", "Calmar", "Destexhe", "Chow", "Tarn"):
        rates = [float(r["mean_nu_last_half_Hz"]) for r in rows if r["type"] == type_name]
        assert len(rates) == 3 and rates[0] < rates[1] < rates[2], type_name


NETWORK_EXAMPLES = ["feed_forward", "ei_async", "gamma", "poisson_input", "coba", "brunel_ai",
                    "brunel_sync"]


@pytest.mark.parametrize("name", NETWORK_EXAMPLES)
def test_network_example_on_a_small_run(name, tmp_path):
    script = os.path.join(SOURCE_DIR, "examples", "networks", name + ".py")
    p = subprocess.run([sys.executable, script, "--small", "--out-dir", str(tmp_path)],
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    with open(tmp_path / f"{name}.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == 1000
    # Both the density model and the direct simulation fired.
    for column in rows[0]:
        if column.startswith("nu_"):
            assert max(float(r[column]) for r in rows) > 0, column
    assert (tmp_path / f"{name}.png").read_bytes()[:4] == b"\x89PNG"
