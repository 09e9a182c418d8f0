"""rdsim.controls(): every control's unit, domain and decimals from the one control table, and
they are what a control does with a typed value."""

import math

import pytest

import rdsim


def test_every_control_is_described():
    table = rdsim.controls()
    assert list(table) == list(rdsim.CONTROLS)
    for word, c in table.items():
        assert set(c) >= {"caption", "name", "unit", "domain", "decimals", "increment", "factor"}
        if "," in c["caption"]:  # a caption that names its unit names this one
            assert c["caption"].split(",")[1].strip() == c["unit"]
    assert table["I_ind"]["unit"] == "pA" and table["C_membr"]["unit"] == "uF/cm2"
    assert table["tau_m"]["domain"] == "> 0" and table["gK"]["domain"] == ">= 0"
    assert table["Vrest"]["domain"] == "any finite number"


@pytest.mark.parametrize("word", list(rdsim.CONTROLS))
def test_domain_and_decimals_are_those_the_control_applies(word):
    c = rdsim.controls()[word]
    sim = rdsim.Simulation(type="Tarn")
    refused = {"> 0": [0, -1], ">= 0": [-1], "any finite number": []}[c["domain"]]
    for v in refused:
        with pytest.raises(ValueError, match=word):
            sim[word] = v
    # every text the window writes has the control's decimals
    sim["t_end"] = 5
    sim.run()
    shown = sim.text(word).strip()
    decimals = len(shown.split(".")[1]) if "." in shown else 0
    assert decimals == c["decimals"], shown
