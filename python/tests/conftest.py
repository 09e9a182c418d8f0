"""Shared helpers of the rdsim package's tests (run by ctest, each file in an empty working
directory, with the build tree's package on PYTHONPATH)."""

import os
import subprocess

import numpy as np
import pytest

SOURCE_DIR = os.environ.get("RDSIM_SOURCE_DIR", os.path.abspath(os.path.join(
    os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("RDSIM_BINARY_DIR", os.path.join(SOURCE_DIR, "build", "release"))


@pytest.fixture(scope="session")
def batch_exe():
    exe = os.environ.get("RDSIM_BATCH", os.path.join(BINARY_DIR, "app", "rdsim-batch"))
    if not os.access(exe, os.X_OK):
        pytest.skip("rdsim-batch not built")
    return exe


def read_csv(path):
    """A CSV written by rdsim-batch, column name -> NumPy array."""
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    return {name: np.array([float(r[j]) for r in rows]) for j, name in enumerate(header)}


def run_batch(exe, args, workdir):
    """Runs rdsim-batch with --out and --profiles in workdir; (exit status, time course,
    profiles, stderr)."""
    out = os.path.join(workdir, "out.csv")
    prof = os.path.join(workdir, "profiles.csv")
    p = subprocess.run([exe, *args, "--out", out, "--profiles", prof], cwd=workdir,
                       capture_output=True, text=True, timeout=300)
    return p.returncode, read_csv(out), read_csv(prof), p.stderr
