#!/usr/bin/python3
"""The reference networks in Brian 2 beside rdsim: builds each network of examples/networks in
Brian 2 from the same network file (so the two cannot drift), runs rdsim-batch's sparse direct
simulation and Brian 2 over several seeds and rdsim's density model with both hazards, with and
without synaptic noise, and writes the report section (docs/validation-peer.md) with its figure
and numbers; its commentary is made from the numbers.

    /usr/bin/python3 scripts/validation/brian_peer.py [--seeds 12] [--t-end MS] [--jobs 4]

Needs Debian's python3-brian (run with the system Python that has it) and a release build
(build/release/app/rdsim-batch). Not run by the test suite.

What is read from a network file: populations of type Passive (leaky integrate-and-fire with
the density model's fixed threshold Vrest + 10 mV + ThrCorr, reset Vreset, refractory t_ref,
C = C_membr * Square, gL = C / tau_m, the stimulus I_ind held from t = 0 to t_ind, the voltage
noise sgm_V as the direct simulation has it, the initial state), projections (receptor,
in-degree K or probability p, autapses, g_nS, tau_ms, E_mV, delay_ms; NMDA is refused) and
constant-rate inputs (K Poisson trains of rate_Hz each, every spike adding g_nS).

Where the two differ by a convention of discrete time, the script makes them agree and says so:
- delay: rdsim delivers a spike of step k at the start of step k + D, D = max(1,
  round(delay/dt)); Brian 2 applies a spike with delay d at the end of step k + d/dt, so that it
  acts one step later; Brian is given the delay (D - 1) dt.
- refractory period: rdsim resets a neuron where its potential crossed the threshold within the
  step and holds it at Vreset for t_ref from there; Brian 2 resets it at the end of the step of
  its spike and holds it through refractory/dt - 1 whole steps after that; Brian is given
  (round(t_ref/dt) + 1) dt, so both hold a neuron at Vreset for t_ref. What is left, by design:
  Brian's neuron runs on from its crossing to the end of the step (dt/2 on average) before its
  reset, which lowers its rate by about nu dt/2 relative to rdsim's.
- membrane: rdsim steps each neuron's potential exactly over the step with its conductances
  frozen at their mean over the step; Brian 2 integrates with exponential Euler (the same step)
  without noise, with the Euler-Maruyama scheme when sgm_V > 0, the conductances taken at the
  start of the step. This one is left as each simulator has it.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import provenance  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BATCH = os.environ.get("RDSIM_BATCH", os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
EXAMPLES = os.path.join(ROOT, "examples", "networks")
IMG = os.path.join(ROOT, "docs", "img", "validation", "peer")
REPORT = os.path.join(ROOT, "docs", "validation-peer.md")

# (file, title, whether the state oscillates: its spectral peak goes into the summary)
CASES = [
    ("coba", "COBA (Vogels and Abbott 2005; Brette et al. 2007), with external drive", False),
    ("brunel_ai", "Brunel-type network, asynchronous irregular (Brunel 2000, g = 5, eta = 2)", False),
    ("brunel_sync", "Brunel-type network, synchronous irregular fast (Brunel 2000, g = 6, eta = 4)", True),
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


def refractory_ms(t_ref, dt):
    """Brian 2's refractory period that holds a neuron at Vreset as long as rdsim does. rdsim
    resets a neuron at the time within the step at which its potential crossed the threshold and
    holds it for t_ref from there (active over the rest of the step in which t_ref ends). Brian 2
    resets it at the end of the step of its spike, stamps the spike with the start of that step,
    and integrates a step only when the whole steps since that stamp reach those of its period
    (timestep(t - lastspike, dt) >= timestep(refractory, dt)): with the period (n + 1) dt it holds
    the neuron through the n steps after its reset. n is t_ref/dt to the nearest whole step (the
    networks' t_ref are whole steps)."""
    return (round(t_ref / dt) + 1) * dt


def reset_shift_pct(brian_hz, dt_ms):
    """By how much (%) rdsim's rate is expected above Brian 2's from where the reset falls alone:
    Brian's neuron runs on from its crossing to the end of the step, dt/2 on average, before its
    reset, so each of its interspike intervals is longer by that than rdsim's:
    1/nu_rdsim = 1/nu_Brian - dt/2, about nu dt/2."""
    x = brian_hz * dt_ms / 2000
    return 100 * x / (1 - x)


def load(name):
    with open(os.path.join(EXAMPLES, name + ".json")) as f:
        return json.load(f)


# ---- rdsim ----

def read_csv(path):
    with open(path) as f:
        rows = list(csv.reader(f))
    data = np.array(rows[1:], dtype=float)
    return {h: data[:, i] for i, h in enumerate(rows[0])}


def batch(args):
    r = subprocess.run([BATCH] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(" ".join(args) + ": " + r.stderr)


def run_rdsim(path, seed, connectivity, t_end, workdir):
    """rdsim-batch's sparse direct simulation of the file: (t_ms, rates, raster) with
    rates[pop] the direct neurons' rate and raster[pop] = {neuron: spike times} of the first
    1000 neurons of each population. "in-degree" replaces each projection's p by the in-degree
    of the same mean, "probability" each projection's K by the probability of the same mean (in
    a copy of the file in workdir)."""
    out = os.path.join(workdir, "r.csv")
    raster = os.path.join(workdir, "s.csv")
    net = json.load(open(path))
    if connectivity == "probability" and any(
            p.get("connectivity") != "probability" for p in net["projections"].values()):
        path = os.path.join(workdir, "by_probability.json")
        with open(path, "w") as f:
            json.dump(by_probability(net), f, indent=1)
    M = sum(p["N"] for p in net["populations"].values())
    args = ["--network", path, "--direct", str(M), "--direct-coupling", "sparse",
            "--seed", str(seed), "--threads", "1", "--set", f"t_end={t_end}", "--out", out,
            "--raster", raster]
    for name, p in net["projections"].items():
        if connectivity == "in-degree" and p.get("connectivity") == "probability":
            args += ["--set", f"{name}.K={in_degree_of(net, p)}"]
    batch(args)
    cols = read_csv(out)
    spikes = {p: {} for p in net["populations"]}
    with open(raster) as f:
        rd = csv.reader(f)
        next(rd)
        for t, pop, j in rd:
            spikes[pop].setdefault(int(j), []).append(float(t))
    rates = {p: cols[f"nu_direct_{p}_Hz"] for p in net["populations"]}
    return cols["t_ms"], rates, spikes


def in_degree_of(net, p):
    """The in-degree of a projection's mean: K, or p times the candidate partners."""
    if p.get("connectivity") != "probability":
        return int(p["K"])
    n_pre = net["populations"][p["pre"]]["N"]
    self_excl = p["pre"] == p["post"] and not p.get("autapses", True)
    return round(p["p"] * (n_pre - (1 if self_excl else 0)))


def probability_of(net, p):
    """The probability of a projection's mean in-degree: p, or K over the candidate partners
    (N_pre, one fewer onto its own population without autapses), as rdsim takes the mean
    in-degree of a projection by probability."""
    if p.get("connectivity") == "probability":
        return float(p["p"])
    n_pre = net["populations"][p["pre"]]["N"]
    self_excl = p["pre"] == p["post"] and not p.get("autapses", True)
    return p["K"] / (n_pre - (1 if self_excl else 0))


def by_probability(net):
    """The network with every projection by in-degree connected by the probability of the same
    mean instead."""
    net = json.loads(json.dumps(net))
    for p in net["projections"].values():
        if p.get("connectivity") != "probability":
            p["p"] = probability_of(net, p)
            del p["K"]
            p["connectivity"] = "probability"
    return net


# The density model's settings set beside the neurons: (hazard, synaptic noise, column label).
DENSITY = [("described", "off", "described"),
           ("described", "diffusion", "described + synaptic noise"),
           ("refined", "off", "refined"),
           ("refined", "diffusion", "refined + synaptic noise")]


def run_density(path, t_end, hazard, noise, workdir):
    """rdsim-batch's density model of the file with every population's hazard and synaptic
    noise set: (t_ms, rates)."""
    out = os.path.join(workdir, "d.csv")
    net = json.load(open(path))
    args = ["--network", path, "--threads", "1", "--set", f"t_end={t_end}", "--out", out]
    for pop in net["populations"]:
        args += ["--set", f"{pop}.hazard={hazard}", "--set", f"{pop}.synaptic_noise={noise}"]
    batch(args)
    cols = read_csv(out)
    return cols["t_ms"], {p: cols[f"nu_{p}_Hz"] for p in net["populations"]}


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
                           refractory=refractory_ms(c["t_ref"], dt) * b2.ms,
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
        if connectivity == "probability":
            if self_excl:
                S.connect(condition="i != j", p=probability_of(net, p))
            else:
                S.connect(p=probability_of(net, p))
        else:
            K = in_degree_of(net, p)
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


def pct(a, b):
    return 100 * (a - b) / b if b else float("nan")


def z_of(a, b):
    """The distance of two means in standard errors of their difference."""
    se = math.hypot(a[1], b[1])
    return abs(a[0] - b[0]) / se if se > 0 else float("inf")


def write_figure(results, path, label):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    series = [("rdsim direct (sparse)", "rdsim_direct"), ("Brian 2", "brian")]
    series += [(f"density, {label}", label) for _, _, label in DENSITY]
    labels, values, errs = [], {k: [] for k, _ in series}, {k: [] for k, _ in series}
    for name, res in results.items():
        for conn, pops in res["rows"].items():
            for pop, row in pops.items():
                labels.append(f"{name}\n{conn}\n{pop}")
                for k, key in series:
                    v = row[key] if key in row else (res["density"][key][pop]["rate"], 0.0)
                    values[k].append(v[0])
                    errs[k].append(0 if math.isnan(v[1]) else v[1])
    x = np.arange(len(labels))
    w = 0.8 / len(series)
    fig, ax = plt.subplots(figsize=(max(7, 1.4 * len(labels)), 4))
    for i, (k, _) in enumerate(series):
        ax.bar(x + (i - (len(series) - 1) / 2) * w, values[k], w, yerr=errs[k], label=k, capsize=2)
    ax.set_xticks(x, labels, fontsize=7)
    ax.set_ylabel("rate, Hz")
    ax.legend(fontsize=7, ncol=2)
    ax.grid(True, axis="y", alpha=0.3)
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    # one line a run, without the note on the changes (the report has it)
    provenance.stamp(fig, "\n".join(m.split(" (")[0] for m in made_by(results, label)))
    fig.savefig(path, dpi=110)


def direct_rows(results):
    """(case, connectivity, population, row) of every direct-simulation row."""
    for name, res in results.items():
        for conn, pops in res["rows"].items():
            for pop, r in pops.items():
                yield name, conn, pop, r


def span(xs, digits):
    """"a % to b %" of the smallest and largest of xs, or "a %" where they print alike."""
    lo, hi = f"{min(xs):+.{digits}f} %", f"{max(xs):+.{digits}f} %"
    return lo if lo == hi else f"{lo} to {hi}"


def summary_lines(results):
    """The report's summary, made from the numbers of its tables."""
    rows = list(direct_rows(results))
    diffs = [(pct(r["rdsim_direct"][0], r["brian"][0]), z_of(r["rdsim_direct"], r["brian"]),
              name, conn, pop) for name, conn, pop, r in rows]
    within2 = [d for d in diffs if abs(d[0]) <= 2]
    others = [d for d in diffs if abs(d[0]) > 2]
    outside = [d for d in others if d[1] > 2]
    text = (f"Over the {len(diffs)} rows (population and connectivity) of the {len(results)} networks, "
            f"rdsim's sparse direct simulation differs from Brian 2 by "
            f"{min(d[0] for d in diffs):+.1f} % to {max(d[0] for d in diffs):+.1f} % "
            f"(at most {max(d[1] for d in diffs):.1f} standard errors); "
            + ("every one is within 2 %." if not others else
               f"{len(within2)} of the {len(diffs)} are within 2 %."))
    if others:
        text += " Beyond 2 %: " + ", ".join(
            f"`{n}` {c} {p}, {d:+.1f} % ({z:.1f} standard errors)" for d, z, n, c, p in others) + "; "
        text += ("every one within 2 standard errors." if not outside else
                 "outside both 2 % and 2 standard errors: " + ", ".join(
                     f"`{n}` {c} {p}" for _, _, n, c, p in outside) + ".")
    # what the reset at the step's end alone takes off Brian 2's rate (rdsim's over Brian's)
    lags = [reset_shift_pct(r["brian"][0], load(name)["dt"]) for name, _, _, r in rows]
    rest = [d[0] - lag for d, lag in zip(diffs, lags)]
    text += (" Where the reset falls alone (Brian 2 at the end of the step, rdsim at the "
             "crossing: below) puts rdsim above Brian 2 by about nu·dt/2, here "
             f"{span(lags, 2)}; less that, the differences are {span(rest, 1)}.")
    cv = [abs(r["cv_rdsim"][0] - r["cv_brian"][0]) for _, _, _, r in rows
          if not (math.isnan(r["cv_rdsim"][0]) or math.isnan(r["cv_brian"][0]))]
    if cv:
        text += f" The CVs of the inter-spike intervals differ by at most {max(cv):.2f}."
    for name, res in results.items():
        if not res.get("oscillating"):
            continue
        for conn, pops in res["rows"].items():
            by = f" ({conn})" if len(res["rows"]) > 1 else ""
            text += f" The spectral peak of `{name}`{by}: " + ", ".join(
                f"{pop} {fmt(r['peak_rdsim'], 0)} Hz in rdsim against {fmt(r['peak_brian'], 0)} Hz "
                f"in Brian 2 ({z_of(r['peak_rdsim'], r['peak_brian']):.1f} standard errors apart)"
                for pop, r in pops.items()) + "."
    for name, res in results.items():
        rws = res["rows"]
        if "probability" in rws and "in-degree" in rws:
            parts = []
            for pop in rws["probability"]:
                by_p, fixed = rws["probability"][pop], rws["in-degree"][pop]
                parts.append(" and ".join(
                    f"{pct(by_p[k][0], fixed[k][0]):+.1f} % in {who} "
                    f"({z_of(by_p[k], fixed[k]):.1f} standard errors)"
                    for k, who in (("rdsim_direct", "rdsim"), ("brian", "Brian 2"))))
                parts[-1] = f"{pop} by " + parts[-1]
            text += (f" Connection by probability (a binomial in-degree) moves `{name}`'s rates over "
                     "the fixed in-degree of the same mean: " + ", ".join(parts) + ".")
    return [text, ""]


def density_lines(results):
    """The density model's paragraph: per network the setting closest to the neurons, made
    from the numbers of its tables."""
    out = []
    for name, res in results.items():
        conn = res["file_connectivity"]
        ref = res["rows"][conn]
        err = {}
        for _, _, label in DENSITY:
            d = res["density"][label]
            err[label] = max(abs(pct(d[pop]["rate"], ref[pop]["rdsim_direct"][0])) for pop in ref)
        best = min(err, key=err.get)
        d = res["density"][best]
        text = (f"`{name}`: the density model comes closest to the neurons (rdsim's direct "
                f"simulation, {conn} as the file has it) with **{best}**, " + ", ".join(
                    f"{pop} {d[pop]['rate']:.2f} Hz against {ref[pop]['rdsim_direct'][0]:.2f} Hz "
                    f"({pct(d[pop]['rate'], ref[pop]['rdsim_direct'][0]):+.1f} %)" for pop in ref))
        if conn != "in-degree" and "in-degree" in res["rows"]:
            fixed = res["rows"]["in-degree"]
            text += ("; against the fixed in-degree of the same mean, whose coupling the "
                     "density's mean in-degree describes, " + ", ".join(
                         f"{pop} {pct(d[pop]['rate'], fixed[pop]['rdsim_direct'][0]):+.1f} %" for pop in ref))
        elif conn == "in-degree" and "probability" in res["rows"]:
            binomial = res["rows"]["probability"]
            text += ("; against the connection by probability of the same mean (a binomial "
                     "in-degree), " + ", ".join(
                         f"{pop} {pct(d[pop]['rate'], binomial[pop]['rdsim_direct'][0]):+.1f} %" for pop in ref))
        if res.get("oscillating"):
            text += ("; its spectral peak " + ", ".join(
                f"{pop} {d[pop]['peak']:.0f} Hz" for pop in ref) + " against the neurons' " +
                ", ".join(f"{ref[pop]['peak_rdsim'][0]:.0f} Hz" for pop in ref))
        rest = [label for label in err if label != best]
        text += ". The others: " + "; ".join(f"{label} off by up to {err[label]:.1f} %" for label in rest)
        same = [(h, lab) for h, n, lab in DENSITY if n == "diffusion" and all(
            res["density"][lab][pop]["rate"] == res["density"][h][pop]["rate"] for pop in ref)]
        if same:
            text += (". With the " + " and ".join(h for h, _ in same) + " hazard the synaptic "
                     "noise changes nothing: it acts with the refined hazard only")
        chosen = res.get("file_settings", {})
        if chosen:
            want = next((h, n) for h, n, lab in DENSITY if lab == best)
            agree = all(tuple(v) == want for v in chosen.values())
            text += (". The example file sets " + ", ".join(
                f"{pop} {h}{' + synaptic noise' if n == 'diffusion' else ''}"
                for pop, (h, n) in chosen.items()) +
                ("" if agree else ", not the closest setting"))
        out += [text + ".", ""]
    return out


def made_by(results, label):
    """The runs that made the cases, in the order to repeat them (the one that reads the
    others' results last); label: the run of the cases that do not name theirs."""
    runs = [res.get("made_by", label) for res in results.values()]
    runs += [res["density_made_by"] for res in results.values() if "density_made_by" in res]
    return sorted(dict.fromkeys(runs), key=lambda c: "--from-json" in c)


def other_connectivity_text(results):
    """What the row of the other connectivity is, network by network, with its numbers."""
    texts = {}  # the sentence: the networks it holds for
    for name, res in results.items():
        if len(res["rows"]) < 2:
            continue
        net = load(name)
        projs = net["projections"]
        if res["file_connectivity"] == "probability":
            what = ", ".join(f"{n} {in_degree_of(net, p)}" for n, p in projs.items())
            text = ("\"in-degree\" for {} is the same network with each projection's p replaced "
                    f"by the in-degree K = p·N_pre of the same mean ({what}).")
        else:
            what = ", ".join(f"{n} {probability_of(net, p):.5g}" for n, p in projs.items())
            text = ("\"probability\" for {} is the same network with each projection's K "
                    "replaced by the probability of the same mean, p = K/N_pre, or K/(N_pre − 1) "
                    "onto its own population without autapses, in rdsim (a copy of the file) and "
                    f"in Brian 2 alike ({what}).")
        texts.setdefault(text, []).append(f"`{name}`")
    return " ".join(t.format(" and ".join(names)) for t, names in texts.items())


def write_report(results, command):
    """command: the run that made the cases whose results do not name their own."""
    seeds = sorted({res["seeds"] for res in results.values()})
    t_ends = sorted({res["t_end"] for res in results.values()})
    t0s = sorted({res["transient"] for res in results.values()})
    walls = [w for res in results.values() for w in res.get("brian_wall", [])]
    versions = sorted({res.get("brian_version", "") for res in results.values()} - {""})
    lines = ["# A spiking simulator as a peer: the reference networks in Brian 2", "",
             "Made by `scripts/validation/brian_peer.py` (Debian's python3-brian; not run by the "
             "test suite), which builds each network of `examples/networks/` in Brian 2 from the "
             "same network file, so the two cannot drift, and runs rdsim-batch's sparse direct "
             "simulation and Brian 2 on the same network for "
             f"{'/'.join(map(str, seeds))} seeds of {'/'.join(f'{t:.0f}' for t in t_ends)} ms, "
             f"and rdsim's density model (deterministic: one run) with both hazards, with and "
             "without synaptic noise. Every figure of the neurons is the mean over the seeds ± "
             "its standard error; rates and the CV of the inter-spike intervals (neurons with at "
             "least 3 spikes, the first 1000 of each population) are taken after the first "
             f"{'/'.join(f'{t:.0f}' for t in t0s)} ms, the spectral peak is the largest peak above "
             "5 Hz of the population rate in 1 ms bins. " + other_connectivity_text(results) +
             " The commentary below is written by the script from "
             "the numbers of the tables. Made by (run with /usr/bin/python3, in this order):", "",
             ] + [f"- {c}" for c in made_by(results, command)] + [""]
    if any("--from-json" in c for c in made_by(results, command)):
        lines += ["A run with `--from-json` takes the cases of the runs before it from the results "
                  "file they write (by default docs/img/validation/peer/results.json, which is not "
                  "kept in the repository), so the runs are made in this order in one working "
                  "tree.", ""]
    if walls:
        lines += [f"(rdsim-batch of the release build, one thread; Brian {', '.join(versions) or '2'} "
                  f"with its Cython target; Brian 2 took {min(walls):.0f}–{max(walls):.0f} s per run, "
                  "on a shared 15-core machine.)", ""]
    lines += summary_lines(results)
    for name, res in results.items():
        lines += [f"## {res['title']}", "",
                  f"`examples/networks/{name}.json`, {res['t_end']:.0f} ms, {res['seeds']} seeds.", "",
                  "| connectivity | population | rdsim direct, Hz | Brian 2, Hz | difference | "
                  "s.e. apart | CV rdsim | CV Brian 2 | peak rdsim, Hz | peak Brian 2, Hz |",
                  "|---|---|---|---|---|---|---|---|---|---|"]
        for conn, pops in res["rows"].items():
            for pop, r in pops.items():
                a, b = r["rdsim_direct"], r["brian"]
                lines.append(f"| {conn} | {pop} | {fmt(a)} | {fmt(b)} | {pct(a[0], b[0]):+.1f} % | "
                             f"{z_of(a, b):.1f} | {fmt(r['cv_rdsim'])} | {fmt(r['cv_brian'])} | "
                             f"{fmt(r['peak_rdsim'], 0)} | {fmt(r['peak_brian'], 0)} |")
        pops = list(next(iter(res["rows"].values())))
        lines += ["", "The density model (rates, Hz" +
                  ("; the spectral peak, Hz" if res.get("oscillating") else "") + "):", "",
                  "| population | " + " | ".join(label for _, _, label in DENSITY) + " |",
                  "|---|" + "---|" * len(DENSITY)]
        for pop in pops:
            cells = []
            for _, _, label in DENSITY:
                d = res["density"][label][pop]
                cells.append(f"{d['rate']:.2f}" + (f" (peak {d['peak']:.0f})" if res.get("oscillating") else ""))
            lines.append(f"| {pop} | " + " | ".join(cells) + " |")
        lines.append("")
    lines += ["![Rates of rdsim's sparse direct simulation, Brian 2 and rdsim's density model](img/validation/peer/rates.png)", "",
              "## The density model", ""]
    lines += density_lines(results)
    lines += ["## Where the two simulators differ by design", "",
              "- **Delays.** rdsim delivers a spike fired in step k at the start of step k + D, "
              "D = max(1, round(delay/dt)), so it acts on the membrane in that step; Brian 2 "
              "applies a spike with delay d at the end of step k + d/dt, one step later for the "
              "same delay. The script gives Brian 2 the delay (D − 1)·dt, so both deliver at the "
              "same step (a delay of 0, as in COBA, is one step in both).",
              "- **Refractory period.** rdsim resets a neuron where its potential crossed the "
              "threshold within the step (the crossing time drawn from the first passage of the "
              "Brownian bridge between the step's two potentials), and its age and refractory "
              "time count from there: it is held at Vreset for t_ref, and the step in which t_ref "
              "ends is active over its rest only. Brian 2 tests the threshold at the end of the "
              "step, resets the neuron there and stamps the spike with the start of that step; "
              "it integrates a later step only when the whole steps since that stamp reach those "
              "of its refractory period, so that a period of (n + 1)·dt holds the neuron through "
              "the n steps after its reset. The script gives Brian 2 the period "
              "(t_ref/dt + 1)·dt (t_ref/dt to the nearest whole step; the files' t_ref are whole "
              "steps), so both hold a neuron at Vreset for t_ref after its reset. What is left is "
              "where the reset falls, and it is by design: Brian 2's neuron runs on from its "
              "crossing to the end of the step, about dt/2 on average, before it is reset, so "
              "each of its interspike intervals is longer by that and its rate lower than "
              "rdsim's by about nu·dt/2 relative (0.1 % at 20 Hz, 0.3 % at 55 Hz, at dt = "
              "0.1 ms); rdsim's reset at the crossing is where the neuron of continuous time "
              "resets.",
              "- **Membrane step.** rdsim steps each neuron exactly over the step (over its "
              "active part in the step in which t_ref ends) with its conductances frozen at their "
              "mean over the step (and the noise of that part's exact variance); Brian 2 "
              "integrates with the Euler–Maruyama scheme when there is noise (exponential Euler "
              "without), each conductance taken at its value at the "
              "start of the step, which is larger than its mean over the step while it decays: "
              "where the conductances dominate the membrane, as in COBA, this raises Brian 2's "
              "rate a little at dt = 0.1 ms. Both simulators' steps are left as they are.",
              "- **Poisson drive.** rdsim draws each neuron's count of input spikes per step "
              "(Poisson); Brian 2's PoissonInput draws a binomial count of the K trains per step.",
              "- **Random numbers.** The partners, the initial potentials and the drive are drawn "
              "by each simulator from its own generator, so the two networks are two draws of "
              "the same random network: the comparison is statistical (standard errors over the "
              "seeds).",
              "- **Density model.** It stands for infinitely many neurons with the mean in-degree "
              "(p·N_pre for a projection by probability): it has no binomial spread of in-degrees "
              "and no finite-size fluctuations. Without synaptic noise its only spread is sgm_V "
              "(0.5 mV in these files, the same noise given to both simulators' neurons); the "
              "synaptic noise gives it the spread of the Poisson synaptic input (refined hazard "
              "only).", ""]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines))


def direct_task(task):
    """One seed of one network and connectivity: rdsim's sparse direct simulation and Brian 2."""
    name, connectivity, seed, t_end, t0, t1 = task
    net = load(name)
    path = os.path.join(EXAMPLES, name + ".json")
    with tempfile.TemporaryDirectory() as wd:
        t_ms, rates, rsp = run_rdsim(path, seed, connectivity, t_end, wd)
    bsp, wall = run_brian(net, seed, connectivity, t_end)
    import brian2
    out = {"wall": wall, "version": brian2.__version__, "pops": {}}
    sel = (t_ms >= t0) & (t_ms < t1)
    dt_ms = float(t_ms[1] - t_ms[0])
    for pop, p in net["populations"].items():
        N = p["N"]
        out["pops"][pop] = {
            "rdsim_direct": float(rates[pop][sel].mean()),
            "brian": rate_of(bsp[pop], N, t0, t1),
            "cv_rdsim": cv_of(rsp[pop], t0, t1),
            "cv_brian": cv_of(bsp[pop], t0, t1),
            "peak_rdsim": peak_of_rate(rates[pop], dt_ms, t0, t1),
            "peak_brian": peak_of(bsp[pop], N, t0, t1)}
    print(f"{name} {connectivity} seed {seed}: " + ", ".join(
        f"{pop} rdsim {v['rdsim_direct']:.2f} Brian {v['brian']:.2f} Hz"
        for pop, v in out["pops"].items()) + f" (Brian {wall:.0f} s)", flush=True)
    return task, out


def density_task(task):
    name, hazard, noise, label, t_end, t0, t1 = task
    path = os.path.join(EXAMPLES, name + ".json")
    with tempfile.TemporaryDirectory() as wd:
        t_ms, rates = run_density(path, t_end, hazard, noise, wd)
    sel = (t_ms >= t0) & (t_ms < t1)
    dt_ms = float(t_ms[1] - t_ms[0])
    return task, {pop: {"rate": float(r[sel].mean()), "peak": peak_of_rate(r, dt_ms, t0, t1)}
                  for pop, r in rates.items()}


def file_settings(net):
    """Each population's hazard and synaptic noise as the file sets them."""
    return {pop: (p.get("hazard", "described"), p.get("synaptic_noise", "off"))
            for pop, p in net["populations"].items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seeds", type=int, default=12)
    ap.add_argument("--t-end", type=float, default=None, help="ms (default: the file's)")
    ap.add_argument("--transient", type=float, default=200, help="ms left out of the measures")
    ap.add_argument("--cases", nargs="*", default=[c[0] for c in CASES])
    ap.add_argument("--jobs", type=int, default=4, help="runs at once (each one thread)")
    ap.add_argument("--json", default=os.path.join(IMG, "results.json"))
    ap.add_argument("--from-json", action="append", default=[],
                    help="take these cases' results from a results file of an earlier run")
    ap.add_argument("--density-only", action="store_true",
                    help="run only the density model of the cases (--cases), their neurons' "
                         "results taken from --from-json as they are")
    args = ap.parse_args()
    os.makedirs(IMG, exist_ok=True)
    results = {}
    for path in args.from_json:
        with open(path) as f:
            results.update(json.load(f))
    started = time.time()
    command = provenance.run_label(__file__, sys.argv[1:])
    direct, dens = [], []
    for name, title, oscillating in CASES:
        if name not in args.cases:
            continue
        net = load(name)
        if args.density_only:
            if name not in results:
                sys.exit(f"--density-only: no results of {name} in --from-json")
            res = results[name]
            res["density"] = {}
            res["file_settings"] = file_settings(net)
            res["density_made_by"] = command
            dens += [(name, h, n, label, res["t_end"], res["transient"], res["t_end"])
                     for h, n, label in DENSITY]
            continue
        t_end = args.t_end or net["t_end"]
        t0, t1 = args.transient, t_end
        by_p = any(p.get("connectivity") == "probability" for p in net["projections"].values())
        results[name] = {"title": title, "t_end": t_end, "transient": t0, "seeds": args.seeds,
                         "oscillating": oscillating,
                         "file_connectivity": "probability" if by_p else "in-degree",
                         "file_settings": file_settings(net), "rows": {}, "density": {},
                         "brian_wall": [], "made_by": command}
        # the file's connectivity first, then the other of the same mean
        for connectivity in ("probability", "in-degree") if by_p else ("in-degree", "probability"):
            direct += [(name, connectivity, seed, t_end, t0, t1) for seed in range(1, args.seeds + 1)]
        dens += [(name, h, n, label, t_end, t0, t1) for h, n, label in DENSITY]
    per = {}
    from concurrent.futures import ProcessPoolExecutor
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for (name, h, n, label, *_), d in pool.map(density_task, dens):
            results[name]["density"][label] = d
        for (name, connectivity, seed, *_), out in pool.map(direct_task, direct):
            results[name]["brian_wall"].append(out["wall"])
            results[name]["brian_version"] = out["version"]
            for pop, v in out["pops"].items():
                row = per.setdefault((name, connectivity), {}).setdefault(pop, {})
                for k, x in v.items():
                    row.setdefault(k, []).append(x)
    for (name, connectivity), pops in per.items():
        results[name]["rows"][connectivity] = {pop: {k: mean_se(v) for k, v in row.items()}
                                               for pop, row in pops.items()}
    results = {name: results[name] for name, _, _ in CASES if name in results}  # report order
    with open(args.json, "w") as f:
        json.dump(results, f, indent=1)
    write_figure(results, os.path.join(IMG, "rates.png"), command)
    write_report(results, command)
    print(f"done in {time.time() - started:.0f} s; {args.json}, {REPORT}")


if __name__ == "__main__":
    main()
