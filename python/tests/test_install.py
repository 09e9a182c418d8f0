"""cmake --install puts an importable package (with its data files) and rdsim-sweep under the
prefix; both work from there in a clean environment."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import BINARY_DIR


def test_installed_package_and_command(tmp_path):
    if not os.path.isfile(os.path.join(BINARY_DIR, "cmake_install.cmake")):
        pytest.skip("no build tree")
    prefix = tmp_path / "prefix"
    p = subprocess.run(["cmake", "--install", BINARY_DIR, "--component", "python", "--prefix",
                        str(prefix)], capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    inits = list(prefix.glob("lib/python*/*-packages/rdsim/__init__.py"))
    assert len(inits) == 1
    site = inits[0].parent.parent
    assert (site / "rdsim" / "data" / "erfic.dat").exists()
    assert list((site / "rdsim").glob("_core*.so"))
    assert (site / "rdsim" / "_core.pyi").exists()

    # The source tree's data files are out of reach: the copies installed are the ones used.
    work = tmp_path / "work"
    work.mkdir()
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": str(site), "PYTHONDONTWRITEBYTECODE": "1",
           "HOME": str(tmp_path)}
    code = ("import rdsim, sys; r = rdsim.Simulation(type='Passive', t_end=20).run(); "
            "print(rdsim.__file__); print(rdsim.data_dir()); print(r.steps)")
    p = subprocess.run([sys.executable, "-c", code], cwd=work, env=env, capture_output=True,
                       text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    file, data, steps = p.stdout.split()
    assert file.startswith(str(site)) and data.startswith(str(site)) and steps == "200"

    # The command finds its package next to itself, without PYTHONPATH.
    (work / "s.json").write_text('{"base": {"t_end": 10}, "grid": {"I_ind": [100, 200]}}')
    del env["PYTHONPATH"]
    p = subprocess.run([str(prefix / "bin" / "rdsim-sweep"), "s.json", "-j", "1"], cwd=work,
                       env=env, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    assert (work / "s.csv").read_text().count("\n") == 3
