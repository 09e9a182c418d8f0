"""A Network and a Simulation refuse a bad edit at once, with the network file's and the
controls' checks: KeyError for a name that is not known, ValueError for a refused value, and
the network or simulation as it was; saved files name
their rate files relative to themselves."""

import json
import shutil

import numpy as np
import pytest

import rdsim


def pair():
    net = rdsim.Network(dt=0.1, t_end=20)
    net.add_population("E", "Passive", N=100, controls={"I_ind": 300})
    net.add_population("I", "Passive", N=100)
    net.connect("E->I", "E", "I", "AMPA", K=10, g_nS=0.5)
    return net


def passive():
    return rdsim.Simulation(type="Passive")


# The kind of error comes from what the check found at fault (a name not known there, or a
# value), not from its wording: each class of refusal on both classes.
NETWORK_EDITS = [
    (lambda n: n.connect("x", "E", "Nobody", "AMPA", 1, 1), KeyError),
    (lambda n: n.connect("x", "Nobody", "E", "AMPA", 1, 1), KeyError),
    (lambda n: n.connect("x", "E", "I", "AMPA", K=-3, g_nS=1), ValueError),
    (lambda n: n.connect("x", "E", "I", "AMPA", K=1, g_nS=1, tau_ms=0), ValueError),
    (lambda n: n.connect("x", "E", "I", "Glycine", K=1, g_nS=1), ValueError),
    (lambda n: n.connect("x", "E", "I", "AMPA", K=1, g_nS=1, delay_ms=-1), ValueError),
    (lambda n: n.connect("E", "E", "I", "AMPA", K=1, g_nS=1), ValueError),
    (lambda n: n.add_input("x", "Nobody", "AMPA", 1, 1, rate_Hz=1), KeyError),
    (lambda n: n.add_input("x", "E", "AMPA", 1, 1, rate_Hz=-1), ValueError),
    (lambda n: n.add_input("x", "E", "AMPA", 1, 1), ValueError),
    (lambda n: n.add_input("x", "E", "AMPA", 1, 1, rate_steps=[(10, 1), (0, 2)]), ValueError),
    (lambda n: n.add_input("x", "E", "AMPA", 1, 1, rate_csv="/no/such.csv"), ValueError),
    (lambda n: n.add_population("P", "Hodgkin"), ValueError),
    (lambda n: n.add_population("P", "Passive", N=0), ValueError),
    (lambda n: n.add_population("P", "Passive", controls={"sgm_V": -1}), ValueError),
    (lambda n: n.add_population("P", "Passive", controls={"I_indd": 1}), KeyError),
    (lambda n: n.add_population("P", "Passive", controls={"dt": 0.05}), KeyError),
    (lambda n: n.add_population("P", "Passive", options={"TVDD": True}), KeyError),
    (lambda n: n.__setitem__("E.I_ind", "x"), ValueError),
    (lambda n: n.__setitem__("E.sgm_V", -1), ValueError),
    (lambda n: n.__setitem__("E.I_indd", 1), KeyError),
    (lambda n: n.__setitem__("X.I_ind", 1), KeyError),
    (lambda n: n.__setitem__("E->I.K", -3), ValueError),
    (lambda n: n.__setitem__("E->I.post", "Nobody"), KeyError),
    (lambda n: n.__setitem__("E->I.receptor", "Glycine"), ValueError),
    (lambda n: n.__setitem__("E.type", "Hodgkin"), ValueError),
    (lambda n: n.__setitem__("t_end", -5), ValueError),
    (lambda n: n.__setitem__("direct.M", -1), ValueError),
    (lambda n: n.__setitem__("direct.colour", 1), KeyError),
    (lambda n: n.__setitem__("colour", 1), KeyError),
    (lambda n: n.__setitem__("E.dt", 0.05), KeyError),
    (lambda n: n.__setitem__("E->I.weight", 1), KeyError),
    (lambda n: n.__setitem__("threads", 100), ValueError),
    (lambda n: n.__setitem__("E.N", 2.5), ValueError),
    (lambda n: n.__setitem__("E.TVD", 2), ValueError),
    (lambda n: n.__setitem__("E.initial_state", "uniform:-50"), ValueError),
    (lambda n: n.add_population("P", "Passive", controls={"finite_size": 1}), KeyError),
    (lambda n: n.add_population("P", "Passive", options={"TVD": 1}), ValueError),
    (lambda n: n.connect("x", "E", "I", "AMPA", p=1.5, g_nS=1), ValueError),
    (lambda n: n.add_input("x", "E", "AMPA", 1, 1, rate_table=[(0, 1), (0, 2)]), ValueError),
]

SIMULATION_EDITS = [
    (lambda s: s.__setitem__("I_indd", 1), KeyError),
    (lambda s: s.__setitem__("I_ind", "x"), ValueError),
    (lambda s: s.__setitem__("sgm_V", -1), ValueError),
    (lambda s: s.__setitem__("dt", 0), ValueError),
    (lambda s: s.text("I_indd"), KeyError),
    (lambda s: s.error("I_indd"), KeyError),
    (lambda s: s.double_click("I_indd"), KeyError),
    (lambda s: setattr(s, "type", "Hodgkin"), ValueError),
    (lambda s: setattr(s, "hazard", "sharp"), ValueError),
    (lambda s: setattr(s, "hazard_noise", "cube"), ValueError),
    (lambda s: setattr(s, "synaptic_noise", "loud"), ValueError),
    (lambda s: setattr(s, "initial_state", "uniform:-50"), ValueError),
]


@pytest.mark.parametrize("make,edit,error",
                         [(pair, e, k) for e, k in NETWORK_EDITS] +
                         [(passive, e, k) for e, k in SIMULATION_EDITS])
def test_bad_edits_are_refused_at_once(make, edit, error):
    target = make()
    before = target.to_json()
    with pytest.raises(error) as e:
        edit(target)
    assert not (error is KeyError and isinstance(e.value, ValueError))
    assert not (error is ValueError and isinstance(e.value, KeyError))
    assert target.to_json() == before


def test_setitem_refuses_alike_on_both_classes():
    sim, net = rdsim.Simulation(type="Passive"), pair()
    for target, key in ((sim, "I_ind"), (net, "E.I_ind")):
        with pytest.raises(ValueError):
            target[key] = "x"
        with pytest.raises(ValueError):
            target[key] = "1e999"
        with pytest.raises(KeyError):
            target[key + "x"] = 1
        with pytest.raises(TypeError):
            target[key] = None
    net["E.I_ind"] = 250
    assert net["E.I_ind"] == 250


def test_an_empty_network_can_be_built_but_its_settings_are_checked():
    with pytest.raises(ValueError):
        rdsim.Network(dt=-0.1)
    net = rdsim.Network(dt=0.1, t_end=10)
    net["t_end"] = 20
    with pytest.raises(rdsim.NetworkFileError):
        net.run()


def test_saved_network_names_its_rate_file_relative_to_itself(tmp_path):
    home = tmp_path / "project"
    (home / "rates").mkdir(parents=True)
    (home / "rates" / "drive.csv").write_text("t_ms,rate_Hz\n0,5\n10,20\n")
    net = pair()
    net.add_input("drive", "E", "AMPA", K=20, g_nS=0.3, rate_csv=home / "rates" / "drive.csv")
    net.save(home / "net.json")
    saved = json.loads((home / "net.json").read_text())
    assert saved["inputs"]["drive"]["rate_csv"] == "rates/drive.csv"
    assert "rate_table" not in saved["inputs"]["drive"]
    expected = net.run().populations["E"].nu_Hz
    moved = tmp_path / "elsewhere"
    shutil.move(str(home), str(moved))
    again = rdsim.Network(moved / "net.json")
    assert np.array_equal(again.run().populations["E"].nu_Hz, expected)
    # saved again from its new place, the path stays relative
    again.save(moved / "copy.json")
    assert json.loads((moved / "copy.json").read_text())["inputs"]["drive"]["rate_csv"] == \
        "rates/drive.csv"
    # the text of rdsim-batch --save-network holds the table itself
    assert "rate_table" in json.loads(again.to_json())["inputs"]["drive"]
