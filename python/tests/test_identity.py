"""A run from Python is the same run, number for number, as rdsim-batch's with the same
settings: every step's t, nu and V of cell Nts and every profile after the last step."""

import os

import numpy as np
import pytest

import rdsim
from conftest import run_batch


def assert_same(res, course, profiles):
    assert np.array_equal(res.t_ms, course["t_ms"])
    assert np.array_equal(res.nu_Hz, course["nu_Hz"])
    assert np.array_equal(res.V_Nts_mV, course["V_Nts_mV"])
    # the file names each column with its unit and writes it in that unit
    assert list(profiles) == list(rdsim.PROFILE_FILE_COLUMNS)
    assert {name for name, _ in rdsim.PROFILE_FILE_COLUMNS.values()} == set(res.profiles)
    for file_name, column in profiles.items():
        name, scale = rdsim.PROFILE_FILE_COLUMNS[file_name]
        assert np.array_equal(res.profiles[name] * scale, column), file_name


@pytest.mark.parametrize("type_name", rdsim.TYPES)
def test_each_type_as_batch(type_name, batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, course, profiles, _ = run_batch(batch_exe, ["--type", type_name], str(tmp_path))
    assert status == 0
    res = rdsim.Simulation(type=type_name).run()
    assert res.steps == 1000
    assert_same(res, course, profiles)


# Options, control texts and repeated runs go through the same logic.
CASES = [
    ([], {}, {}, 1),
    (["--without-a", "--tvd", "0", "--set", "I_ind=800", "--set", "sgm_V=1.5"],
     {"type": "Chow"}, {"without_a": True, "tvd": False}, 2),
    (["--fix-threshold", "--without-f", "--set", "Nts=600", "--set", "t_end=60",
      "--set", "gKA=0.123"], {"type": "Destexhe"}, {"fix_threshold": True, "without_f": True}, 1),
    (["--set", "nu_ind=40", "--set", "I_ind=300", "--set", "t_end=150"], {"type": "Passive"},
     {}, 3),
]


@pytest.mark.parametrize("args,kw,opts,runs", CASES)
def test_settings_and_runs_as_batch(args, kw, opts, runs, batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    type_args = ["--type", kw["type"]] if "type" in kw else []
    status, course, profiles, _ = run_batch(
        batch_exe, [*type_args, *args, "--runs", str(runs)], str(tmp_path))
    assert status == 0
    sim = rdsim.Simulation(**kw)
    sim.options(**opts)
    for a, b in zip(args, args[1:]):
        if a == "--set":
            name, text = b.split("=", 1)
            sim[name] = text
    res = sim.run(runs)
    assert len(res.run_starts) == runs
    assert_same(res, course, profiles)


def test_fault_keeps_the_same_partial_result(batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, course, profiles, err = run_batch(
        batch_exe, ["--type", "Passive", "--set", "I_ind=-1e300"], str(tmp_path))
    assert status == 1 and "overflow" in err
    with pytest.raises(rdsim.FloatingPointFault) as info:
        rdsim.Simulation(type="Passive", I_ind="-1e300").run()
    assert str(info.value) in err
    res = info.value.result
    assert res.steps == len(course["t_ms"]) > 0
    assert_same(res, course, profiles)


def test_parameter_file_as_batch(batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    sim = rdsim.Simulation(type="Destexhe", I_ind=720, fix_threshold=True)
    sim.save("p.json")
    status, course, profiles, _ = run_batch(batch_exe, ["--params", "p.json", "--set",
                                                        "sgm_V=2.5"], str(tmp_path))
    assert status == 0
    other = rdsim.Simulation(params="p.json")
    other["sgm_V"] = 2.5
    assert_same(other.run(), course, profiles)


def test_hazard_noise_as_batch_and_through_files(batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, course, profiles, _ = run_batch(
        batch_exe, ["--hazard-noise", "sqrt-k", "--set", "t_end=40"], str(tmp_path))
    assert status == 0
    sim = rdsim.Simulation(hazard_noise="sqrt-k", t_end=40)
    assert sim.hazard_noise == "sqrt-k"
    assert_same(sim.run(), course, profiles)
    # the option goes into a file, and from a file, a copy and a pickle into another simulator
    sim.save("k.json")
    assert '"hazard_noise": "sqrt-k"' in open("k.json").read()
    again = rdsim.Simulation(params="k.json")
    assert again.hazard_noise == "sqrt-k"
    assert_same(again.run(), course, profiles)
    import pickle
    for other in (sim.copy(), pickle.loads(pickle.dumps(sim))):
        assert other.hazard_noise == "sqrt-k"
    # the default is sgm_V/k, and a run with it differs
    plain = rdsim.Simulation(t_end=40)
    assert plain.hazard_noise == "k"
    assert not np.array_equal(plain.run().nu_Hz, course["nu_Hz"])
    with pytest.raises(ValueError, match="sqrt-k"):
        plain.hazard_noise = "sqrtk"
    assert plain.hazard_noise == "k"


def test_refined_hazard_as_batch_with_the_fired_flux(batch_exe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, course, profiles, _ = run_batch(
        batch_exe, ["--hazard", "refined", "--set", "t_end=40"], str(tmp_path))
    assert status == 0
    sim = rdsim.Simulation(hazard="refined", t_end=40)
    assert sim.hazard == "refined" and sim.synaptic_noise == "off"
    res = sim.run()
    assert_same(res, course, profiles)
    assert np.array_equal(res.nu_fired_Hz, course["nu_fired_Hz"])
    sim.save("r.json")
    assert '"hazard": "refined"' in open("r.json").read()
    assert rdsim.Simulation(params="r.json").hazard == "refined"
    assert sim.copy().hazard == "refined"
    # the described hazard stays the default; for Tarn the end of its run warns
    plain = rdsim.Simulation(t_end=40)
    assert plain.hazard == "described"
    with pytest.warns(rdsim.AccuracyWarning, match="refined hazard"):
        assert not np.array_equal(plain.run().nu_Hz, course["nu_Hz"])
    for bad in ("Refined", 1):
        with pytest.raises(ValueError):
            plain.hazard = bad
    with pytest.raises(ValueError, match="diffusion"):
        plain.synaptic_noise = "shot"
    assert plain.hazard == "described" and plain.synaptic_noise == "off"


@pytest.mark.parametrize("direct", [0, 20])
def test_every_column_of_the_batch_time_course_is_a_result_column(direct, batch_exe, tmp_path,
                                                                  monkeypatch):
    # every column the batch tool writes, with the same numbers and a unit
    monkeypatch.chdir(tmp_path)
    args = ["--type", "Passive", "--set", "t_end=20"]
    status, course, _, _ = run_batch(
        batch_exe, args + (["--direct", str(direct), "--seed", "3"] if direct else []), str(tmp_path))
    assert status == 0
    res = rdsim.Simulation(type="Passive", t_end=20).run(direct=direct, seed=3)
    frame = res.to_pandas()
    assert set(course) <= set(frame.columns)
    for name, values in course.items():
        assert np.array_equal(getattr(res, name), values), name
        assert res.units[name] == name.rsplit("_", 1)[1], name
