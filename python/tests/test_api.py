"""The Simulation API: controls and their refusals, options, types, copies, errors with their
partial results, Ctrl-C and the released interpreter lock."""

import os
import pickle
import signal
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import rdsim


def test_start_up_and_type_presets():
    sim = rdsim.Simulation()
    assert sim.type == "Tarn" and sim.n_steps == 1000
    assert sim.options() == {"fix_threshold": False, "without_f": False, "without_a": False,
                             "tvd": True}
    assert sim["t_end"] == 100 and sim.text("t_end") == "100"
    sim.type = "Passive"
    assert sim.type == "Passive"
    assert sim.enabled("Vreset") and not sim.enabled("gK")
    assert sorted(sim.parameters()) == sorted(rdsim.CONTROLS)


@pytest.mark.parametrize("name,value,text,param", [
    ("I_ind", 800, "800", 800.0),
    ("I_ind", 812.7, "813", 813.0),            # at the field's decimals, as it shows (warned)
    ("t_end", 20000, "20000", 20000.0),
    ("sgm_V", np.float64(1.5), "1.5", 1.5),
    ("Nts", 600, "600", 500.0),               # capped at 500, the text stays
    ("gKA", " 0.5 ", " 0.5 ", 0.5),
    ("t_ref", 5, "5", 5.0),                   # a refractory period for any type
])
def test_controls_take_texts_as_typed(name, value, text, param):
    sim = rdsim.Simulation()
    sim[name] = value
    assert sim.text(name) == text
    assert sim[name] == pytest.approx(param, rel=1e-15)


def test_rounding_to_the_fields_decimals_is_warned(tmp_path):
    sim = rdsim.Simulation()
    with pytest.warns(rdsim.RoundingWarning, match="^gKA keeps 2 decimals: 4.367 → 4.37$"):
        sim["gKA"] = 4.367
    assert sim.text("gKA") == "4.37" and sim["gKA"] == 4.37
    # a value the field keeps says nothing
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sim["gKA"] = 4.37
        sim["t_end"] = 150
    # nor when the field is written again by a run
    (tmp_path / "p.json").write_text('{"format_version": 1, "type": "Tarn", '
                                     '"controls": {"gKA": 4.367, "t_end": 20.4}}')
    with pytest.warns(rdsim.RoundingWarning) as said:
        sim.load(tmp_path / "p.json")
    assert sorted(str(w.message) for w in said) == ["gKA keeps 2 decimals: 4.367 → 4.37",
                                                   "t_end keeps 0 decimals: 20.4 → 20"]
    assert sim.n_steps == 200
    net = rdsim.Network(dt=0.1, t_end=2)
    net.add_population("E", type="Passive", controls={"I_ind": 300.6})
    with pytest.warns(rdsim.RoundingWarning, match="population E: I_ind keeps 0 decimals: 300.6 → 301"):
        net.run()
    # a pickled simulator replays its history without saying it all again
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        again = pickle.loads(pickle.dumps(sim))
    assert again.text("gKA") == "4.37"


def test_a_delay_off_the_step_grid_is_warned_at_every_run():
    net = rdsim.Network(dt=0.1, t_end=3)
    net.add_population("E", type="Passive", controls={"I_ind": 200})
    net.connect("EE", "E", "E", "AMPA", K=50, g_nS=2, delay_ms=1.03)
    note = "projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 → 1 ms"
    for _ in range(2):  # each run takes it so, each run says so
        with pytest.warns(rdsim.RoundingWarning) as said:
            typed = net.run()
        assert [str(w.message) for w in said if w.category is rdsim.RoundingWarning] == [note]
    assert net["EE.delay_ms"] == 1.03  # the network keeps what was written
    # the run is the run of the delay on the grid
    on_grid = rdsim.Network(dt=0.1, t_end=3)
    on_grid.add_population("E", type="Passive", controls={"I_ind": 200})
    on_grid.connect("EE", "E", "E", "AMPA", K=50, g_nS=2, delay_ms=1)
    on_grid["continue_runs"] = False
    net["continue_runs"] = False
    with warnings.catch_warnings():
        warnings.simplefilter("error", rdsim.RoundingWarning)
        grid = on_grid.run()
    with pytest.warns(rdsim.RoundingWarning):
        typed = net.run()
    assert np.array_equal(typed["E"].nu_Hz, grid["E"].nu_Hz)
    # the grid is the dt of the run: changed after the delay was written, the warning follows it
    net["dt"] = 0.01
    with warnings.catch_warnings():
        warnings.simplefilter("error", rdsim.RoundingWarning)
        net.run()
    net["dt"] = 0.2
    with pytest.warns(rdsim.RoundingWarning,
                      match="^projection EE: delay keeps whole steps of dt \\(0.2 ms\\): 1.03 → 1 ms$"):
        net.run()


def test_t_end_sets_the_number_of_steps_with_its_cap():
    sim = rdsim.Simulation()
    sim["t_end"] = 50
    assert sim.n_steps == 500
    sim["t_end"] = 20000
    assert sim.n_steps == 100000


@pytest.mark.parametrize("value", ["abc", "", "1,5", "0x10", "inf", float("nan"),
                                   float("inf")])
def test_refused_values_change_nothing(value):
    sim = rdsim.Simulation()
    before = sim.parameters(), sim.text("I_ind")
    with pytest.raises(ValueError, match="I_ind"):
        sim["I_ind"] = value
    assert (sim.parameters(), sim.text("I_ind")) == before


@pytest.mark.parametrize("name,value,message", [
    ("C_membr", 0, "C_membr must be > 0"),
    ("sgm_V", -1, "sgm_V must be >= 0"),
    ("t_ref", -0.5, "t_ref must be >= 0"),
    ("dt", "0", "dt must be > 0"),
    ("gK", -0.5, "gK must be >= 0"),
    ("Nts", -2, "Nts must be > 0"),
    ("Nts", 0, "Nts must be > 0"),
    ("t_end", 0, "t_end must be > 0"),
    ("t_end", 0.44, "t_end keeps 0 decimals: 0.44 → 0, and t_end must be > 0"),
    ("t_end", "1e999", "t_end"),
])
def test_values_outside_the_domain_are_refused(name, value, message):
    sim = rdsim.Simulation()
    before = sim.parameters(), sim.text(name)
    with pytest.raises(ValueError, match=message):
        sim[name] = value
    assert (sim.parameters(), sim.text(name)) == before and sim.error(name) == ""


def test_parameter_files(tmp_path):
    sim = rdsim.Simulation(type="Chow", I_ind=650, without_a=True)
    sim["sgm_V"] = 1.7
    path = tmp_path / "p.json"
    sim.save(path)
    other = rdsim.Simulation(params=str(path))
    assert other.type == "Chow" and other.options()["without_a"]
    assert other.parameters() == sim.parameters()
    assert other.to_json() == sim.to_json() == path.read_text()
    # A loaded simulation pickles with the file's content, not its name.
    again = pickle.loads(pickle.dumps(other))
    path.unlink()
    assert np.array_equal(again.run().nu_Hz, other.run().nu_Hz)


@pytest.mark.parametrize("content,key", [
    ('{"format_version": 1, "controls": {"C_membr": 0}}', "C_membr"),
    ('{"format_version": 1, "controls": {"I_indd": 3}}', "I_indd"),
    ("{", ""),
])
def test_refused_parameter_file_changes_nothing(content, key, tmp_path):
    sim = rdsim.Simulation(I_ind=700)
    before = sim.to_json()
    (tmp_path / "bad.json").write_text(content)
    with pytest.raises(rdsim.ParamFileError) as info:
        sim.load(tmp_path / "bad.json")
    assert isinstance(info.value, ValueError) and "bad.json" in str(info.value)
    assert key in info.value.key and sim.to_json() == before
    with pytest.raises(rdsim.ParamFileError, match="cannot be opened"):
        sim.load(tmp_path / "missing.json")


def test_unknown_names():
    sim = rdsim.Simulation()
    with pytest.raises(KeyError, match="unknown control"):
        sim["I_in"] = 3
    with pytest.raises(KeyError):
        sim["nope"]
    with pytest.raises(ValueError, match="unknown neuron type"):
        sim.type = "Hodgkin"
    with pytest.raises(TypeError):
        sim["I_ind"] = [1]
    with pytest.raises(TypeError):
        rdsim.Simulation(bogus=True)


def test_double_click():
    sim = rdsim.Simulation(type="Passive")
    sim["Vrest"] = -70
    sim.double_click("Vreset")
    assert sim["Vreset"] == pytest.approx(-70)
    sim.double_click("Nts")
    assert sim["Nts"] == 1


def test_copy_and_pickle_give_the_same_runs():
    sim = rdsim.Simulation(type="Chow", I_ind=700, without_a=True)
    first = sim.run()  # Chow's run derives tau_m: the state after a run differs from before
    copy = sim.copy()
    again = pickle.loads(pickle.dumps(sim))
    a, b, c = sim.run(), copy.run(), again.run()
    assert np.array_equal(a.nu_Hz, b.nu_Hz) and np.array_equal(a.nu_Hz, c.nu_Hz)
    assert copy.parameters() == sim.parameters()
    copy["I_ind"] = 100
    assert sim["I_ind"] == 700
    assert first.steps == a.steps


def test_result_shapes_and_pandas():
    res = rdsim.Simulation(t_end=30).run(runs=2)
    assert res.steps == 600 and list(res.run_starts) == [0, 300]
    assert res.t_ms[res.last_run()][0] == pytest.approx(0.1)
    assert res.profiles["i"].dtype.kind == "i"
    assert len(res.profiles["ro"]) == 101
    pd = pytest.importorskip("pandas")
    df = res.to_pandas()
    assert list(df.columns) == ["t_ms", "nu_Hz", "V_Nts_mV", "nu_fired_Hz"] and len(df) == 600
    assert len(res.profiles_to_pandas()) == 101


def test_fault_carries_the_partial_result_and_the_next_run_starts_afresh():
    sim = rdsim.Simulation(type="Passive", I_ind="-1e300")
    with pytest.raises(rdsim.FloatingPointFault, match="Floating point overflow") as info:
        sim.run()
    res = info.value.result
    assert isinstance(info.value, rdsim.ModelError)
    assert 0 < res.steps < 1000 and res.error == str(info.value)
    sim["I_ind"] = 400
    assert sim.run().steps == 1000
    assert pickle.loads(pickle.dumps(info.value)).result.steps == res.steps


def test_run_outside_the_model_range_is_refused():
    sim = rdsim.Simulation(dt=2)  # wider than a phase-space cell (ts_end/Nts = 1 ms)
    with pytest.raises(rdsim.RunRefused, match="dt") as info:
        sim.run()
    assert isinstance(info.value, rdsim.ModelError) and info.value.result.steps == 0
    sim["Nts"] = 20
    assert sim.run().steps == 50


def test_missing_data_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    empty = tmp_path / "empty"
    empty.mkdir()
    sim = rdsim.Simulation(data_dir=str(empty))
    with pytest.raises(rdsim.DataFileError) as info:
        sim.run()
    assert info.value.file.endswith(".dat") and os.path.basename(info.value.file) in str(info.value)
    assert info.value.result is not None and info.value.result.steps == 0


def test_malformed_data_file_in_working_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "erfic.dat").write_text("0 0\n0.1 zz\n")
    with pytest.raises(rdsim.DataFileError) as info:
        rdsim.Simulation().run()
    assert info.value.line == 2 and "zz" in str(info.value)


def test_ctrl_c_ends_the_run_with_its_partial_result():
    sim = rdsim.Simulation(t_end=20000, Nts=500)  # 100000 steps of 500 cells: seconds
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as info:
            sim.run()
    finally:
        timer.cancel()
    res = info.value.result
    assert 0 < res.steps < 100000 and res.stopped
    assert len(res.run_starts) == 1  # the second press of "Run" was not made
    assert np.all(np.diff(res.t_ms) > 0)
    sim["t_end"] = 10
    assert sim.run().steps == 100


def test_a_run_releases_the_interpreter_lock():
    sim = rdsim.Simulation(t_end=2000)  # 20000 steps, about a second
    thread = threading.Thread(target=sim.run)
    ticks = 0
    thread.start()
    while thread.is_alive():
        ticks += 1  # only possible while the run does not hold the lock
        time.sleep(0.001)
    thread.join()
    assert ticks >= 5


def test_runs_in_threads_agree_with_runs_alone():
    sims = [rdsim.Simulation(type=t) for t in ("Tarn", "Chow")]
    alone = [s.copy().run().nu_Hz for s in sims]
    out = [None, None]

    def work(k):
        out[k] = sims[k].run().nu_Hz

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, out):
        assert np.array_equal(a, b)


def test_help_and_docstrings():
    for name in rdsim.__all__:
        obj = getattr(rdsim, name)
        if callable(obj):
            assert obj.__doc__, name
    for name in ("run", "options", "copy", "__setitem__", "__getitem__"):
        assert getattr(rdsim.Simulation, name).__doc__, name
    assert "Simulation" in rdsim.__doc__


def test_a_loaded_file_is_a_complete_parameter_set():
    short = '{"format_version":1,"type":"Chow","controls":{"I_ind":300}}'
    used = rdsim.Simulation()
    used.type = "Calmar"  # a preset that leaves values no control shows
    used["t_end"] = 12
    used.run()
    used["dt"] = 5
    used["t_end"] = 250
    used.options(without_f=True)
    used.loads(short)
    fresh = rdsim.Simulation()
    fresh.loads(short)
    assert used.text("dt") == "0.1000" and used.text("t_end") == "100"
    assert not used.options()["without_f"]
    assert used.to_json() == fresh.to_json()
    assert np.array_equal(used.run().nu_Hz, fresh.run().nu_Hz)


def test_finite_population_of_a_single_run():
    sim = rdsim.Simulation("Passive")
    sim["I_ind"] = 400
    sim["t_end"] = 50
    infinite = sim.run().nu_Hz
    sim["finite_size"] = 300
    a = sim.run(seed=4).nu_Hz
    assert np.array_equal(a, sim.run(seed=4).nu_Hz)
    assert not np.array_equal(a, sim.run(seed=5).nu_Hz)
    assert not np.array_equal(a, infinite)
    assert np.all(a >= 0)


def test_initial_state_spreads_the_neurons_and_is_saved(tmp_path):
    sim = rdsim.Simulation("Passive", t_end=5, initial_state=("uniform", -75, -60))
    assert sim.initial_state == "uniform:-75:-60"
    rest = rdsim.Simulation("Passive", t_end=5)
    assert rest.initial_state == "rest"
    a = sim.run(direct=2000, seed=4)
    b = rest.run(direct=2000, seed=4)
    assert not np.array_equal(a.nu_Hz, b.nu_Hz)
    sim.save(tmp_path / "spread.json")
    again = rdsim.Simulation(params=str(tmp_path / "spread.json"))
    assert again.initial_state == "uniform:-75:-60"
    assert np.array_equal(again.run(direct=2000, seed=4).nu_direct_Hz, a.nu_direct_Hz)
    sim.initial_state = "normal:-70:1.5"
    assert sim.initial_state == "normal:-70:1.5"
    with pytest.raises(ValueError, match="is above"):
        sim.initial_state = "uniform:-60:-75"
    with pytest.raises(ValueError, match="not an initial state"):
        sim.initial_state = "spread"
    assert sim.initial_state == "normal:-70:1.5"
    sim.initial_state = "rest"
    assert np.array_equal(sim.run().nu_Hz, rest.run().nu_Hz)
