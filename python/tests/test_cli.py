"""rdsim-sweep: a sweep file (JSON or TOML) to a CSV table and a summary plot."""

import csv
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import rdsim
from rdsim import cli
from conftest import BINARY_DIR


def read_table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def test_json_sweep_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "fi.json").write_text(json.dumps({
        "base": {"type": "Passive", "t_end": 30},
        "grid": {"I_ind": {"start": 100, "stop": 300, "step": 100}, "sgm_V": [1, 2]},
        "measure": ["peak_nu_Hz", "last_nu_Hz"], "workers": 2}))
    assert cli.main(["fi.json"]) == 0
    rows = read_table(tmp_path / "fi.csv")
    assert [r["I_ind"] for r in rows] == ["100.0", "100.0", "200.0", "200.0", "300.0", "300.0"]
    assert list(rows[0]) == ["I_ind", "sgm_V", "peak_nu_Hz", "last_nu_Hz", "error"]
    sim = rdsim.Simulation(type="Passive", t_end=30, I_ind=200, sgm_V=2)
    assert float(rows[3]["last_nu_Hz"]) == sim.run().nu_Hz[-1]  # written exactly
    assert (tmp_path / "fi.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_toml_sweep_file_with_options_and_types(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "s.toml").write_text(
        'runs = 1\n[base]\nt_end = 20\n[grid]\ntype = ["Tarn", "Chow"]\ntvd = [true, false]\n')
    assert cli.main(["s.toml", "-o", "t.csv", "--plot", "t.png", "-j", "1"]) == 0
    rows = read_table(tmp_path / "t.csv")
    assert [(r["type"], r["tvd"]) for r in rows] == [
        ("Tarn", "True"), ("Tarn", "False"), ("Chow", "True"), ("Chow", "False")]
    assert (tmp_path / "t.png").exists()


def test_fault_in_a_point_exits_1_with_the_table(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "f.json").write_text(json.dumps({
        "base": {"type": "Passive", "t_end": 20}, "grid": {"I_ind": [300, "-1e300"]},
        "plot": ""}))
    assert cli.main(["f.json", "-j", "1"]) == 1
    rows = read_table(tmp_path / "f.csv")
    assert rows[0]["error"] == "" and "overflow" in rows[1]["error"]
    assert "1 ended on a fault" in capsys.readouterr().out
    assert not (tmp_path / "f.png").exists()


@pytest.mark.parametrize("content,message", [
    ("{", "not valid"),
    ("[1]", "table of settings"),
    ('{"grid": {}}', "\"grid\""),
    ('{"grid": {"I_ind": [1]}, "colour": 1}', "unknown key \"colour\""),
    ('{"grid": {"I_ind": {"start": 1, "stop": 0, "step": 1}}}', "stop >= start"),
    ('{"grid": {"I_ind": []}}', "no values"),
    ('{"grid": {"I_indd": [1]}}', "unknown grid name"),
    ('{"grid": {"I_ind": ["x"]}}', "not a plain decimal number"),
    ('{"grid": {"I_ind": [1]}, "measure": "peak_nu_Hz"}', "list of measure names"),
    ('{"grid": {"I_ind": [1]}, "measure": ["peak"]}', "unknown measure"),
    ('{"grid": {"I_ind": [1]}, "runs": 0}', "\"runs\""),
    ('{"base": 3, "grid": {"I_ind": [1]}}', "\"base\""),
    ('{}', "\"grid\" is missing"),
    ('{"grid": {"I_ind": {"start": 0, "stop": 1}}}', "a range takes start, stop and step"),
    ('{"grid": {"I_ind": {"start": 0, "stop": 1, "step": -1}}}', "step > 0"),
    ('{"grid": {"I_ind": [null]}}', "values must be numbers, texts or true/false"),
    ('{"grid": {"I_ind": [1]}, "seed": -1}', "\"seed\" must be a whole number"),
    ('{"grid": {"I_ind": [1]}, "direct": true}', "\"direct\" must be a whole number"),
])
def test_bad_sweep_files(content, message, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "bad.json").write_text(content)
    assert cli.main(["bad.json"]) == 2
    err = capsys.readouterr().err
    assert err.startswith("rdsim-sweep: ") and message in err
    assert not (tmp_path / "bad.csv").exists()


def test_missing_sweep_file(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    assert cli.main(["nothing.json"]) == 2
    assert "cannot read" in capsys.readouterr().err


def test_command_in_the_build_tree(tmp_path):
    exe = os.path.join(BINARY_DIR, "python", "rdsim-sweep")
    if not os.access(exe, os.X_OK):
        pytest.skip("no build tree command")
    (tmp_path / "one.json").write_text('{"base": {"t_end": 10}, "grid": {"I_ind": [100]}}')
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    p = subprocess.run([exe, "one.json", "--no-progress"], cwd=tmp_path, env=env,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    assert (tmp_path / "one.csv").exists()
    h = subprocess.run([exe, "--help"], env=env, capture_output=True, text=True, timeout=60)
    assert h.returncode == 0 and "sweep file" in h.stdout


@pytest.mark.parametrize("args,status,message", [
    (["-o", "x.png", "--plot", "x.png"], 2, "the table and the plot name the same file"),
    (["-o", "x.csv", "--plot", "./x.csv"], 2, "must be named for an image type"),
    (["--plot", "t.csv"], 2, "must be named for an image type"),
    (["-o", "s.json"], 2, "would overwrite the input \"s.json\""),
    (["-o", "link.csv", "--plot", "t.png"], 2, "would overwrite the input"),
    (["-o", "/dev/full", "--plot", ""], 1, "cannot write \"/dev/full\": No space left on device"),
    # refused before the first point: none of the sweep's results is lost after it ran
    (["-o", "/nonexistent/x.csv", "--plot", ""], 2,
     "cannot write the table \"/nonexistent/x.csv\": No such file or directory"),
    (["-o", "t.csv", "--plot", "/nonexistent/p.png"], 2, "cannot write the plot"),
    (["-o", "sub", "--plot", ""], 2, "the table \"sub\" is a folder"),
])
def test_outputs_that_would_lose_a_file(args, status, message, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    sweep_file = json.dumps({"base": {"type": "Passive", "t_end": 5}, "grid": {"I_ind": [100]}})
    (tmp_path / "s.json").write_text(sweep_file)
    os.symlink("s.json", tmp_path / "link.csv")
    (tmp_path / "sub").mkdir()
    assert cli.main(["s.json", "-j", "1", *args]) == status
    err = capsys.readouterr().err
    assert err.startswith("rdsim-sweep: ") and message in err
    assert (tmp_path / "s.json").read_text() == sweep_file
    assert not (tmp_path / "x.png").exists() and not (tmp_path / "t.csv").exists()
