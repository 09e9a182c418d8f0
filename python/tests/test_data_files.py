"""Where the data files come from (a warning names a working directory's table used in place of
the shipped one; data_dir= picks the folder outright) and the one version of the build."""

import os
import pickle
import re
import subprocess
import warnings

import numpy as np
import pytest

import rdsim
from rdsim import _core

OTHER_TABLE = "500 20 2 1 10 0.1\n500 15 3 2 8 1\n500 10 4 3 6 5\n500 8 5 4 5 20\n"
TARN_TABLE = "set_VTh(dVdt)_Tarn.dat"


def project_version():
    with open(os.path.join(os.environ["RDSIM_SOURCE_DIR"], "CMakeLists.txt")) as f:
        return re.search(r"project\(rdsim\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def test_the_core_reports_the_projects_version():
    version = project_version()
    assert _core.__version__ == version
    out = subprocess.run([os.environ["RDSIM_BATCH"], "--version"], capture_output=True, text=True,
                         check=True).stdout
    assert out == f"rdsim-batch {version}\n"


def data_warnings(run):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = run()
    return result, [w for w in caught if issubclass(w.category, rdsim.DataFileWarning)]


def test_a_working_directory_table_is_named_once_per_run(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shipped, said = data_warnings(lambda: rdsim.Simulation(t_end=20).run())
    assert said == []
    (tmp_path / TARN_TABLE).write_text(OTHER_TABLE)
    sim = rdsim.Simulation(t_end=20)
    for _ in range(2):
        result, said = data_warnings(sim.run)
        assert len(said) == 1
        assert str(said[0].message) == (f'data file "{tmp_path / TARN_TABLE}" of the working '
                                        "directory used in place of the shipped one")
    assert not np.array_equal(result.nu_Hz, shipped.nu_Hz)
    assert str(tmp_path / TARN_TABLE) in sim.data_files


def test_data_dir_picks_the_folder_outright(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    fresh = rdsim.Simulation(t_end=20).run()
    (tmp_path / TARN_TABLE).write_text(OTHER_TABLE)
    (tmp_path / "erfic.dat").write_text("not a table\n")
    sim = rdsim.Simulation(t_end=20, data_dir=rdsim.data_dir())
    picked, said = data_warnings(sim.run)
    assert said == []
    assert np.array_equal(picked.nu_Hz, fresh.nu_Hz)
    assert all(not p.startswith(str(tmp_path)) for p in sim.data_files)
    # copies and pickles keep the folder and that it is the only one
    for other in (sim.copy(), pickle.loads(pickle.dumps(sim))):
        _, said = data_warnings(other.run)
        assert said == []
    with pytest.raises(ValueError, match="not a folder"):
        rdsim.Simulation(data_dir=tmp_path / "no-such-folder")
    (tmp_path / "empty").mkdir()
    with pytest.raises(rdsim.DataFileError, match="data folder"):
        rdsim.Simulation(t_end=5, data_dir=tmp_path / "empty").run()


def test_networks_warn_and_take_a_data_dir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    net = rdsim.Network(dt=0.1, t_end=5)
    net.add_population("E", type="Tarn")
    _, said = data_warnings(net.run)
    assert said == []
    (tmp_path / TARN_TABLE).write_text(OTHER_TABLE)
    _, said = data_warnings(net.run)
    assert len(said) == 1 and TARN_TABLE in str(said[0].message)
    picked = rdsim.Network(dt=0.1, t_end=5, data_dir=rdsim.data_dir())
    picked.add_population("E", type="Tarn")
    _, said = data_warnings(picked.run)
    assert said == []
    _, said = data_warnings(pickle.loads(pickle.dumps(picked)).run)
    assert said == []
