#!/usr/bin/env python3
"""Speed of rdsim against Brian 2 on the same neurons: a Passive (leaky integrate-and-fire)
population under a constant current, and the sparse excitatory-inhibitory network of
examples/networks/ei_async.json, each run by rdsim's density model, by rdsim's direct
simulation and by Brian 2 (Debian's python3-brian), with the rates each finds. Not run by the
tests; the figures go into the validation report's cost tables.

    /usr/bin/python3 scripts/validation/brian_compare.py [--rdsim-batch PATH] [--threads N]
        [--neurons N] [--t-end MS]

rdsim is timed as a whole process (rdsim-batch); Brian 2 both as the run alone (after a first
run that compiles its code) and as a whole process. Brian 2 steps its neurons by Euler-Maruyama
and fires a neuron whose potential is above the threshold at the end of a step ("plain"); with
--bridge it also fires it with the Brownian-bridge probability of a crossing within the step,
as rdsim's direct simulation does.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def rdsim_params(batch, kind):
    """The start-up controls of a type, as rdsim-batch saves them (display units)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "p.json")
        subprocess.run([batch, "--type", kind, "--save-params", path, "--set", "t_end=0.1"],
                       check=True, capture_output=True)
        with open(path) as f:
            return json.load(f)["controls"]


def timed(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {p.stderr}")
    return time.perf_counter() - t0, p.stdout


def mean_column(path, prefix, from_ms):
    import csv
    with open(path) as f:
        rows = list(csv.reader(f))
    head = rows[0]
    cols = [i for i, h in enumerate(head) if h.startswith(prefix)]
    data = np.array([[float(r[i]) for i in [0] + cols] for r in rows[1:]])
    keep = data[:, 0] > from_ms
    return {head[c]: float(data[keep, k + 1].mean()) for k, c in enumerate(cols)}


def brian_lif(c, N, t_end_ms, dt_ms, bridge, whole_process_cmd=None):
    import brian2 as b2
    b2.prefs.codegen.target = "cython"
    b2.defaultclock.dt = dt_ms * b2.ms
    tau = c["tau_m"] * b2.ms
    VL = c["Vrest"] * b2.mV
    VT = (c["Vrest"] + 10 + c["ThrCorr"]) * b2.mV
    Vreset = c["Vreset"] * b2.mV
    sigma = c["sgm_V"] * b2.mV
    # pA on Square (1e-5 cm2) over C_membr (uF/cm2): V/s
    mu = c["I_ind"] * 1e-12 / (c["Square"] * 1e-5) / (c["C_membr"] * 1e-6) * b2.volt / b2.second
    eqs = "dv/dt = (VL - v)/tau + mu + sigma*sqrt(2/tau)*xi : volt\nv_start : volt"
    if bridge:
        s2 = 2 * sigma ** 2 / tau  # variance rate of the noise
        threshold = ("v > VT or (v_start < VT and rand() < "
                     "exp(-2*(VT - v_start)*(VT - v)/(s2*dt)))")
    else:
        threshold = "v > VT"
    G = b2.NeuronGroup(N, eqs, threshold=threshold, reset="v = Vreset", method="euler",
                       namespace=dict(tau=tau, VL=VL, VT=VT, Vreset=Vreset, sigma=sigma, mu=mu,
                                      s2=2 * sigma ** 2 / tau if bridge else 0))
    G.v = VL
    if bridge:
        G.run_regularly("v_start = v", when="before_groups")
    spikes = b2.SpikeMonitor(G, record=False)
    net = b2.Network(G, spikes)
    net.run(10 * b2.ms)  # compiles
    n0 = spikes.num_spikes
    t0 = time.perf_counter()
    net.run(t_end_ms * b2.ms)
    run_s = time.perf_counter() - t0
    rate = (spikes.num_spikes - n0) / (N * t_end_ms * 1e-3)
    return run_s, rate


def brian_network(net_doc, params_of, N_scale, t_end_ms, dt_ms, seed):
    """The network file's Passive populations, projections (fixed in-degree K) and Poisson
    inputs, with conductances per unit capacitance (1/s)."""
    import brian2 as b2
    b2.prefs.codegen.target = "cython"
    b2.seed(seed)
    rng = np.random.default_rng(seed)
    b2.defaultclock.dt = dt_ms * b2.ms
    receptors = {"AMPA": (5, 0), "GABA_A": (10, -80), "NMDA": (100, 0)}
    groups, objects = {}, []
    for name, p in net_doc["populations"].items():
        c = dict(params_of(p["type"]))
        c.update(p.get("controls", {}))
        n = max(1, round(p.get("N", 10000) * N_scale))
        syn_terms, syn_eqs = [], []
        targets = [(k, v) for k, v in list(net_doc.get("projections", {}).items()) +
                   list(net_doc.get("inputs", {}).items()) if v["post"] == name]
        for k, v in targets:
            tau_s, E = receptors[v["receptor"]]
            tau_s = v.get("tau_ms", tau_s)
            E = v.get("E_mV", E)
            var = "g_" + k.replace("->", "_").replace("-", "_")
            syn_eqs.append(f"d{var}/dt = -{var}/({tau_s}*ms) : Hz")
            syn_terms.append(f"{var}*(v - ({E})*mV)")
        mu = c["I_ind"] * 1e-12 / (c["Square"] * 1e-5) / (c["C_membr"] * 1e-6)
        eqs = (f"dv/dt = (VL - v)/tau + mu - ({' + '.join(syn_terms) or '0*volt*Hz'})"
               f" + sigma*sqrt(2/tau)*xi : volt\n" + "\n".join(syn_eqs))
        G = b2.NeuronGroup(n, eqs, threshold="v > VT", reset="v = Vreset",
                           refractory=c.get("t_ref", 0) * b2.ms, method="euler",
                           namespace=dict(tau=c["tau_m"] * b2.ms, VL=c["Vrest"] * b2.mV,
                                          VT=(c["Vrest"] + 10 + c.get("ThrCorr", 0)) * b2.mV,
                                          Vreset=c["Vreset"] * b2.mV,
                                          sigma=c["sgm_V"] * b2.mV,
                                          mu=mu * b2.volt / b2.second))
        G.v = c["Vrest"] * b2.mV
        # nS over Square and C_membr: the jump of g/C (1/s) per spike
        G.namespace["unit_g"] = 1e-9 / (c["Square"] * 1e-5) / (c["C_membr"] * 1e-6)
        groups[name] = (G, n)
        objects.append(G)
    for k, v in net_doc.get("projections", {}).items():
        pre, npre = groups[v["pre"]]
        post, npost = groups[v["post"]]
        var = "g_" + k.replace("->", "_").replace("-", "_")
        w = v["g_nS"] * post.namespace["unit_g"]
        S = b2.Synapses(pre, post, on_pre=f"{var}_post += {w}*Hz",
                        delay=v.get("delay_ms", 0.1) * b2.ms)
        K = int(v["K"])
        i = np.concatenate([rng.choice(npre, K, replace=False) for _ in range(npost)])
        j = np.repeat(np.arange(npost), K)
        S.connect(i=i, j=j)
        objects.append(S)
    for k, v in net_doc.get("inputs", {}).items():
        post, _ = groups[v["post"]]
        var = "g_" + k.replace("->", "_").replace("-", "_")
        w = v["g_nS"] * post.namespace["unit_g"]
        objects.append(b2.PoissonInput(post, var, N=int(v["K"]), rate=v["rate_Hz"] * b2.Hz,
                                       weight=f"{w}*Hz"))
    monitors = {name: b2.SpikeMonitor(G, record=False) for name, (G, _) in groups.items()}
    net = b2.Network(*objects, *monitors.values())
    net.run(10 * b2.ms)  # compiles
    before = {k: m.num_spikes for k, m in monitors.items()}
    t0 = time.perf_counter()
    net.run(t_end_ms * b2.ms)
    run_s = time.perf_counter() - t0
    rates = {k: (m.num_spikes - before[k]) / (groups[k][1] * t_end_ms * 1e-3)
             for k, m in monitors.items()}
    return run_s, rates


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rdsim-batch", default=os.path.join(ROOT, "build/release/app/rdsim-batch"))
    ap.add_argument("--threads", type=int, default=1, help="rdsim's threads (default 1)")
    ap.add_argument("--neurons", type=int, default=100000, help="LIF population's N")
    ap.add_argument("--t-end", type=float, default=500, help="ms")
    ap.add_argument("--bridge", action="store_true", help="Brian 2 with the bridge test too")
    ap.add_argument("--brian-only-run", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    batch = a.rdsim_batch
    cache = {}

    def params_of(kind):
        if kind not in cache:
            cache[kind] = rdsim_params(batch, kind)
        return cache[kind]

    c = params_of("Passive")
    dt = c["dt"]
    T = a.t_end
    threads = ["--threads", str(a.threads)]
    print(f"Passive population, N = {a.neurons}, {T:g} ms at dt = {dt:g} ms; rdsim on "
          f"{a.threads} thread(s), Brian 2 on one")
    with tempfile.TemporaryDirectory() as d:
        common = [batch, "--type", "Passive", "--set", f"t_end={T:g}", "--set", f"t_ind={T:g}"]
        dens_s, _ = timed(common + ["--out", os.path.join(d, "dens.csv")])
        dens_rate = mean_column(os.path.join(d, "dens.csv"), "nu_Hz", T / 2)["nu_Hz"]
        dir_s, _ = timed(common + ["--direct", str(a.neurons), "--out",
                                   os.path.join(d, "dir.csv")] + threads)
        dir_rate = mean_column(os.path.join(d, "dir.csv"), "nu_direct", T / 2)["nu_direct_Hz"]
    rows = [("rdsim density (whole process)", dens_s, dens_rate, None),
            ("rdsim direct (whole process)", dir_s, dir_rate, dir_s / (a.neurons * T / dt))]
    for bridge in ([False, True] if a.bridge else [False]):
        t0 = time.perf_counter()
        run_s, rate = brian_lif(c, a.neurons, T, dt, bridge)
        label = "Brian 2, " + ("bridge" if bridge else "plain")
        rows.append((label + " (run only)", run_s, rate, run_s / (a.neurons * T / dt)))
        rows.append((label + " (with set-up)", time.perf_counter() - t0, rate, None))
    print(f"{'':36s} {'s':>8s} {'rate Hz':>9s} {'ns/neuron-step':>15s}")
    for label, s, r, per in rows:
        print(f"{label:36s} {s:8.3f} {r:9.2f} {'' if per is None else f'{per * 1e9:15.1f}'}")
    print(f"density model vs Brian 2 plain run: {rows[2][1] / dens_s:.1f}x faster")

    spec_path = os.path.join(ROOT, "examples/networks/ei_async.json")
    with open(spec_path) as f:
        net_doc = json.load(f)
    M = sum(p.get("N", 10000) for p in net_doc["populations"].values())
    print(f"\nSparse network {os.path.relpath(spec_path, ROOT)}, {M} neurons, {T:g} ms")
    with tempfile.TemporaryDirectory() as d:
        net = [batch, "--network", spec_path, "--set", f"t_end={T:g}"]
        dens_s, _ = timed(net + ["--out", os.path.join(d, "n.csv")])
        dens = mean_column(os.path.join(d, "n.csv"), "nu_", T / 2)
        sp_s, _ = timed(net + ["--direct", str(M), "--direct-coupling", "sparse", "--out",
                               os.path.join(d, "s.csv")] + threads)
        sp = mean_column(os.path.join(d, "s.csv"), "nu_direct", T / 2)
    run_s, rates = brian_network(net_doc, params_of, 1.0, T, dt, 1)
    print(f"{'':36s} {'s':>8s}  rates Hz")
    print(f"{'rdsim density (whole process)':36s} {dens_s:8.3f}  " +
          ", ".join(f"{k}: {v:.2f}" for k, v in dens.items() if "direct" not in k and k.startswith("nu_")))
    print(f"{'rdsim sparse direct (whole process)':36s} {sp_s:8.3f}  " +
          ", ".join(f"{k}: {v:.2f}" for k, v in sp.items()))
    print(f"{'Brian 2 (run only)':36s} {run_s:8.3f}  " +
          ", ".join(f"{k}: {v:.2f}" for k, v in rates.items()))
    print(f"rdsim sparse direct vs Brian 2 run: {run_s / sp_s:.2f}x; its density run: "
          f"{sp_s / dens_s:.0f}x the density model")


if __name__ == "__main__":
    main()
