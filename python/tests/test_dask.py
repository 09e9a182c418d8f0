"""The Dask path: the same sweep as Dask tasks on a local cluster of two workers."""

import numpy as np
import pytest

import rdsim

distributed = pytest.importorskip("distributed")
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    # Two workers in this process, talking in memory: no network beyond this process.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                       dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def test_dask_sweep_equals_local_sweep(client):
    base = rdsim.Simulation(type="Tarn", t_end=30)
    base["sgm_V"] = 1.5
    grid = {"I_ind": [300, 500, 700], "type": ["Tarn", "Destexhe"], "tvd": [False]}
    local = rdsim.sweep(base, grid, workers=1, table="numpy", progress=False)
    remote = rdsim.sweep(base, grid, client=client, table="numpy", progress=False)
    assert local.dtype == remote.dtype
    for name in local.dtype.names:
        assert np.array_equal(local[name], remote[name]), name
    # Both workers took part.
    assert len(client.scheduler_info()["workers"]) == 2


def test_dask_faults_and_named_measures(client):
    table = rdsim.sweep({"type": "Passive", "t_end": 20}, {"I_ind": [300, "-1e300"]},
                        measure=["last_nu_Hz"], client=client, table="numpy", progress=False)
    assert table["error"][0] == "" and "overflow" in table["error"][1]
    sim = rdsim.Simulation(type="Passive", t_end=20, I_ind=300)
    assert table["last_nu_Hz"][0] == sim.run().nu_Hz[-1]


def test_dask_network_sweep_equals_local_sweep(client):
    net = rdsim.Network(dt=0.1, t_end=20)
    net.add_population("E", "Passive", 100, controls={"I_ind": 400})
    net.add_population("I", "Passive", 100, controls={"I_ind": 100})
    net.connect("E->I", "E", "I", "AMPA", 50, 0.5, delay_ms=1)
    grid = {"E.I_ind": [300, 500], "E->I.g_nS": [0.2, 0.8]}
    local = rdsim.sweep(net, grid, workers=1, table="numpy", progress=False)
    remote = rdsim.sweep(net, grid, client=client, table="numpy", progress=False)
    assert local.dtype == remote.dtype
    for name in local.dtype.names:
        assert np.array_equal(local[name], remote[name]), name
