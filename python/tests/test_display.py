"""What a notebook shows: HTML with the parameter table and a small rate plot, and the plots."""

import matplotlib

matplotlib.use("Agg")

import rdsim  # noqa: E402


def test_html_of_a_simulation_a_network_and_results():
    sim = rdsim.Simulation(type="Passive", I_ind=350, t_end=20)
    page = sim._repr_html_()
    assert "<table>" in page and "I_ind" in page and "pA" in page and "> 0" in page.replace("&gt;", ">")
    r = sim.run(direct=20)
    page = r._repr_html_()
    assert "data:image/png;base64," in page and "350" in page and "Passive" in page
    net = rdsim.Network(dt=0.1, t_end=10)
    net.add_population("E", "Passive", N=10)
    net.add_input("bg", "E", "AMPA", K=5, g_nS=0.1, rate_Hz=3)
    page = net._repr_html_()
    assert "bg" in page and "rate_Hz=3" in page
    assert "data:image/png;base64," in net.run()._repr_html_()


def test_plots_return_their_axes():
    r = rdsim.Simulation(type="Passive", t_end=20).run(direct=20)
    ax = r.plot()
    assert ax.get_xlabel() == "t, ms" and len(ax.lines) == 2
    net = rdsim.Network(dt=0.1, t_end=10)
    net.add_population("E", "Passive", N=10)
    net.add_population("I", "Passive", N=10)
    assert len(net.run().plot().lines) == 2
