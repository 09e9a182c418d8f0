"""Values and files the package refuses rather than misread: parameter files read as
rdsim-batch reads them, options that take booleans only, counts outside their range."""

import decimal
import os
import subprocess

import numpy as np
import pytest

import rdsim


def _fifo(tmp_path):
    path = tmp_path / "fifo.json"
    os.mkfifo(path)
    return str(path)


def _huge(tmp_path):
    path = tmp_path / "huge.json"
    path.write_text('{"format_version": 1, "type": "Tarn"}' + " " * (1 << 20))
    return str(path)


def _folder(tmp_path):
    return str(tmp_path)


@pytest.mark.parametrize("make,message", [
    (lambda tmp: "/dev/zero", "is not a regular file"),
    (_fifo, "is not a regular file"),  # no writer: refused at once, not waited on
    (_folder, "is not a regular file"),
    (_huge, "is too large for a parameter file"),
])
def test_parameter_files_are_read_as_rdsim_batch_reads_them(make, message, tmp_path, batch_exe):
    path = make(tmp_path)
    sim = rdsim.Simulation(I_ind=321)
    before = sim.to_json()
    with pytest.raises(rdsim.ParamFileError, match=message):
        sim.load(path)
    assert sim.to_json() == before
    p = subprocess.run([batch_exe, "--params", path], capture_output=True, text=True,
                       timeout=60)
    assert p.returncode == 2 and message in p.stderr


def test_a_nul_byte_is_refused(tmp_path):
    text = '{"format_version": 1, "type": "Chow"}\0garbage'
    sim = rdsim.Simulation()
    with pytest.raises(rdsim.ParamFileError, match="NUL byte"):
        sim.loads(text)
    (tmp_path / "nul.json").write_bytes(text.encode())
    with pytest.raises(rdsim.ParamFileError, match="NUL byte"):
        sim.load(tmp_path / "nul.json")
    assert sim.type == "Tarn"


@pytest.mark.parametrize("value", ["False", "True", 1, 0, 1.0, "yes", np.array([True])])
def test_options_take_booleans_only(value):
    sim = rdsim.Simulation(tvd=False)
    with pytest.raises(TypeError, match="tvd takes True or False"):
        sim.options(tvd=value)
    with pytest.raises(TypeError, match="takes True or False"):
        rdsim.Simulation(without_f=value)
    assert sim.options()["tvd"] is False


def test_numpy_booleans_are_options():
    sim = rdsim.Simulation(tvd=np.bool_(False))
    assert sim.options(fix_threshold=np.True_)["fix_threshold"] is True
    assert sim.options()["tvd"] is False


def test_a_sweep_over_texts_for_an_option_is_refused_before_it_runs():
    with pytest.raises(ValueError, match="grid 'tvd', value 'False'"):
        rdsim.sweep({"t_end": 5}, {"tvd": ["False", "True"]}, workers=1, progress=False)


@pytest.mark.parametrize("kwargs,message", [
    ({"runs": 2 ** 31}, "runs must be a whole number from 1 to 2147483647"),
    ({"runs": 0}, "runs must be a whole number from 1"),
    ({"runs": True}, "runs must be"),
    ({"runs": 1.0}, "runs must be"),
    ({"threads": 2 ** 31}, "threads must be a whole number from 0 to 2147483647"),
    ({"threads": -1}, "threads must be"),
    ({"direct": 1000001}, "direct must be a whole number from 0 to 1000000"),
    ({"direct": 2 ** 40}, "direct must be"),
    ({"seed": 2 ** 64}, "seed must be a whole number from 0 to 18446744073709551615"),
    ({"seed": -1}, "seed must be"),
])
def test_counts_outside_their_range(kwargs, message):
    sim = rdsim.Simulation(t_end=1)
    with pytest.raises(ValueError, match=message):
        sim.run(**kwargs)


@pytest.mark.parametrize("value,text", [
    (np.array(250.0), "250"),
    (np.array(7), "7"),
    (np.float32(2.5), "2.5"),
    (decimal.Decimal("12.5"), "12.5"),
    (decimal.Decimal("1E+2"), "100"),
])
def test_numbers_of_other_kinds_are_numbers(value, text):
    sim = rdsim.Simulation()
    sim["Vrest"] = value  # a field with two decimals: each value is taken as it is
    assert sim["Vrest"] == float(text)


def test_zero_dimensional_counts_are_counts():
    sim = rdsim.Simulation(t_end=1)
    assert sim.run(np.array(2)).run_starts.size == 2


def test_fifos_are_refused_at_once_not_waited_on(tmp_path, batch_exe):
    """A FIFO without a writer as a network file, as a rate table or as a sweep file: refused
    before anything opens it for reading (which would wait for a writer forever)."""
    from rdsim import cli

    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(rdsim.NetworkFileError, match="is not a regular file"):
        rdsim.Network(fifo)
    net = rdsim.Network(dt=0.1, t_end=5)
    net.add_population("E", type="Passive")
    with pytest.raises(rdsim.NetworkFileError, match="fifo: is not a regular file"):
        net.add_input("bg", post="E", receptor="AMPA", K=10, g_nS=0.1, rate_csv=str(fifo))
    assert cli.main([str(fifo), "-o", str(tmp_path / "t.csv")]) == 2
    p = subprocess.run([batch_exe, "--network", str(fifo)], capture_output=True, text=True,
                       timeout=60)
    assert p.returncode == 2 and "is not a regular file" in p.stderr


def _pair():
    net = rdsim.Network(dt=0.1, t_end=2)
    net.add_population("E", type="Passive", N=100)
    net.add_population("I", type="Passive", N=100)
    return net


@pytest.mark.parametrize("value,error,says", [
    (float("nan"), ValueError, "K must be a finite number, not nan"),
    (float("inf"), ValueError, "K must be a finite number, not inf"),
    (np.float64("-inf"), ValueError, "K must be a finite number, not -inf"),
    (10 ** 400, ValueError, "K must be a finite number, not 1000000000"),
    (decimal.Decimal("NaN"), ValueError, "K must be a finite number"),
    (True, TypeError, "K takes a number, not bool"),
])
def test_network_numbers_are_checked_before_they_enter_the_file(value, error, says):
    """A value JSON cannot hold is refused naming its key, and the network stays usable."""
    net = _pair()
    before = net.to_json()
    with pytest.raises(error, match=says):
        net.connect("E->I", pre="E", post="I", receptor="AMPA", K=value, g_nS=0.5)
    assert net.to_json() == before
    net.check()


def test_a_network_takes_decimals_and_numpy_numbers():
    net = _pair()
    net.connect("E->I", pre="E", post="I", receptor="AMPA", K=decimal.Decimal("10"),
                g_nS=np.float32(0.5), delay_ms=decimal.Decimal("1.5"))
    net.add_input("bg", post="E", receptor="AMPA", K=np.int64(20), g_nS=decimal.Decimal("0.25"),
                  rate_table=[(0, decimal.Decimal("5")), (np.float64(10), 6)])
    net["E.I_ind"] = decimal.Decimal("12.5")
    net.check()
    assert net["E->I.K"] == 10 and net["E->I.delay_ms"] == 1.5 and net["E.I_ind"] == 12.5


def test_keys_and_numbers_beyond_range_say_what_is_wrong():
    net = _pair()
    with pytest.raises(TypeError, match="a network's key is a text such as \"E.I_ind\", not 5"):
        net[5] = 1
    with pytest.raises(ValueError, match="E.I_ind: 1000000000.*is larger than any number"):
        net["E.I_ind"] = 10 ** 400
    sim = rdsim.Simulation()
    with pytest.raises(ValueError, match="I_ind: 1000000000.*is larger than any number"):
        sim["I_ind"] = 10 ** 400
    with pytest.raises(ValueError, match="is larger than any number"):
        sim["I_ind"] = decimal.Decimal("1e400")
    # more threads than the machine may use: at most 64 are used, the numbers the same
    assert (net.run(threads=2 ** 31)["E"].nu_Hz == net.run()["E"].nu_Hz).all()
    with pytest.raises(ValueError, match="direct must be a number of neurons up to 1000000"):
        net.run(direct=2 ** 40)
