"""The JSON Schemas of docs/schemas describe the files as rdsim reads and writes them: every
shipped example fits its schema, every file the package writes fits, and the schemas know the
control table's controls, check boxes and types."""

import glob
import json
import os
import tomllib

import jsonschema
import pytest

import rdsim
from rdsim import _schemas
from conftest import SOURCE_DIR


def load(path):
    if path.endswith(".toml"):
        with open(path, "rb") as f:
            return tomllib.load(f)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def fits(kind, data):
    jsonschema.Draft202012Validator(_schemas.schema(kind)).validate(data)


@pytest.mark.parametrize("kind,pattern", [
    ("parameter", "*.json"),
    ("network", "networks/*.json"),
    ("sweep", "sweeps/*.json"),
    ("sweep", "sweeps/*.toml"),
])
def test_shipped_examples_fit_their_schema(kind, pattern):
    files = sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", pattern)))
    assert files, pattern
    for f in files:
        fits(kind, load(f))


def test_schemas_are_valid_schemas():
    for kind in _schemas.SCHEMA_FILES:
        jsonschema.Draft202012Validator.check_schema(_schemas.schema(kind))


def test_files_written_fit_the_schemas(tmp_path):
    for t in rdsim.TYPES:
        sim = rdsim.Simulation(type=t, hazard_noise="sqrt-k", tvd=False)
        sim.direct_settings(neurons=10, seed=3)
        fits("parameter", json.loads(sim.to_json()))
        for state in ("uniform:-60:-50", "normal:-55:2"):
            sim.initial_state = state
            fits("parameter", json.loads(sim.to_json()))
        sim.continue_runs = False
        fits("parameter", json.loads(sim.to_json()))
    (tmp_path / "rate.csv").write_text("t_ms,rate_Hz\n0,5\n50,10\n")
    net = rdsim.Network(os.path.join(SOURCE_DIR, "examples", "networks", "ei_async.json"))
    net.add_input("drive", "E", "AMPA", K=10, g_nS=0.1, rate_csv=tmp_path / "rate.csv")
    net.add_input("steps", "I", "NMDA", K=1, g_nS=0.1, rate_steps=[(0, 1), (10, 2)])
    net.connect("random", "E", "E", "AMPA", p=0.1, g_nS=0.1, autapses=False)
    net["E.finite_size"] = True
    net["threads"] = 2
    net["continue_runs"] = False
    net["direct.M"] = 100
    net["E.initial_state"] = "uniform:-60:-50"
    net.connect("E->E2", "E", "E", "AMPA", p=0.01, g_nS=0.1, autapses=False)
    net.save(tmp_path / "net.json")
    fits("network", load(str(tmp_path / "net.json")))


def test_schemas_know_the_control_table():
    saved = json.loads(rdsim.Simulation().to_json())
    param = _schemas.schema("parameter")["$defs"]
    assert list(param["controls"]["properties"]) == list(rdsim.CONTROLS) == list(saved["controls"])
    assert list(param["check_boxes"]["properties"]) == list(saved["check_boxes"])
    assert param["type"]["enum"] == list(rdsim.TYPES)
    bounds = {"> 0": {"exclusiveMinimum": 0}, ">= 0": {"minimum": 0}, "any finite number": {}}
    for word, c in rdsim.controls().items():
        described = param["controls"]["properties"][word]
        kept = {k: v for k, v in described.items() if k in ("type", "minimum", "exclusiveMinimum")}
        assert kept == dict(type="number", **bounds[c["domain"]]), word
    assert _schemas.schema("parameter")["properties"]["hazard_noise"]["$ref"]
    assert param["hazard_noise"]["enum"] == list(rdsim.HAZARD_NOISES)
    population = _schemas.schema("network")["$defs"]["population"]["properties"]
    assert list(population["controls"]["properties"]) == [
        c for c in rdsim.CONTROLS if c not in ("dt", "t_end", "finite_size")]


@pytest.mark.parametrize("edit", [
    lambda d: d.update(colour=1),
    lambda d: d["controls"].update(C_membr=0),
    lambda d: d["controls"].update(sgm_V=-1),
    lambda d: d["controls"].update(Nts="100"),
    lambda d: d["check_boxes"].update(TVD=1),
    lambda d: d.update(type="Hodgkin"),
    lambda d: d.update(format_version=2),
    lambda d: d.pop("type"),
])
def test_schema_and_reader_refuse_alike(edit):
    doc = json.loads(rdsim.Simulation().to_json())
    edit(doc)
    with pytest.raises(jsonschema.ValidationError):
        fits("parameter", doc)
    with pytest.raises(rdsim.ParamFileError):
        rdsim.Simulation().loads(json.dumps(doc))
