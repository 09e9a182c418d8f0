#!/usr/bin/python3
"""Runs finite populations by rdsim-batch (the density model of N neurons, "finite_size", and the
direct simulation of the same N neurons) and writes the "Finite populations" section of
docs/validation.md (and of the report's template, so that make_report.py keeps it), with its
figures in docs/img/validation/finite/.

    nice scripts/validation/make_finite_size.py [--batch build/release/app/rdsim-batch]
        [--bench build/release/bench/bench_finite_size] [--quick] [--jobs 4]

For every case and N it runs several seeds of each side and gives the rate's mean and its
standard deviation over time in 1-ms bins, each with the standard error over the seeds, and the
power spectra of the rate (Welch, averaged over the seeds). --quick runs fewer seeds, sizes and
shorter runs to try the script out.
"""
import argparse
import concurrent.futures
import json
import os
import pickle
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
from make_networks import read_csv  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(ROOT, "examples", "networks")
IMG = os.path.join(ROOT, "docs", "img", "validation", "finite")
REPORT = os.path.join(ROOT, "docs", "validation.md")
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report_template.md")
BEGIN, END = "<!-- finite populations: begin -->", "<!-- finite populations: end -->"

# A single population is a network of one, which runs exactly as the single run.
SINGLE = {
    "Passive": {"type": "Passive", "controls": {"I_ind": 400, "t_ind": 100000, "sgm_V": 2}},
    "Tarn": {"type": "Tarn", "controls": {"I_ind": 500, "t_ind": 100000}},
}

# name, network (a file of examples/networks or a single population), couplings of the direct
# simulation that differ for it
CASES = [
    ("Passive", "Passive", ["mean-field"]),
    ("Tarn", "Tarn", ["mean-field"]),
    ("E-I asynchronous", "ei_async.json", ["mean-field", "sparse"]),
    ("inhibition-paced gamma", "gamma.json", ["mean-field", "sparse"]),
]

FULL = dict(sizes=(100, 300, 1000, 3000, 10000), seeds=5, t_end_ms=3000, skip_ms=1000)
QUICK = dict(sizes=(100, 1000), seeds=2, t_end_ms=1000, skip_ms=400)


def network_text(net, N, t_end_ms):
    """The case's network with its populations scaled to N neurons in all (their shares as in
    the file) and every population finite."""
    if net in SINGLE:
        doc = {"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": t_end_ms,
               "populations": {"P": dict(SINGLE[net], N=N)}}
    else:
        with open(os.path.join(EXAMPLES, net)) as f:
            doc = json.load(f)
        doc["t_end"] = t_end_ms
        pops = doc["populations"]
        total = sum(p["N"] for p in pops.values())
        for p in pops.values():
            p["N"] = max(1, int(round(N * p["N"] / total)))
    for p in doc["populations"].values():
        p["finite_size"] = True
        # the drive on for the whole run (the examples end their step stimulus at 1 s)
        p.setdefault("controls", {})["t_ind"] = 100000
        # the single runs' default hazard, for every case alike
        p["hazard"] = "described"
        p.pop("synaptic_noise", None)
    return json.dumps(doc, indent=1)


def run_one(batch, text, side, coupling, seed, N):
    """One run: side "finite" (the density model of N neurons) or "direct" (N neurons directly
    simulated). The per-step rates of every population, or None when the network is refused
    (sparse coupling with more synapses than presynaptic neurons)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "net.json")
        with open(path, "w") as f:
            f.write(text)
        out = os.path.join(tmp, "out.csv")
        # one thread a run: the runs themselves share the cores
        cmd = [batch, "--network", path, "--out", out, "--seed", str(seed), "--threads", "1"]
        if side == "direct":
            cmd += ["--direct", str(N), "--direct-coupling", coupling]
        t0 = time.time()
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            return None, r.stderr.strip().splitlines()[-1] if r.stderr.strip() else "refused"
        return read_csv(out), time.time() - t0


def rate_column(course, pop, side):
    if side == "direct":
        return course[f"nu_direct_{pop}_Hz"]
    # The flux that fired in each step is the drawn count over N dt.
    return course.get(f"nu_fired_{pop}_Hz", course[f"nu_{pop}_Hz"])


def binned(t_ms, x, skip_ms):
    dt = t_ms[1] - t_ms[0]
    per = max(1, int(round(1.0 / dt)))
    x = x[t_ms > skip_ms]
    n = len(x) // per * per
    return x[:n].reshape(-1, per).mean(axis=1)


def spectrum(bins):
    """Welch power spectrum (Hz²/Hz) of the 1-ms binned rate, 256-ms segments."""
    seg = min(256, len(bins))
    x = bins - bins.mean()
    hops = range(0, len(x) - seg + 1, seg // 2)
    w = np.hanning(seg)
    p = np.mean([np.abs(np.fft.rfft(x[h:h + seg] * w)) ** 2 for h in hops], axis=0)
    p *= 2 * 1e-3 / np.sum(w ** 2)
    return np.fft.rfftfreq(seg, 1e-3), p


def mean_se(values):
    v = np.asarray(values, dtype=float)
    if len(v) < 2:
        return float(v.mean()), float("nan")
    return float(v.mean()), float(v.std(ddof=1) / np.sqrt(len(v)))


def populations_of(text):
    return list(json.loads(text)["populations"])


def measure_all(batch, sizes, jobs):
    """{(case, side, coupling, N): {pop: {"mean": [...], "sd": [...], "psd": [...]}}, seconds}"""
    tasks = []
    for name, net, couplings in CASES:
        for N in sizes["sizes"]:
            text = network_text(net, N, sizes["t_end_ms"])
            for seed in range(1, sizes["seeds"] + 1):
                tasks.append((name, "finite", "", N, seed, text))
                for c in couplings:
                    tasks.append((name, "direct", c, N, seed, text))
    results, seconds, refused = {}, {}, {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(run_one, batch, t[5], t[1], t[2], t[4], t[3]): t for t in tasks}
        for fut in concurrent.futures.as_completed(futures):
            name, side, coupling, N, seed, text = futures[fut]
            course, extra = fut.result()
            key = (name, side, coupling, N)
            if course is None:
                refused[key] = extra
                continue
            seconds.setdefault(key, []).append(extra)
            for pop in populations_of(text):
                b = binned(course["t_ms"], rate_column(course, pop, side), sizes["skip_ms"])
                f, p = spectrum(b)
                entry = results.setdefault(key, {}).setdefault(pop, {"mean": [], "sd": [], "psd": []})
                entry["mean"].append(float(b.mean()))
                entry["sd"].append(float(b.std(ddof=1)))
                entry["psd"].append(p)
                entry["f"] = f
    return results, seconds, refused


def cost_table(bench):
    """The benchmark's time per step of the density model, deterministic and finite."""
    if not bench or not os.path.exists(bench):
        return None
    r = subprocess.run([bench, "--benchmark_format=json"], capture_output=True, text=True,
                       check=True)
    rows = []
    for b in json.loads(r.stdout)["benchmarks"]:
        rows.append((b["name"], b["real_time"], b["time_unit"]))
    return rows


def figure_spectra(results, name, pops, N, couplings, path):
    fig, axes = plt.subplots(1, len(pops), figsize=(4.2 * len(pops), 3.2), squeeze=False)
    for ax, pop in zip(axes[0], pops):
        for side, c, style, label in [("finite", "", "k", "density, finite_size")] + \
                [("direct", c, s, f"direct, {c}") for c, s in zip(couplings, ("C1", "C2"))]:
            e = results.get((name, side, c, N), {}).get(pop)
            if not e:
                continue
            ax.semilogy(e["f"][1:], np.mean(e["psd"], axis=0)[1:], style, lw=1, label=label)
        ax.set_xlim(0, 300)
        ax.set_xlabel("f, Hz")
        ax.set_ylabel(f"power of nu {pop}, Hz²/Hz")
        ax.grid(True, alpha=0.3)
    axes[0, 0].set_title(f"{name}, N = {N}", fontsize=9)
    axes[0, 0].legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def figure_scaling(results, sizes, path):
    fig, ax = plt.subplots(figsize=(5.5, 3.8))
    for (name, net, couplings), colour in zip(CASES, ("C0", "C1", "C2", "C3")):
        pop = populations_of(network_text(net, 100, 100))[0]
        for side, c, marker in [("finite", "", "o-")] + [("direct", "mean-field", "s--")]:
            xs, ys = [], []
            for N in sizes["sizes"]:
                e = results.get((name, side, c, N), {}).get(pop)
                if e:
                    xs.append(N)
                    ys.append(np.mean(e["sd"]))
            if xs:
                ax.loglog(xs, ys, marker, color=colour, ms=3, lw=1,
                          label=f"{name} {pop}, " + ("finite_size" if side == "finite" else "direct"))
    n = np.array(sizes["sizes"], dtype=float)
    ax.loglog(n, 60 / np.sqrt(n), "k:", lw=1, label="∝ 1/√N")
    ax.set_xlabel("N")
    ax.set_ylabel("s.d. of the rate in 1-ms bins, Hz")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=6)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def slug(name):
    return re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")


def fmt(ms):
    m, s = ms
    return f"{m:.2f} ± {s:.2f}" if np.isfinite(s) else f"{m:.2f}"


def section(results, seconds, refused, sizes, cost, elapsed, quick):
    lines = [BEGIN, "", "## 8. Finite populations", ""]
    lines += [
        "Written by `scripts/validation/make_finite_size.py`" + (" with --quick" if quick else "") +
        f" ({elapsed:.0f} s, niced, on a shared machine). Each case runs as a network of its "
        f"populations scaled to N neurons in all; t_end {sizes['t_end_ms']} ms, dt 0.1 ms, the "
        f"first {sizes['skip_ms']} ms left out; {sizes['seeds']} seeds per side. The density "
        "model with `finite_size` (every step's count of spikes drawn, the survivors' variances "
        "carried over t*) is set against the direct simulation of the same N neurons, mean-field "
        "and, for the networks, sparse. Every population uses the described hazard (the single runs' "
        "default) without synaptic noise. The rate is the fired flux of every step "
        "(`nu_fired_<pop>_Hz`: the count drawn over N dt), binned in 1 ms; mean and s.d. over time are "
        "given with the standard error over the seeds; the error column is the finite-size s.d. "
        "against the mean-field direct simulation's.", ""]
    lines += ["| case | population | N | mean, finite_size, Hz | mean, direct, Hz | s.d., "
              "finite_size, Hz | s.d., direct mean-field, Hz | s.d., direct sparse, Hz | "
              "s.d. error |", "|---|---|---|---|---|---|---|---|---|"]
    for name, net, couplings in CASES:
        pops = populations_of(network_text(net, 100, 100))
        for pop in pops:
            for N in sizes["sizes"]:
                fin = results.get((name, "finite", "", N), {}).get(pop)
                mf = results.get((name, "direct", "mean-field", N), {}).get(pop)
                sp = results.get((name, "direct", "sparse", N), {}).get(pop)
                if fin is None:
                    continue
                sd_f, sd_m = mean_se(fin["sd"]), mean_se(mf["sd"]) if mf else None
                err = f"{100 * (sd_f[0] / sd_m[0] - 1):+.1f} %" if sd_m and sd_m[0] > 0 else "—"
                sparse = fmt(mean_se(sp["sd"])) if sp else (
                    "refused" if (name, "direct", "sparse", N) in refused else "—")
                lines.append(f"| {name} | {pop} | {N} | {fmt(mean_se(fin['mean']))} | "
                             f"{fmt(mean_se(mf['mean'])) if mf else '—'} | {fmt(sd_f)} | "
                             f"{fmt(sd_m) if sd_m else '—'} | {sparse} | {err} |")
    lines += ["", "\"refused\": the sparse network cannot be drawn at that N (more synapses per "
              "neuron than presynaptic neurons).", ""]
    lines += ["![s.d. against N](img/validation/finite/scaling.png)", ""]
    mid = 1000 if 1000 in sizes["sizes"] else sizes["sizes"][-1]
    for name, net, couplings in CASES:
        lines += [f"![{name} spectra](img/validation/finite/{slug(name)}.png)", ""]
    lines += [f"The spectra are of the 1-ms binned rate at N = {mid}, averaged over the seeds.",
              ""]
    lines += ["Whole-run times (process, one seed, mean over the seeds) at the largest N:", "",
              "| case | N | density finite_size, s | direct mean-field, s |", "|---|---|---|---|"]
    big = sizes["sizes"][-1]
    for name, net, couplings in CASES:
        f = seconds.get((name, "finite", "", big))
        d = seconds.get((name, "direct", "mean-field", big))
        if f and d:
            lines.append(f"| {name} | {big} | {np.mean(f):.2f} | {np.mean(d):.2f} |")
    if cost:
        lines += ["", "Cost per step of the density model (`bench_finite_size`, one population, "
                  "Passive and Tarn, default grid, N = 0 the deterministic step; real time of one "
                  "run, so a busy machine moves it by tens of per cent):", "", "| benchmark | time |", "|---|---|"]
        lines += [f"| {n} | {t:.0f} {u} |" for n, t, u in cost]
    lines += ["", "Assumed: the neurons are independent given the population's input; the "
              "conductances fluctuate only through the presynaptic rates (in the sparse direct "
              "simulation each neuron also has its own presynaptic sample, which the density "
              "model does not see).", "", END]
    return "\n".join(lines)


def put_section(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN in doc:
        doc = doc[:doc.index(BEGIN)] + text + doc[doc.index(END) + len(END):]
    else:
        at = doc.find("## References")
        doc = doc + "\n" + text + "\n" if at < 0 else doc[:at] + text + "\n\n" + doc[at:]
    with open(path, "w") as f:
        f.write(doc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "bench",
                                                    "bench_finite_size"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", metavar="FILE",
                    help="also keep the measured numbers in FILE (a pickle), for --render")
    ap.add_argument("--render", metavar="FILE",
                    help="write the section again from the numbers kept in FILE, running nothing")
    a = ap.parse_args()
    sizes = QUICK if a.quick else FULL
    os.makedirs(IMG, exist_ok=True)
    t0 = time.time()
    if a.render:
        with open(a.render, "rb") as f:
            results, seconds, refused, cost, elapsed = pickle.load(f)
        t0 -= elapsed
    else:
        results, seconds, refused = measure_all(a.batch, sizes, a.jobs)
        cost = cost_table(a.bench)
        if a.keep:
            with open(a.keep, "wb") as f:
                pickle.dump((results, seconds, refused, cost, time.time() - t0), f)
    mid = 1000 if 1000 in sizes["sizes"] else sizes["sizes"][-1]
    for name, net, couplings in CASES:
        figure_spectra(results, name, populations_of(network_text(net, 100, 100)), mid, couplings,
                       os.path.join(IMG, f"{slug(name)}.png"))
    figure_scaling(results, sizes, os.path.join(IMG, "scaling.png"))
    text = section(results, seconds, refused, sizes, cost, time.time() - t0, a.quick)
    for path in (REPORT, TEMPLATE):
        put_section(path, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
