"""pip installs the package into a fresh virtual environment, offline, from a copy of the source
tree (setuptools leaves its build folders in the tree it builds): the package, its data files,
its schemas and the rdsim-sweep command work there, away from the source and build trees. The
compiled core is the build tree's, brought up to date by the project's CMake."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import BINARY_DIR, SOURCE_DIR


def copy_of_source(dest):
    top = os.path.abspath(SOURCE_DIR)

    def skipped(folder, names):
        if os.path.abspath(folder) != top:
            return []
        return [n for n in names if n.startswith("build") or n in (".git", "results")
                or n.endswith(".egg-info")]

    shutil.copytree(top, dest, ignore=skipped, symlinks=True)


def test_pip_install_into_a_fresh_venv_and_sweep(tmp_path):
    if not os.path.isfile(os.path.join(BINARY_DIR, "CMakeCache.txt")):
        pytest.skip("no build tree")
    src, env_dir, work = tmp_path / "src", tmp_path / "env", tmp_path / "work"
    copy_of_source(src)
    work.mkdir()
    # Debian's NumPy, pandas, ... are the environment's through the system site packages;
    # pip is the system's, run by the environment's interpreter.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip",
                    str(env_dir)], check=True, timeout=120)
    python = str(env_dir / "bin" / "python")
    env = {"PATH": f"{env_dir / 'bin'}:/usr/bin:/bin", "HOME": str(tmp_path),
           "PYTHONDONTWRITEBYTECODE": "1", "RDSIM_CMAKE_BUILD_DIR": BINARY_DIR,
           "PIP_NO_CACHE_DIR": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    p = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        "."], cwd=src, env=env, capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stdout + p.stderr

    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                          env=env, capture_output=True, text=True, check=True).stdout.strip()
    assert site.startswith(str(env_dir))
    code = ("import rdsim, sys; r = rdsim.Simulation(type='Passive', t_end=20).run(); "
            "print(rdsim.__file__, rdsim.data_dir(), r.steps, rdsim.__version__)")
    p = subprocess.run([python, "-c", code], cwd=work, env=env, capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 0, p.stderr
    file, data, steps, version = p.stdout.split()
    assert file.startswith(site) and data.startswith(site) and steps == "200"
    meta = subprocess.run([python, "-c", "import importlib.metadata as m; print(m.version('rdsim'))"],
                          env=env, capture_output=True, text=True, check=True).stdout.strip()
    assert meta == version
    # one number: the project's, which rdsim-batch reports too
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        project = re.search(r"project\(\s*rdsim\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert version == project
    batch = os.environ.get("RDSIM_BATCH")
    if batch:
        shown = subprocess.run([batch, "--version"], capture_output=True, text=True, timeout=60)
        assert project in shown.stdout

    # rdsim-sweep is the entry point installed with the package, in the environment's bin.
    (work / "s.json").write_text('{"base": {"type": "Passive", "t_end": 10}, '
                                 '"grid": {"I_ind": [100, 200, 300]}, "plot": ""}')
    p = subprocess.run([str(env_dir / "bin" / "rdsim-sweep"), "s.json", "-j", "2"], cwd=work,
                       env=env, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    lines = (work / "s.csv").read_text().splitlines()
    assert lines[0].startswith("I_ind,") and len(lines) == 4
    # a bad sweep file is refused through the installed schema
    (work / "bad.json").write_text('{"grid": {"I_ind": [1]}, "runs": 0}')
    p = subprocess.run([str(env_dir / "bin" / "rdsim-sweep"), "bad.json"], cwd=work, env=env,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 2 and "\"runs\" must be a whole number" in p.stderr
