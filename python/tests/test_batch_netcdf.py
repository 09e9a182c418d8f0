"""rdsim-batch --out run.nc writes the time course as NetCDF (the format chosen by the name's
extension), in the layout rdsim.load_result reads: the same numbers, bit for bit, as the same
run from Python; any other name is CSV as before."""

import subprocess

import numpy as np
import pytest

import rdsim
from conftest import read_csv

ARGS = ["--type", "Passive", "--set", "I_ind=400", "--set", "t_end=30", "--set", "sgm_V=1.5"]


@pytest.mark.parametrize("direct", [0, 150])
def test_batch_netcdf_is_the_python_run(batch_exe, tmp_path, direct):
    extra = ["--direct", str(direct), "--seed", "2"] if direct else []
    p = subprocess.run([batch_exe, *ARGS, *extra, "--runs", "2", "--out", "run.nc",
                        "--profiles", "p.csv"], cwd=tmp_path, capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 0, p.stderr
    from_file = rdsim.load_result(tmp_path / "run.nc")
    sim = rdsim.Simulation(type="Passive", I_ind=400, t_end=30, sgm_V=1.5)
    ran = sim.run(runs=2, direct=direct, seed=2)
    for name in ("t_ms", "nu_Hz", "V_Nts_mV", "run_starts") + (("nu_direct_Hz",) if direct else ()):
        assert np.array_equal(getattr(from_file, name), getattr(ran, name)), name
    assert from_file.nu_direct_Hz is None if not direct else from_file.direct_rule == "repolarised"
    assert from_file.parameters == ran.parameters and from_file.options == ran.options
    assert from_file.type == "Passive" and from_file.error is None
    # the file's attributes and units are those of Result.to_xarray
    ds = ran.to_xarray()
    import xarray as xr
    with xr.open_dataset(tmp_path / "run.nc") as batch:
        for v in ("t", "nu", "V_Nts"):
            assert batch[v].attrs["units"] == ds[v].attrs["units"]
        for k in ("kind", "type", "I_ind", "tvd", "hazard_noise", "parameter_units"):
            assert batch.attrs[k] == ds.attrs[k], k
    # other names stay CSV
    p = subprocess.run([batch_exe, *ARGS, "--out", "run.csv"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0 and np.array_equal(read_csv(tmp_path / "run.csv")["nu_Hz"],
                                                ran.nu_Hz[ran.last_run()])


def test_batch_netcdf_of_a_run_that_faulted(batch_exe, tmp_path):
    p = subprocess.run([batch_exe, "--type", "Passive", "--set", "t_end=20", "--set",
                        "I_ind=-1e300", "--out", "f.nc"], cwd=tmp_path, capture_output=True,
                       text=True, timeout=120)
    assert p.returncode != 0 and "overflow" in p.stderr
    if (tmp_path / "f.nc").exists():
        r = rdsim.load_result(tmp_path / "f.nc")
        assert "overflow" in r.error and r.steps > 0
