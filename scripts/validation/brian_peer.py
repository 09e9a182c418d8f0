#!/usr/bin/python3
"""The reference networks in Brian 2 beside rdsim: builds each network of examples/networks in
Brian 2 from the same network file (so the two cannot drift), runs rdsim-batch's sparse direct
simulation and density model and Brian 2 over several seeds, and writes the report section
(docs/validation-peer.md) with its figure and numbers.

    /usr/bin/python3 scripts/validation/brian_peer.py [--seeds 3] [--t-end MS] [--quick]

Needs Debian's python3-brian (run with the system Python that has it) and a release build
(build/release/app/rdsim-batch). Not run by the test suite.

What is read from a network file: populations of type Passive (leaky integrate-and-fire with
the density model's fixed threshold Vrest + 10 mV + ThrCorr, reset Vreset, refractory t_ref,
C = C_membr * Square, gL = C / tau_m, the stimulus I_ind held from t = 0 to t_ind, the voltage
noise sgm_V as the direct simulation has it, the initial state), projections (receptor,
in-degree K or probability p, autapses, g_nS, tau_ms, E_mV, delay_ms; NMDA is refused) and
constant-rate inputs (K Poisson trains of rate_Hz each, every spike adding g_nS).

Where the two differ by design, the script makes them agree and says so:
- delay: rdsim delivers a spike of step k at the start of step k + D, D = max(1,
  round(delay/dt)); Brian 2 applies a spike with delay d at the end of step k + d/dt, so that it
  acts one step later; Brian is given the delay (D - 1) dt.
- membrane: rdsim steps each neuron's potential exactly over the step with its conductances
  frozen; Brian 2 integrates with exponential Euler (the same step) without noise, with the
  Euler-Maruyama scheme when sgm_V > 0.
"""

import argparse
import csv
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BATCH = os.environ.get("RDSIM_BATCH", os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
EXAMPLES = os.path.join(ROOT, "examples", "networks")
IMG = os.path.join(ROOT, "docs", "img", "validation", "peer")
REPORT = os.path.join(ROOT, "docs", "validation-peer.md")

CASES = [
    ("coba", "COBA (Vogels and Abbott 2005; Brette et al. 2007), with external drive"),
    ("brunel_ai", "Brunel-type network, asynchronous irregular (Brunel 2000, g = 5, eta = 2)"),
    ("brunel_sync", "Brunel-type network, synchronous irregular fast (Brunel 2000, g = 6, eta = 4)"),
]

FIXED_THRESHOLD_MV = 10.0  # above Vrest, as the density model's "FixThreshold" and Passive have it


def population_params(pop):
    c = dict(pop.get("controls", {}))
    if pop["type"] != "Passive":
        raise SystemExit(f"only Passive populations are built in Brian 2, not {pop['type']}")
    # the Passive preset and the start-up defaults for what the file leaves out
    d = {"Vrest": -65.7, "Vreset": -75.1, "tau_m": 14.4, "C_membr": 0.7, "Square": 52.7,
         "t_ref": 0.0, "sgm_V": 2.0, "ThrCorr": 0.0, "I_ind": 500.0, "t_ind": 500.0}
    d.update(c)
    return d


def load(name):
    with open(os.path.join(EXAMPLES, name + ".json")) as f:
        return json.load(f)


# ---- rdsim ----

def run_rdsim(path, seed, connectivity, t_end, workdir, hazard=None):
    """rdsim-batch's density model and sparse direct simulation of the file: (t_ms, rates,
    raster) with rates[pop] = (density, direct) and raster[pop] = {neuron: spike times}."""
    out = os.path.join(workdir, "r.csv")
    raster = os.path.join(workdir, "s.csv")
    net = json.load(open(path))
    M = sum(p["N"] for p in net["populations"].values())
    args = [BATCH, "--network", path, "--direct", str(M), "--direct-coupling", "sparse",
            "--seed", str(seed), "--set", f"t_end={t_end}", "--out", out, "--raster", raster]
    for name, p in net["projections"].items():
        if connectivity == "in-degree" and p.get("connectivity") == "probability":
            n_pre = net["populations"][p["pre"]]["N"]
            self_excl = p["pre"] == p["post"] and not p.get("autapses", True)
            args += ["--set", f"{name}.K={round(p['p'] * (n_pre - (1 if self_excl else 0)))}"]
    if hazard:
        for pop in net["populations"]:
            args += ["--set", f"{pop}.hazard={hazard}"]
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr)
    cols = {}
    with open(out) as f:
        rows = list(csv.reader(f))
    head = rows[0]
    data = np.array(rows[1:], dtype=float)
    for i, h in enumerate(head):
        cols[h] = data[:, i]
    spikes = {p: {} for p in net["populations"]}
    with open(raster) as f:
        rd = csv.reader(f)
        next(rd)
        for t, pop, j in rd:
            spikes[pop].setdefault(int(j), []).append(float(t))
    rates = {p: (cols[f"nu_{p}_Hz"], cols[f"nu_direct_{p}_Hz"]) for p in net["populations"]}
    return cols["t_ms"], rates, spikes


# ---- Brian 2 ----

def run_brian(net, seed, connectivity, t_end):
    import brian2 as b2
    b2.start_scope()
    b2.prefs.codegen.target = "cython"
    b2.defaultclock.dt = net["dt"] * b2.ms
    b2.seed(seed)
    rng = np.random.default_rng(seed)
    dt = net["dt"]
    pops, monitors = {}, {}
    syn_terms = {p: [] for p in net["populations"]}
    syn_vars = {p: [] for p in net["populations"]}
    for name, p in net["projections"].items():
        syn_terms[p["post"]].append((f"g_{_id(name)}", p.get("E_mV", 0.0), p.get("tau_ms", 5.0)))
    for name, i in net.get("inputs", {}).items():
        syn_terms[i["post"]].append((f"g_{_id(name)}", i.get("E_mV", 0.0), i.get("tau_ms", 5.0)))
    for pname, pop in net["populations"].items():
        c = population_params(pop)
        C = c["C_membr"] * c["Square"] * 10.0  # pF: uF/cm2 * 1e-5 cm2
        gL = C / c["tau_m"]  # nS
        I = c["I_ind"] if c["t_ind"] >= t_end else None
        if I is None and c["I_ind"] != 0:
            raise SystemExit("a stimulus that ends within the run is not built here")
        terms = " + ".join(f"{g}*({E}*mV - v)" for g, E, _ in syn_terms[pname]) or "0*nS*mV"
        sigma = c["sgm_V"]
        noise = f" + {sigma}*mV*sqrt(2/({c['tau_m']}*ms))*xi" if sigma > 0 else ""
        eqs = (f"dv/dt = ({gL}*nS*({c['Vrest']}*mV - v) + {terms} + {c['I_ind'] if I else 0}*pA)"
               f"/({C}*pF){noise} : volt (unless refractory)\n")
        for g, _, tau in syn_terms[pname]:
            eqs += f"d{g}/dt = -{g}/({tau}*ms) : siemens\n"
        theta = c["Vrest"] + FIXED_THRESHOLD_MV + c["ThrCorr"]
        G = b2.NeuronGroup(pop["N"], eqs, threshold=f"v > {theta}*mV", reset=f"v = {c['Vreset']}*mV",
                           refractory=c["t_ref"] * b2.ms,
                           method="euler" if sigma > 0 else "exponential_euler")
        init = pop.get("initial_state", {"state": "rest"})
        if init["state"] == "uniform":
            G.v = (init["low_mV"] + (init["high_mV"] - init["low_mV"]) * rng.random(pop["N"])) * b2.mV
        elif init["state"] == "normal":
            G.v = (init["mean_mV"] + init["sd_mV"] * rng.standard_normal(pop["N"])) * b2.mV
        else:
            G.v = c["Vrest"] * b2.mV
        pops[pname] = G
        monitors[pname] = b2.SpikeMonitor(G)
    objs = list(pops.values()) + list(monitors.values())
    for name, p in net["projections"].items():
        if p["receptor"] == "NMDA":
            raise SystemExit("NMDA synapses are not built here")
        pre, post = pops[p["pre"]], pops[p["post"]]
        g = f"g_{_id(name)}"
        S = b2.Synapses(pre, post, on_pre=f"{g}_post += {p['g_nS']}*nS")
        self_excl = p["pre"] == p["post"] and not p.get("autapses", True)
        n_pre, n_post = len(pre), len(post)
        if p.get("connectivity") == "probability" and connectivity == "probability":
            if self_excl:
                S.connect(condition="i != j", p=p["p"])
            else:
                S.connect(p=p["p"])
        else:
            K = p["K"] if "K" in p else round(p["p"] * (n_pre - (1 if self_excl else 0)))
            ii, jj = [], []
            for j in range(n_post):
                cand = np.arange(n_pre)
                if self_excl:
                    cand = cand[cand != j]
                ii.append(rng.choice(cand, size=int(K), replace=False))
                jj.append(np.full(int(K), j))
            S.connect(i=np.concatenate(ii), j=np.concatenate(jj))
        D = max(1, round(p.get("delay_ms", 0.0) / dt))
        S.delay = (D - 1) * dt * b2.ms  # Brian applies it one step later than rdsim does
        objs.append(S)
    for name, i in net.get("inputs", {}).items():
        if "rate_Hz" not in i:
            raise SystemExit("only constant-rate inputs are built here")
        objs.append(b2.PoissonInput(pops[i["post"]], f"g_{_id(name)}", int(i["K"]),
                                    i["rate_Hz"] * b2.Hz, weight=i["g_nS"] * b2.nS))
    b2net = b2.Network(objs)
    t0 = time.time()
    b2net.run(t_end * b2.ms)
    wall = time.time() - t0
    spikes = {}
    for pname, m in monitors.items():
        trains = m.spike_trains()
        spikes[pname] = {int(k): list(np.asarray(v / b2.ms)) for k, v in trains.items() if len(v)}
    return spikes, wall


def _id(name):
    return "".join(ch if ch.isalnum() else "_" for ch in name)


# ---- Measures ----

def rate_of(spikes, N, t0, t1):
    n = sum(sum(1 for t in ts if t0 <= t < t1) for ts in spikes.values())
    return n / N / ((t1 - t0) / 1000)


def cv_of(spikes, t0, t1, first=1000):
    cvs = []
    for j, ts in spikes.items():
        if j >= first:
            continue
        ts = np.array([t for t in ts if t0 <= t < t1])
        if len(ts) >= 3:
            isi = np.diff(ts)
            cvs.append(isi.std() / isi.mean())
    return float(np.mean(cvs)) if cvs else float("nan")


def peak_of(spikes, N, t0, t1, dt_bin=1.0):
    """Frequency (Hz) of the largest peak of the population rate's spectrum above 5 Hz."""
    edges = np.arange(t0, t1 + dt_bin, dt_bin)
    allt = np.concatenate([np.asarray(ts) for ts in spikes.values()]) if spikes else np.array([])
    counts, _ = np.histogram(allt, edges)
    x = counts - counts.mean()
    f = np.fft.rfftfreq(len(x), dt_bin / 1000)
    P = np.abs(np.fft.rfft(x)) ** 2
    keep = f > 5
    return float(f[keep][np.argmax(P[keep])])


def peak_of_rate(rate, dt_ms, t0, t1):
    t = np.arange(len(rate)) * dt_ms
    x = rate[(t >= t0) & (t < t1)]
    # 1 ms bins as for the spikes
    k = int(round(1 / dt_ms))
    x = x[: len(x) // k * k].reshape(-1, k).mean(axis=1)
    x = x - x.mean()
    f = np.fft.rfftfreq(len(x), 1e-3)
    P = np.abs(np.fft.rfft(x)) ** 2
    keep = f > 5
    return float(f[keep][np.argmax(P[keep])])


def mean_se(xs):
    xs = np.asarray(xs, dtype=float)
    if len(xs) < 2:
        return float(xs.mean()), float("nan")
    return float(xs.mean()), float(xs.std(ddof=1) / math.sqrt(len(xs)))


def fmt(ms, digits=2):
    m, se = ms
    if math.isnan(m):
        return "–"
    return f"{m:.{digits}f} ± {se:.{digits}f}" if not math.isnan(se) else f"{m:.{digits}f}"


def write_figure(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    labels, groups = [], {"rdsim direct (sparse)": [], "Brian 2": [], "rdsim density": []}
    errs = {k: [] for k in groups}
    for name, res in results.items():
        for conn, pops in res["rows"].items():
            for pop, row in pops.items():
                labels.append(f"{name}\n{conn}\n{pop}")
                for k, key in (("rdsim direct (sparse)", "rdsim_direct"), ("Brian 2", "brian"),
                               ("rdsim density", "density")):
                    groups[k].append(row[key][0])
                    errs[k].append(0 if math.isnan(row[key][1]) else row[key][1])
    x = np.arange(len(labels))
    fig, ax = plt.subplots(figsize=(max(6, 1.1 * len(labels)), 3.6))
    for i, (k, v) in enumerate(groups.items()):
        ax.bar(x + (i - 1) * 0.27, v, 0.27, yerr=errs[k], label=k, capsize=2)
    ax.set_xticks(x, labels, fontsize=7)
    ax.set_ylabel("rate, Hz")
    ax.legend(fontsize=8)
    ax.grid(True, axis="y", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def write_report(results, seeds, command):
    lines = ["# A spiking simulator as a peer: the reference networks in Brian 2", "",
             "Made by `scripts/validation/brian_peer.py` (Debian's python3-brian; not run by the "
             "test suite), which builds each network of `examples/networks/` in Brian 2 from the "
             "same network file, so the two cannot drift, and runs rdsim-batch's sparse direct "
             "simulation (with the density model beside it) and Brian 2 on the same network for "
             f"{seeds} seeds. Every figure is the mean over the seeds ± its standard error; rates "
             "and the CV of the inter-spike intervals (neurons with at least 3 spikes, the first "
             "1000 of each population) are taken after the transient, the spectral peak is the "
             "largest peak above 5 Hz of the population rate in 1 ms bins.", "",
             f"    {command}", ""]
    for name, res in results.items():
        lines += [f"## {res['title']}", "", f"`examples/networks/{name}.json`, {res['t_end']:.0f} ms.", "",
                  "| connectivity | population | rdsim direct, Hz | Brian 2, Hz | difference | "
                  "density, Hz | CV rdsim | CV Brian 2 | peak rdsim, Hz | peak Brian 2, Hz | "
                  "peak density, Hz |",
                  "|---|---|---|---|---|---|---|---|---|---|---|"]
        for conn, pops in res["rows"].items():
            for pop, r in pops.items():
                a, b = r["rdsim_direct"][0], r["brian"][0]
                diff = f"{100 * (a - b) / b:+.1f} %" if b else "–"
                lines.append(f"| {conn} | {pop} | {fmt(r['rdsim_direct'])} | {fmt(r['brian'])} | {diff} | "
                             f"{fmt(r['density'])} | {fmt(r['cv_rdsim'])} | {fmt(r['cv_brian'])} | "
                             f"{fmt(r['peak_rdsim'], 0)} | {fmt(r['peak_brian'], 0)} | {fmt(r['peak_density'], 0)} |")
        lines.append("")
    lines += ["![Rates of rdsim's sparse direct simulation, Brian 2 and rdsim's density model](img/validation/peer/rates.png)", "",
              "## Where the two simulators differ by design", "",
              "- **Delays.** rdsim delivers a spike fired in step k at the start of step k + D, "
              "D = max(1, round(delay/dt)), so it acts on the membrane in that step; Brian 2 "
              "applies a spike with delay d at the end of step k + d/dt, one step later for the "
              "same delay. The script gives Brian 2 the delay (D − 1)·dt, so both deliver at the "
              "same step (a delay of 0, as in COBA, is one step in both).",
              "- **Membrane step.** rdsim steps each neuron exactly over the step with its "
              "conductances frozen (and the noise of that step's exact variance); Brian 2 "
              "integrates with the Euler–Maruyama scheme when there is noise (exponential Euler "
              "without).",
              "- **Poisson drive.** rdsim draws each neuron's count of input spikes per step "
              "(Poisson); Brian 2's PoissonInput draws a binomial count of the K trains per step.",
              "- **Random numbers.** The partners, the initial potentials and the drive are drawn "
              "by each simulator from its own generator, so the two networks are two draws of "
              "the same random network: the comparison is statistical (standard errors over the "
              "seeds).",
              "- **Density model.** It has no synaptic shot noise: its only spread is sgm_V "
              "(0.5 mV here), so in these fluctuation-driven networks it lies far below the "
              "neurons. The density needs the synapses' own noise to describe them; until the "
              "density has it, its rates here are stated, not matched.", ""]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seeds", type=int, default=3)
    ap.add_argument("--t-end", type=float, default=None, help="ms (default: the file's)")
    ap.add_argument("--transient", type=float, default=200, help="ms left out of the measures")
    ap.add_argument("--cases", nargs="*", default=[c[0] for c in CASES])
    ap.add_argument("--json", default=os.path.join(IMG, "results.json"))
    ap.add_argument("--from-json", action="append", default=[],
                    help="take these cases' results from a results file of an earlier run")
    args = ap.parse_args()
    os.makedirs(IMG, exist_ok=True)
    results = {}
    for path in args.from_json:
        with open(path) as f:
            results.update(json.load(f))
    started = time.time()
    for name, title in CASES:
        if name not in args.cases:
            continue
        net = load(name)
        path = os.path.join(EXAMPLES, name + ".json")
        t_end = args.t_end or net["t_end"]
        t0, t1 = args.transient, t_end
        res = {"title": title, "t_end": t_end, "rows": {}}
        by_p = any(p.get("connectivity") == "probability" for p in net["projections"].values())
        for connectivity in ("probability", "in-degree") if by_p else ("in-degree",):
            per = {}
            for seed in range(1, args.seeds + 1):
                with tempfile.TemporaryDirectory() as wd:
                    t_ms, rates, rsp = run_rdsim(path, seed, connectivity, t_end, wd)
                bsp, wall = run_brian(net, seed, connectivity, t_end)
                for pop, p in net["populations"].items():
                    N = p["N"]
                    dens, direct = rates[pop]
                    sel = (t_ms >= t0) & (t_ms < t1)
                    row = per.setdefault(pop, {k: [] for k in (
                        "rdsim_direct", "brian", "density", "cv_rdsim", "cv_brian",
                        "peak_rdsim", "peak_brian", "peak_density")})
                    row["rdsim_direct"].append(float(direct[sel].mean()))
                    row["density"].append(float(dens[sel].mean()))
                    row["brian"].append(rate_of(bsp[pop], N, t0, t1))
                    row["cv_rdsim"].append(cv_of(rsp[pop], t0, t1))
                    row["cv_brian"].append(cv_of(bsp[pop], t0, t1))
                    dt_ms = float(t_ms[1] - t_ms[0])
                    row["peak_rdsim"].append(peak_of_rate(direct, dt_ms, t0, t1))
                    row["peak_brian"].append(peak_of(bsp[pop], N, t0, t1))
                    row["peak_density"].append(peak_of_rate(dens, dt_ms, t0, t1))
                print(f"{name} {connectivity} seed {seed}: " + ", ".join(
                    f"{pop} rdsim {per[pop]['rdsim_direct'][-1]:.2f} brian {per[pop]['brian'][-1]:.2f} "
                    f"density {per[pop]['density'][-1]:.2f} Hz" for pop in per) + f" (Brian {wall:.0f} s)",
                    flush=True)
            res["rows"][connectivity] = {pop: {k: mean_se(v) for k, v in row.items()}
                                         for pop, row in per.items()}
        results[name] = res
    with open(args.json, "w") as f:
        json.dump(results, f, indent=1)
    write_figure(results, os.path.join(IMG, "rates.png"))
    command = "/usr/bin/python3 scripts/validation/brian_peer.py " + " ".join(sys.argv[1:])
    write_report(results, args.seeds, command.strip())
    print(f"done in {time.time() - started:.0f} s; {args.json}, {REPORT}")


if __name__ == "__main__":
    main()
