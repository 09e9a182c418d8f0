#!/usr/bin/python3
"""Runs rdsim-batch for the validation report and writes docs/validation.md with its figures
in docs/img/validation/.

    nice scripts/validation/make_report.py [--batch build/release/app/rdsim-batch] [--quick]
                                           [--threads N] [--jobs J]

The sizes below (neurons, durations) keep the whole script to a few minutes on a shared
two-core machine; --quick shrinks every run tenfold to try the script out. --threads gives every
rdsim-batch run that many threads (default: its own choice, every core for large direct
simulations) and --jobs runs that many of them at once where runs are independent (default 2).
--render writes the report again from the numbers of the last run, after a change of its text
only. The report and every figure name the command and the commit that made them.
"""
import argparse
import concurrent.futures
import itertools
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from provenance import run_label, stamp  # noqa: E402
from siegert import lif_rate  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "docs", "img", "validation")
REPORT = os.path.join(ROOT, "docs", "validation.md")
NUMBERS = os.path.join(IMG, "report-numbers.json")

# The Passive cell as the batch tool starts it: Tarn's membrane, threshold 10 mV above rest.
SQUARE = 0.000527  # cm2
C_MEMBR = 0.0007  # mF/cm2
TAU_M = 0.0144  # s
V_REST = -0.0657  # V
V_RESET = -0.0751  # V
THETA = 0.010  # V above rest
T_REF = 0.0

SIZES = dict(
    n_direct=20000,       # section 1 (10^5 would take five times as long)
    t_end_ms=300,         # section 1: run length
    t_skip_ms=100,        # section 1: start from rest left out
    n_bridge=10000,       # the dt table of the bridge correction
    n_types=(10000, 100000),  # section 2
    n_conv=3000,          # section 5: every type, rule and dt
    n_ref=20000,          # section 6: the reference direct simulation and the particles
)

# The direct rule that the density model is compared with (section 5 says why), and the step
# at which it is run for the accuracy table.
REFERENCE_RULE = "repolarised"
REFERENCE_DT = 0.02  # ms
CONV_DTS = (0.1, 0.05, 0.02, 0.01, 0.005)  # ms
TYPES = ("Passive", "Calmar", "Destexhe", "Chow", "Tarn")
# Bins of t* (time since the neuron's last spike) for the shares of spikes, ms.
AGE_BINS = ((0, 4), (4, 8), (8, math.inf))


# The command and commit of this run, set by main (and stamped on every figure).
LABEL = "an earlier run"


def save(fig, path, **kw):
    stamp(fig, LABEL)
    fig.savefig(path, **kw)


class Batch:
    def __init__(self, exe, workdir, threads=None, jobs=2):
        self.exe = exe
        self.workdir = workdir
        self.threads = threads
        self.jobs = jobs
        self.seconds = 0.0
        self.counter = itertools.count()

    def run(self, args, raster=False):
        """Runs one batch command; returns (columns of --out, raster rows or None). Safe to
        call from several threads at once."""
        tag = next(self.counter)
        out = os.path.join(self.workdir, f"out{tag}.csv")
        cmd = [self.exe, "--out", out] + [str(a) for a in args]
        if self.threads:
            cmd += ["--threads", str(self.threads)]
        r_file = os.path.join(self.workdir, f"raster{tag}.csv")
        if raster:
            cmd += ["--raster", r_file]
        t0 = time.time()
        subprocess.run(cmd, check=True, cwd=self.workdir)
        self.seconds += time.time() - t0
        data = np.loadtxt(out, delimiter=",", skiprows=1, ndmin=2)
        rows = np.loadtxt(r_file, delimiter=",", skiprows=1, ndmin=2) if raster else None
        os.remove(out)
        if raster:
            os.remove(r_file)
        return data, rows

    def run_all(self, jobs):
        """Runs several commands, self.jobs at a time; results in the order given."""
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            return list(pool.map(lambda job: self.run(*job), jobs))


def sets(**kw):
    args = []
    for k, v in kw.items():
        args += ["--set", f"{k}={v}"]
    return args


def passive_mu(i_ind_pA):
    """Mean depolarisation (V above rest) that the stimulus gives a passive membrane."""
    return i_ind_pA / (SQUARE * 1e9) * TAU_M / C_MEMBR


def exact_passive(i_ind_pA, sgm_mV):
    return lif_rate(passive_mu(i_ind_pA), sgm_mV / 1000, THETA, V_RESET - V_REST, TAU_M, T_REF)


def stationary(data, t_skip_ms, col):
    keep = data[:, 0] > t_skip_ms
    return float(np.mean(data[keep, col]))


def direct_with_error(data, raster, n, t_skip_ms, t_end_ms):
    """Mean direct rate after t_skip and its standard error. The neurons are independent, so
    the spread of the spike counts of the first 1000 neurons estimates the variance of one
    neuron's count; the rate is the mean over all n neurons."""
    rate = stationary(data, t_skip_ms, 3)
    T = (t_end_ms - t_skip_ms) / 1000
    listed = min(n, 1000)
    counts = np.zeros(listed)
    if raster is not None and raster.size:
        late = raster[raster[:, 0] > t_skip_ms]
        counts = np.bincount(late[:, 1].astype(int), minlength=listed)[:listed].astype(float)
    se = np.std(counts, ddof=1) / math.sqrt(n) / T
    return rate, se


def section1(batch, sz):
    """Passive type against the exact rate."""
    rows = []
    cases = [("I_ind", i, 2.0) for i in (200, 300, 400, 500, 600, 700)]
    cases += [("sgm_V", 400, s) for s in (1.0, 1.5, 3.0, 4.0)]
    t_end, t_skip = sz["t_end_ms"], sz["t_skip_ms"]
    for label, i_ind, sgm in cases:
        common = ["--type", "Passive"] + sets(I_ind=i_ind, sgm_V=sgm, t_ind=10000, t_end=t_end)
        d_def, raster = batch.run(common + ["--direct", sz["n_direct"], "--seed", 101,
                                            "--direct-rule", REFERENCE_RULE], raster=True)
        d_fine, _ = batch.run(common + sets(Nts=500, ts_end=100, dt=0.02))
        rate, se = direct_with_error(d_def, raster, sz["n_direct"], t_skip, t_end)
        rows.append(dict(I=i_ind, sgm=sgm, exact=exact_passive(i_ind, sgm),
                         dens=stationary(d_def, t_skip, 1), fine=stationary(d_fine, t_skip, 1),
                         direct=rate, se=se))
    return rows


def bridge_table(batch, sz):
    """The direct rate over dt with and without the within-step crossings."""
    rows = []
    n = sz["n_bridge"]
    t_end, t_skip = sz["t_end_ms"], sz["t_skip_ms"]
    for dt in (0.2, 0.1, 0.05):
        r = dict(dt=dt)
        for bridge in (True, False):
            args = ["--type", "Passive"] + sets(I_ind=200, sgm_V=2, t_ind=10000, t_end=t_end, dt=dt)
            args += ["--direct", n, "--seed", 7, "--direct-rule", REFERENCE_RULE]
            if not bridge:
                args.append("--no-bridge")
            data, raster = batch.run(args, raster=True)
            rate, se = direct_with_error(data, raster, n, t_skip, t_end)
            r["bridge" if bridge else "plain"] = (rate, se)
        rows.append(r)
    return rows, exact_passive(200, 2)


def smooth(x, k):
    return np.convolve(x, np.ones(k) / k, mode="same") if k > 1 else x


def first_peak(t, nu):
    """The first local maximum that reaches half the largest value: (time ms, height Hz)."""
    top = np.max(nu)
    for k in range(1, len(nu) - 1):
        if nu[k] >= 0.5 * top and nu[k] >= nu[k - 1] and nu[k] >= nu[k + 1]:
            return t[k], nu[k]
    k = int(np.argmax(nu))
    return t[k], nu[k]


def section2(batch, sz):
    """Every type, default step stimulus: density against direct."""
    table = []
    for typ in ("Passive", "Calmar", "Destexhe", "Chow", "Tarn"):
        runs = {}
        for n in sz["n_types"]:
            data, _ = batch.run(["--type", typ, "--direct", n, "--seed", 5,
                                 "--direct-rule", REFERENCE_RULE])
            runs[n] = data
        t = runs[sz["n_types"][0]][:, 0]
        dens = runs[sz["n_types"][0]][:, 1]
        half = t > t[-1] / 2
        row = dict(type=typ, dens_peak=first_peak(t, dens), dens_mean=float(np.mean(dens[half])))
        fig, ax = plt.subplots(figsize=(8, 3.6))
        for n, colour in zip(sz["n_types"], ("#7fc97f", "#1b7837")):
            sm = smooth(runs[n][:, 3], 5)  # 0.5 ms
            ax.plot(t, sm, color=colour, lw=1, label=f"direct, N = {n:g} (0.5 ms mean)")
            row[f"peak_{n}"] = first_peak(t, sm)
            row[f"mean_{n}"] = float(np.mean(runs[n][half, 3]))
        ax.plot(t, dens, color="red", lw=1.5, label="density model")
        ax.set_xlabel("t, ms")
        ax.set_ylabel("rate, Hz")
        ax.set_title(f"{typ}: default step stimulus (500 pA from t = 0)")
        ax.legend(fontsize=8)
        fig.tight_layout()
        save(fig, os.path.join(IMG, f"types-{typ}.png"), dpi=90)
        plt.close(fig)
        table.append(row)
    return table


def spike_ages(raster, listed, ts_end_ms=100.0):
    """t* of every spike of the listed neurons: the time since the neuron's previous spike (for
    its first, since the start plus ts_end, as every neuron starts in the oldest cell)."""
    last = np.full(listed, -ts_end_ms)
    ages = []
    if raster is None or not raster.size:
        return np.array([])
    for t, j in raster:
        j = int(j)
        ages.append(t - last[j])
        last[j] = t
    return np.array(ages)


def age_shares(ages):
    if not ages.size:
        return [0.0 for _ in AGE_BINS]
    return [float(np.mean((ages >= lo) & (ages < hi))) for lo, hi in AGE_BINS]


def late_mean(data, col, t_from=50.0):
    return float(np.mean(data[data[:, 0] > t_from, col]))


def smoothed_peak(data, col, dt, t_max=30.0):
    """The transient's peak of the 0.5-ms mean: its largest value before t_max ms (the first
    local maximum of a noisy mean can be a fluctuation on the rising flank). (ms, Hz)"""
    k = max(1, int(round(0.5 / dt)))
    t, nu = data[:, 0], smooth(data[:, col], k)
    early = np.flatnonzero(t < t_max)
    j = early[int(np.argmax(nu[early]))]
    return t[j], nu[j]


def section5(batch, sz):
    """The direct simulation over dt, for every type, under the upward and the reference rule."""
    n = sz["n_conv"]
    jobs, keys = [], []
    for typ in TYPES:
        for rule in ("upward", REFERENCE_RULE):
            for dt in CONV_DTS:
                jobs.append((["--type", typ, "--direct", n, "--seed", 11, "--direct-rule", rule]
                             + sets(dt=dt), True))
                keys.append((typ, rule, dt))
    rows = {}
    for key, (data, raster) in zip(keys, batch.run_all(jobs)):
        typ, rule, dt = key
        listed = min(n, 1000)
        rate, se = direct_with_error_window(data, raster, n, 50, 100)
        rows[key] = dict(rate=rate, se=se, peak=smoothed_peak(data, 3, dt),
                         shares=age_shares(spike_ages(raster, listed)))
    return rows


def direct_with_error_window(data, raster, n, t_from, t_to):
    """Mean direct rate over (t_from, t_to] ms and its standard error from the spike counts of
    the listed neurons (see direct_with_error)."""
    keep = (data[:, 0] > t_from) & (data[:, 0] <= t_to + 1e-9)
    rate = float(np.mean(data[keep, 3]))
    listed = min(n, 1000)
    counts = np.zeros(listed)
    if raster is not None and raster.size:
        late = raster[(raster[:, 0] > t_from) & (raster[:, 0] <= t_to + 1e-9)]
        counts = np.bincount(late[:, 1].astype(int), minlength=listed)[:listed].astype(float)
    se = np.std(counts, ddof=1) / math.sqrt(n) / ((t_to - t_from) / 1000)
    return rate, se


def respike_traces(batch):
    """Tarn, upward rule at dt 0.01 ms: potential and threshold of the first 20 neurons."""
    trace = os.path.join(batch.workdir, "trace.csv")
    batch.run(["--type", "Tarn", "--direct", 20, "--seed", 11, "--direct-rule", "upward",
               "--trace", trace] + sets(dt=0.01))
    rows = np.genfromtxt(trace, delimiter=",", skip_header=1)
    return rows


GRIDS = (("default", dict(Nts=100, ts_end=100, dt=0.1)),
         ("fine", dict(Nts=500, ts_end=100, dt=0.02)))
HAZARDS = ("k", "sqrt-k")


def section6(batch, sz):
    """Accuracy against the reference, every type, both grids and both hazards; the particle
    decomposition of Tarn's gap."""
    n = sz["n_ref"]
    jobs, keys = [], []
    for typ in TYPES:
        jobs.append((["--type", typ, "--direct", n, "--seed", 23, "--direct-rule", REFERENCE_RULE]
                     + sets(dt=REFERENCE_DT), True))
        keys.append(("ref", typ))
        for gname, grid in GRIDS:
            for hz in HAZARDS:
                jobs.append((["--type", typ, "--hazard-noise", hz] + sets(**grid), False))
                keys.append(("dens", typ, gname, hz))
    for hz in HAZARDS:
        jobs.append((["--type", "Tarn", "--direct", n, "--seed", 29, "--direct-rule", "hazard",
                      "--hazard-noise", hz], True))
        keys.append(("particles", hz))
    jobs.append((["--type", "Tarn", "--direct", n, "--seed", 29, "--direct-rule", "upward"], True))
    keys.append(("upward",))
    res = {}
    for key, (data, raster) in zip(keys, batch.run_all(jobs)):
        if key[0] == "dens":
            dt = GRIDS[0][1]["dt"] if key[2] == "default" else GRIDS[1][1]["dt"]
            res[key] = dict(rate=late_mean(data, 1), peak=smoothed_peak(data, 1, dt),
                            t=data[:, 0], nu=data[:, 1], dt=dt)
        else:
            dt = REFERENCE_DT if key[0] == "ref" else 0.1
            rate, se = direct_with_error_window(data, raster, n, 50, 100)
            res[key] = dict(rate=rate, se=se, peak=smoothed_peak(data, 3, dt), t=data[:, 0],
                            nu=smooth(data[:, 3], max(1, int(round(0.5 / dt)))))
    return res


def write_figures_5(rows, traces):
    fig, axes = plt.subplots(1, 2, figsize=(11, 3.8))
    ax = axes[0]
    for typ, colour in zip(TYPES, ("k", "tab:blue", "tab:green", "tab:orange", "tab:red")):
        for rule, style in (("upward", "--"), (REFERENCE_RULE, "-")):
            ax.errorbar(CONV_DTS, [rows[(typ, rule, dt)]["rate"] for dt in CONV_DTS],
                        yerr=[2 * rows[(typ, rule, dt)]["se"] for dt in CONV_DTS],
                        fmt="o" + style, ms=3, lw=1, color=colour,
                        label=f"{typ}, {rule}" if typ in ("Tarn", "Chow") or rule == "upward" else None)
    ax.set_xscale("log")
    ax.set_xlabel("dt, ms")
    ax.set_ylabel("direct mean rate 50-100 ms, Hz")
    ax.set_title("Direct simulation over dt\n(dashed: upward rule, solid: repolarised; bars 2 SE)",
                 fontsize=9)
    ax.legend(fontsize=7, ncol=2)
    ax = axes[1]
    # Segments of the traces after each reset, t* 0..6 ms: red where the next spike came
    # before t* = 4 ms (a re-spike near the threshold's switch-on), grey otherwise.
    shown = 0
    if traces is not None and traces.size:
        for j in range(20):
            tr = traces[traces[:, 1] == j]
            starts = np.flatnonzero(tr[:, 4] == 0)
            for a, b in zip(starts[:-1], starts[1:]):
                seg = tr[a:b]
                if seg[-1, 4] > 6 or shown >= 14:
                    if seg[-1, 4] > 6 and shown < 14 and (shown % 3 == 0):
                        part = seg[seg[:, 4] <= 6]
                        ax.plot(part[:, 4], part[:, 2], color="0.6", lw=0.8)
                        shown += 1
                    continue
                ax.plot(seg[:, 4], seg[:, 2], color="tab:red", lw=0.8)
                ax.plot(seg[:, 4], seg[:, 3], color="tab:blue", lw=0.8, ls=":")
                shown += 1
    ax.set_xlim(0, 6)
    ax.set_ylim(-80, -30)
    ax.set_xlabel("t* (time since the neuron's last spike), ms")
    ax.set_ylabel("mV")
    ax.set_title("Tarn, upward rule, dt 0.01 ms: V after a spike of neurons that fire again\n"
                 "before t* = 4 ms (red), their threshold (blue dotted), others (grey)", fontsize=9)
    fig.tight_layout()
    save(fig, os.path.join(IMG, "direct-dt.png"), dpi=90)
    plt.close(fig)


def write_figures_6(res):
    fig, axes = plt.subplots(len(TYPES), 1, figsize=(8, 2.2 * len(TYPES)), sharex=True)
    for ax, typ in zip(axes, TYPES):
        ref = res[("ref", typ)]
        ax.plot(ref["t"], ref["nu"], color="green", lw=1, label=f"direct ({REFERENCE_RULE}, dt {REFERENCE_DT} ms)")
        for (gname, _), style in zip(GRIDS, ("-", "--")):
            for hz, colour in zip(HAZARDS, ("red", "blue")):
                d = res[("dens", typ, gname, hz)]
                ax.plot(d["t"], d["nu"], color=colour, ls=style, lw=1, label=f"density, {gname} grid, {hz}")
        ax.set_ylabel(f"{typ}, Hz")
    axes[0].legend(fontsize=7, ncol=2)
    axes[-1].set_xlabel("t, ms")
    fig.tight_layout()
    save(fig, os.path.join(IMG, "accuracy.png"), dpi=90)
    plt.close(fig)


def tables_5(rows, n):
    header = ["type", "rule"] + [f"dt {dt:g}" for dt in CONV_DTS]
    rate_rows, peak_rows, share_rows = [], [], []
    for typ in TYPES:
        for rule in ("upward", REFERENCE_RULE):
            rs = [rows[(typ, rule, dt)] for dt in CONV_DTS]
            rate_rows.append([typ, rule] + [f"{r['rate']:.2f} ± {r['se']:.2f}" for r in rs])
            peak_rows.append([typ, rule] + [f"{r['peak'][1]:.0f} @ {r['peak'][0]:.1f}" for r in rs])
            share_rows.append([typ, rule] + [" / ".join(f"{100 * x:.0f}" for x in r["shares"]) for r in rs])
    return (md_table(header, rate_rows), md_table(header, peak_rows), md_table(header, share_rows))


def pct(x, ref):
    return f"{100 * (x / ref - 1):+.1f} %"


def tables_6(res):
    rows = []
    for typ in TYPES:
        ref = res[("ref", typ)]
        rows.append([typ, f"direct reference", "", f"{ref['rate']:.2f} ± {ref['se']:.2f}", "",
                     f"{ref['peak'][1]:.1f}", "", f"{ref['peak'][0]:.1f}", ""])
        for gname, _ in GRIDS:
            for hz in HAZARDS:
                d = res[("dens", typ, gname, hz)]
                rows.append(["", f"density, {gname} grid", hz, f"{d['rate']:.2f}", pct(d["rate"], ref["rate"]),
                             f"{d['peak'][1]:.1f}", pct(d["peak"][1], ref["peak"][1]), f"{d['peak'][0]:.1f}",
                             f"{d['peak'][0] - ref['peak'][0]:+.1f}"])
    acc = md_table(["type", "model", "hazard", "mean 50-100 ms, Hz", "error", "first peak, Hz",
                    "error", "at, ms", "shift, ms"], rows)
    ref = res[("ref", "Tarn")]
    dec = [
        ("density model, default grid, k hazard", res[("dens", "Tarn", "default", "k")]["rate"], None),
        ("density model, default grid, sqrt-k hazard", res[("dens", "Tarn", "default", "sqrt-k")]["rate"], None),
        ("particles fired with the density's hazard, k (own adaptation, dt 0.1 ms)",
         res[("particles", "k")]["rate"], res[("particles", "k")]["se"]),
        ("particles fired with the density's hazard, sqrt-k", res[("particles", "sqrt-k")]["rate"],
         res[("particles", "sqrt-k")]["se"]),
        ("direct, upward rule, dt 0.1 ms", res[("upward",)]["rate"], res[("upward",)]["se"]),
        (f"direct, {REFERENCE_RULE} rule, dt {REFERENCE_DT} ms (reference)", ref["rate"], ref["se"]),
    ]
    dec_rows = [[name, f"{r:.2f}" + (f" ± {se:.2f}" if se is not None else ""), pct(r, ref["rate"])]
                for name, r, se in dec]
    return acc, md_table(["Tarn, mean rate 50-100 ms", "Hz", "against the reference"], dec_rows)


def section3(batch):
    """Convergence of the density model over Nts and dt."""
    res = {}
    cases = {
        "Passive": ["--type", "Passive"] + sets(I_ind=400, sgm_V=2, t_ind=10000, t_end=300),
        "Tarn": ["--type", "Tarn"],
    }
    for name, base in cases.items():
        by_nts, by_dt = [], []
        for nts in (25, 50, 100, 200, 500):
            data, _ = batch.run(base + sets(Nts=nts, ts_end=100, dt=0.1))
            by_nts.append((nts, data))
        for dt in (0.2, 0.1, 0.05, 0.02, 0.01):
            data, _ = batch.run(base + sets(Nts=100, ts_end=100, dt=dt))
            by_dt.append((dt, data))
        res[name] = (by_nts, by_dt)
    return res


def measures(name, data):
    t, nu = data[:, 0], data[:, 1]
    if name == "Passive":
        return {"stationary rate, Hz": stationary(data, 100, 1)}
    pt, ph = first_peak(t, nu)
    return {"first peak, Hz": ph, "at, ms": pt,
            "mean last half, Hz": float(np.mean(nu[t > t[-1] / 2]))}


DIRECT_COST_BEGIN, DIRECT_COST_END = "<!-- direct cost: begin -->", "<!-- direct cost: end -->"


def machine_text(context):
    """The machine a benchmark ran on, from its JSON context and this process's cores."""
    cores = len(os.sched_getaffinity(0))
    load = context.get("load_avg", [])
    text = (f"on a machine of {context.get('num_cpus', os.cpu_count())} cores, the run pinned to "
            f"{cores} of them")
    if load:
        text += f", load average {', '.join(f'{x:.1f}' for x in load)} at its start"
    return text


def cost_table(bench):
    """Runs bench/bench_direct; its table and the machine it ran on, or a note when it is not
    built."""
    if not os.path.exists(bench):
        return f"(`{bench}` was not built when this report was made.)", ""
    r = subprocess.run([bench, "--benchmark_format=json", "--benchmark_filter=^DefaultTarnRun"],
                       check=True, capture_output=True, text=True)
    out = json.loads(r.stdout)
    rows = []
    base = None
    for b in out["benchmarks"]:
        n = int(b["N"])
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
        base = ms if n == 0 else base
        per = f"{1e6 * ms / (1000 * n):.0f}" if n else "–"
        rows.append([f"{n:g}" if n else "density alone", f"{int(b['threads'])}", f"{ms:.0f}",
                     f"{ms / base:.1f}" if base else "", per])
    return md_table(["direct N", "threads", "wall ms per run", "× density alone",
                     "ns per neuron-step"], rows), machine_text(out.get("context", {}))


def direct_cost_section(bench, label):
    """The marked body of section 4: the default Tarn run with the direct simulation beside it."""
    table, machine = cost_table(bench)
    where = f"Wall times {machine}, shared with other developers' work" if machine else \
        "Wall times on a machine shared with other work"
    return "\n".join([
        DIRECT_COST_BEGIN, "",
        "`bench/bench_direct` runs the default Tarn run (1000 steps) by the density model alone "
        "and with the direct simulation of 10³, 10⁴ and 10⁵ neurons beside it, in one command:", "",
        "    build/release/bench/bench_direct --benchmark_counters_tabular=true "
        "--benchmark_filter=^DefaultTarnRun", "",
        table, "",
        f"{where}: they vary with the load; the ratios between the rows are the figure to read. "
        "The density model's own cost does not change with the direct simulation beside it; the "
        "direct simulation costs roughly N times the cost of one neuron-step, split over the cores "
        "from 2048 neurons on. The same program's `Direct/` rows give the CPU time of one "
        "neuron-step of every type at 10³, 10⁴ and 10⁵ neurons on one and two threads, beside the "
        "density step's time per cell of the same type measured in the same run "
        "(`--benchmark_filter=^Direct/`), its `Scaling/` rows the direct step of 10⁴ to 10⁶ "
        f"Passive neurons on 1 to 8 threads. Written by {label}.", "",
        DIRECT_COST_END])


def splice_direct_cost(text):
    """Section 4's marked body in the report replaced by text."""
    with open(REPORT) as fh:
        old = fh.read()
    if DIRECT_COST_BEGIN not in old:
        sys.exit(f"{REPORT} has no {DIRECT_COST_BEGIN} marker: run the whole script")
    new = re.sub(re.escape(DIRECT_COST_BEGIN) + ".*?" + re.escape(DIRECT_COST_END),
                 lambda _: text, old, flags=re.S)
    with open(REPORT, "w") as fh:
        fh.write(new)


def md_table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def write_figures_1(rows):
    fig, axes = plt.subplots(1, 2, figsize=(10, 3.8))
    for ax, key, xlabel, sel in ((axes[0], "I", "I_ind, pA (sgm_V 2 mV)", lambda r: r["sgm"] == 2.0),
                                 (axes[1], "sgm", "sgm_V, mV (I_ind 400 pA)", lambda r: r["I"] == 400)):
        rs = sorted([r for r in rows if sel(r)], key=lambda r: r[key])
        x = [r[key] for r in rs]
        if key == "I":
            xf = np.linspace(min(x), max(x), 60)
            ax.plot(xf, [exact_passive(i, 2.0) for i in xf], "k-", lw=1, label="exact LIF")
        else:
            xf = np.linspace(min(x), max(x), 60)
            ax.plot(xf, [exact_passive(400, s) for s in xf], "k-", lw=1, label="exact LIF")
        ax.plot(x, [r["dens"] for r in rs], "o", color="red", mfc="none", label="density, default grid")
        ax.plot(x, [r["fine"] for r in rs], "s", color="darkred", mfc="none", label="density, fine grid")
        ax.errorbar(x, [r["direct"] for r in rs], yerr=[4 * r["se"] for r in rs], fmt=".",
                    color="green", label="direct (4 SE bars)")
        ax.set_xlabel(xlabel)
        ax.set_ylabel("stationary rate, Hz")
        ax.legend(fontsize=8)
    fig.tight_layout()
    save(fig, os.path.join(IMG, "passive-exact.png"), dpi=90)
    plt.close(fig)


def write_figures_3(res):
    fig, axes = plt.subplots(2, 2, figsize=(10, 6.5))
    for row, name in enumerate(("Passive", "Tarn")):
        by_nts, by_dt = res[name]
        for col, (series, what) in enumerate(((by_nts, "Nts"), (by_dt, "dt, ms"))):
            ax = axes[row][col]
            for value, data in series:
                ax.plot(data[:, 0], data[:, 1], lw=1, label=f"{what} = {value:g}")
            ax.set_title(f"{name}: density model over {what} "
                         f"({'dt 0.1 ms' if what == 'Nts' else 'Nts 100'}, ts_end 100 ms)", fontsize=9)
            ax.set_xlabel("t, ms")
            ax.set_ylabel("nu, Hz")
            ax.legend(fontsize=7)
            if name == "Tarn":
                ax.set_xlim(0, 40)
    fig.tight_layout()
    save(fig, os.path.join(IMG, "convergence.png"), dpi=90)
    plt.close(fig)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "bench", "bench_direct"))
    ap.add_argument("--quick", action="store_true", help="ten times smaller runs, to try it out")
    ap.add_argument("--render", action="store_true",
                    help="write the report again from the numbers of the last run (kept in "
                         "docs/img/validation/report-numbers.json), after a change of its text")
    ap.add_argument("--cost", action="store_true",
                    help="section 4 (the cost of the direct simulation) alone, from a run of "
                         "--bench; the rest of the report stays as it is")
    ap.add_argument("--threads", type=int, help="threads of every rdsim-batch run")
    ap.add_argument("--jobs", type=int, default=2, help="rdsim-batch runs at once")
    a = ap.parse_args()
    if a.render:
        with open(NUMBERS) as fh:
            render(json.load(fh))
        return
    global LABEL
    LABEL = run_label(__file__, sys.argv[1:])
    if a.cost:
        text = direct_cost_section(os.path.abspath(a.bench), LABEL)
        splice_direct_cost(text)
        with open(NUMBERS) as fh:
            numbers = json.load(fh)
        numbers["direct_cost"] = text
        with open(NUMBERS, "w") as fh:
            json.dump(numbers, fh, indent=1)
        print(text)
        return
    sz = dict(SIZES)
    if a.quick:
        sz.update(n_direct=2000, n_bridge=1000, n_types=(1000, 10000), n_conv=400, n_ref=2000)
    os.makedirs(IMG, exist_ok=True)
    started = time.time()
    with tempfile.TemporaryDirectory() as wd:
        batch = Batch(os.path.abspath(a.batch), wd, a.threads, a.jobs)
        s1 = section1(batch, sz)
        print(f"section 1 done after {time.time() - started:.0f} s", flush=True)
        br, br_exact = bridge_table(batch, sz)
        print(f"bridge table done after {time.time() - started:.0f} s", flush=True)
        s2 = section2(batch, sz)
        print(f"section 2 done after {time.time() - started:.0f} s", flush=True)
        s3 = section3(batch)
        print(f"section 3 done after {time.time() - started:.0f} s", flush=True)
        s5 = section5(batch, sz)
        traces = respike_traces(batch)
        print(f"section 5 done after {time.time() - started:.0f} s", flush=True)
        s6 = section6(batch, sz)
        print(f"section 6 done after {time.time() - started:.0f} s", flush=True)
    direct_cost = direct_cost_section(os.path.abspath(a.bench), LABEL)
    print(f"cost done after {time.time() - started:.0f} s", flush=True)
    write_figures_1(s1)
    write_figures_3(s3)
    write_figures_5(s5, traces)
    write_figures_6(s6)
    t5_rate, t5_peak, t5_share = tables_5(s5, sz["n_conv"])
    t6_acc, t6_dec = tables_6(s6)

    def f(x, d=2):
        return f"{x:.{d}f}"

    t1 = md_table(
        ["I_ind, pA", "sgm_V, mV", "exact, Hz", "density default, Hz (err)", "density fine, Hz (err)",
         "direct, Hz", "SE, Hz", "(direct-exact)/SE"],
        [[f"{r['I']:g}", f"{r['sgm']:g}", f(r["exact"], 3),
          f"{f(r['dens'])} ({100 * (r['dens'] / r['exact'] - 1):+.1f} %)",
          f"{f(r['fine'])} ({100 * (r['fine'] / r['exact'] - 1):+.1f} %)",
          f(r["direct"], 3), f(r["se"], 3), f"{(r['direct'] - r['exact']) / r['se']:+.1f}"] for r in s1])
    tb = md_table(
        ["dt, ms", "with bridge, Hz", "(w-exact)/SE", "end-of-step test only, Hz", "(p-exact)/SE"],
        [[f"{r['dt']:g}", f"{r['bridge'][0]:.3f} ± {r['bridge'][1]:.3f}",
          f"{(r['bridge'][0] - br_exact) / r['bridge'][1]:+.1f}",
          f"{r['plain'][0]:.3f} ± {r['plain'][1]:.3f}",
          f"{(r['plain'][0] - br_exact) / r['plain'][1]:+.1f}"] for r in br])
    n1, n2 = sz["n_types"]
    t2 = md_table(
        ["type", "density: first peak Hz @ ms", f"direct {n1:g}: peak @ ms", f"direct {n2:g}: peak @ ms",
         "density: mean last half, Hz", f"direct {n1:g}", f"direct {n2:g}"],
        [[r["type"], f"{r['dens_peak'][1]:.1f} @ {r['dens_peak'][0]:.1f}",
          f"{r[f'peak_{n1}'][1]:.1f} @ {r[f'peak_{n1}'][0]:.1f}",
          f"{r[f'peak_{n2}'][1]:.1f} @ {r[f'peak_{n2}'][0]:.1f}",
          f(r["dens_mean"]), f(r[f"mean_{n1}"]), f(r[f"mean_{n2}"])] for r in s2])
    t3 = []
    for name in ("Passive", "Tarn"):
        by_nts, by_dt = s3[name]
        for what, series in (("Nts", by_nts), ("dt, ms", by_dt)):
            keys = list(measures(name, series[0][1]).keys())
            rows = []
            for value, data in series:
                m = measures(name, data)
                rows.append([f"{value:g}"] + [f(m[k]) for k in keys])
            extra = ""
            if name == "Passive":
                extra = f" (exact {exact_passive(400, 2):.3f} Hz)"
            t3.append(f"**{name}, over {what}**{extra}\n\n" + md_table([what] + keys, rows))
    elapsed = time.time() - started
    numbers = dict(
        table1=t1, table_bridge=tb, bridge_exact=f"{br_exact:.3f}", n_bridge=f"{sz['n_bridge']:g}",
        table2=t2, direct_cost=direct_cost, table3="\n\n".join(t3), n_direct=f"{sz['n_direct']:g}", t_end=sz["t_end_ms"],
        t_skip=sz["t_skip_ms"], n1=f"{n1:g}", n2=f"{n2:g}", elapsed=f"{elapsed / 60:.1f}",
        quick=" (quick trial sizes)" if a.quick else "", made_by=LABEL,
        table5_rate=t5_rate, table5_peak=t5_peak, table5_share=t5_share, n_conv=f"{sz['n_conv']:g}",
        table6=t6_acc, table6_dec=t6_dec, n_ref=f"{sz['n_ref']:g}", ref_rule=REFERENCE_RULE,
        ref_dt=f"{REFERENCE_DT:g}")
    with open(NUMBERS, "w") as fh:
        json.dump(numbers, fh, indent=1)
    render(numbers)
    print(f"wrote {REPORT} after {elapsed:.0f} s ({batch.seconds:.0f} s in rdsim-batch)")


def render(numbers):
    with open(os.path.join(os.path.dirname(__file__), "report_template.md")) as fh:
        template = fh.read()
    numbers = {"made_by": "an earlier run", **numbers}
    if "direct_cost" not in numbers:  # numbers kept before section 4 had its markers
        numbers["direct_cost"] = "\n".join([DIRECT_COST_BEGIN, "", numbers.get("cost", ""), "",
                                            DIRECT_COST_END])
    with open(REPORT, "w") as fh:
        fh.write(template.format(**numbers))


if __name__ == "__main__":
    main()
