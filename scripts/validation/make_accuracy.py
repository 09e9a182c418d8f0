#!/usr/bin/python3
"""Runs every type by rdsim-batch, the density model with both hazards on the default and a
fine grid against the converged direct simulation, and writes the section "Accuracy of both
hazards" of docs/validation.md (and of the report's template, so that make_report.py keeps
it), with its figure in docs/img/validation/.

    nice scripts/validation/make_accuracy.py [--batch build/release/app/rdsim-batch]
                                             [--neurons 200000] [--threads 3] [--jobs 1]
                                             [--quick]

The reference: the direct simulation under the repolarised rule at dt 0.02 ms, N neurons
(--quick: 20000, to try the script out). Cases: the default stimulus, I_ind 300 and 800 pA,
sgm_V 1 and 4 mV. Mean rate over 50-100 ms with the standard error from the spike counts of
the first 1000 neurons; first peak of the fired flux (the largest 0.5-ms mean before 30 ms),
its height with the Poisson error of that window's count, and its time. --jobs runs that many
types and cases at once, each in a folder of its own (the numbers do not depend on it).
"""
import argparse
import concurrent.futures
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
from make_networks import read_csv  # noqa: E402
from provenance import run_label, stamp  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "docs", "img", "validation")
REPORT = os.path.join(ROOT, "docs", "validation.md")
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report_template.md")
BEGIN, END = "<!-- accuracy: begin -->", "<!-- accuracy: end -->"

TYPES = ("Passive", "Calmar", "Destexhe", "Chow", "Tarn")
# name, --set of the case
CASES = [("default", []), ("I_ind 300 pA", ["I_ind=300"]), ("I_ind 800 pA", ["I_ind=800"]),
         ("sgm_V 1 mV", ["sgm_V=1"]), ("sgm_V 4 mV", ["sgm_V=4"])]
# name, --set of the grid (ts_end stays 100 ms)
GRIDS = [("default grid", []), ("Nts 500", ["Nts=500"])]
HAZARDS = ("described", "refined")
T_END, MEAN_FROM, PEAK_BEFORE, WINDOW = 100.0, 50.0, 30.0, 0.5  # ms


def run(batch, work, args, tag):
    out = os.path.join(work, tag + ".csv")
    cmd = [batch, "--out", out] + args
    subprocess.run(cmd, check=True, cwd=work, stderr=subprocess.DEVNULL)
    return read_csv(out)


def sets(items):
    args = []
    for s in items:
        args += ["--set", s]
    return args


def first_peak(t, rate, dt):
    """The largest WINDOW-ms mean of rate before PEAK_BEFORE: (height, time of its middle)."""
    w = max(1, int(round(WINDOW / dt)))
    keep = t <= PEAK_BEFORE
    r = rate[keep]
    if len(r) < w:
        return float("nan"), float("nan")
    means = np.convolve(r, np.ones(w) / w, mode="valid")
    k = int(np.argmax(means))
    return float(means[k]), float(t[keep][k] + (w - 1) * dt / 2)


def reference(batch, work, type_name, case, n, threads):
    out = os.path.join(work, "ref.csv")
    raster = os.path.join(work, "raster.csv")
    args = ["--type", type_name, "--direct", str(n), "--threads", str(threads), "--seed", "7",
            "--raster", raster, "--out", out] + sets(case + ["dt=0.02", f"t_end={T_END:g}"])
    subprocess.run([batch] + args, check=True, cwd=work, stderr=subprocess.DEVNULL)
    d = read_csv(out)
    t, nu = d["t_ms"], d["nu_direct_Hz"]
    late = t > MEAN_FROM
    mean = float(np.mean(nu[late]))
    rows = np.loadtxt(raster, delimiter=",", skiprows=1, ndmin=2)
    listed = min(n, 1000)
    counts = np.zeros(listed)
    if rows.size:
        rows = rows[rows[:, 0] > MEAN_FROM]
        counts = np.bincount(rows[:, 1].astype(int), minlength=listed)[:listed].astype(float)
    se = float(np.std(counts, ddof=1) / math.sqrt(n) / ((T_END - MEAN_FROM) / 1000))
    peak, at = first_peak(t, nu, 0.02)
    peak_se = math.sqrt(max(peak, 0) * n * WINDOW / 1000) / (n * WINDOW / 1000)
    return {"mean": mean, "se": se, "peak": peak, "peak_se": peak_se, "at": at,
            "t": t.tolist()[::5], "nu": smooth(nu, 25).tolist()[::5]}


def smooth(x, k):
    return np.convolve(x, np.ones(k) / k, mode="same")


def density(batch, work, type_name, case, grid, hazard):
    d = run(batch, work, ["--type", type_name, "--hazard", hazard] +
            sets(case + grid + [f"t_end={T_END:g}"]), "density")
    t, fired = d["t_ms"], d["nu_fired_Hz"]
    mean = float(np.mean(fired[t > MEAN_FROM]))
    peak, at = first_peak(t, fired, float(t[1] - t[0]))
    return {"mean": mean, "peak": peak, "at": at, "t": t.tolist(), "fired": fired.tolist()}


def pct(x, ref):
    return f"{100 * (x - ref) / ref:+.1f} %" if ref else "–"


def section(results, meta):
    lines = [BEGIN, "", "## 6b. Accuracy of both hazards", "",
             f"Written by {meta.get('made_by', '`scripts/validation/make_accuracy.py`')} "
             f"({meta['elapsed']:.0f} s, niced, {meta['threads']} threads per run"
             f"{', %d runs at once' % meta['jobs'] if meta.get('jobs', 1) > 1 else ''}). "
             "The reference for every type and case: the direct simulation under the "
             f"repolarised rule at dt = 0.02 ms, N = {meta['N']} neurons, seed 7 (`rdsim-batch "
             f"--direct {meta['N']} --set dt=0.02`); its standard errors as in section 1 (mean) "
             "and from the Poisson count of the peak's 0.5-ms window (peak). The density model "
             "at dt = 0.1 ms with the type's default grid (Nts 100, ts_end 100 ms) and with "
             "Nts 500, with the described and the refined hazard (`--hazard refined`). Mean "
             "rate over 50–100 ms; first peak: the largest 0.5-ms mean of the fired flux "
             "(`nu_fired_Hz`, the direct simulation's spikes per step) before 30 ms, its height "
             "and time. Errors against the reference.", ""]
    lines += ["**Mean rate 50–100 ms: reference, and the density model's error**", "",
              "| type | case | reference, Hz | described, default grid | described, Nts 500 "
              "| refined, default grid | refined, Nts 500 |", "|---|---|---|---|---|---|---|"]
    for r in results:
        ref = r["ref"]
        cells = [pct(r["density"][f"{h}|{g}"]["mean"], ref["mean"]) for h in HAZARDS
                 for g, _ in GRIDS]
        lines.append(f"| {r['type']} | {r['case']} | {ref['mean']:.2f} ± {ref['se']:.2f} | " +
                     " | ".join(cells) + " |")
    lines += ["", "**First peak of the fired flux: reference (Hz @ ms), and the density "
              "model's error (height, shift)**", "",
              "| type | case | reference | described, default grid | described, Nts 500 | "
              "refined, default grid | refined, Nts 500 |", "|---|---|---|---|---|---|---|"]
    for r in results:
        ref = r["ref"]
        cells = []
        for h in HAZARDS:
            for g, _ in GRIDS:
                d = r["density"][f"{h}|{g}"]
                cells.append(f"{pct(d['peak'], ref['peak'])}, {d['at'] - ref['at']:+.1f} ms")
        lines.append(f"| {r['type']} | {r['case']} | {ref['peak']:.0f} ± {ref['peak_se']:.0f} "
                     f"@ {ref['at']:.1f} | " + " | ".join(cells) + " |")
    worst = {}
    for h in HAZARDS:
        for g, _ in GRIDS:
            key = f"{h}|{g}"
            worst[key] = (
                max(abs(r["density"][key]["mean"] / r["ref"]["mean"] - 1) for r in results),
                max(abs(r["density"][key]["peak"] / r["ref"]["peak"] - 1) for r in results),
                max(abs(r["density"][key]["peak"] / r["ref"]["peak"] - 1) for r in results
                    if r["case"] == "default"),
                max(abs(r["density"][key]["at"] - r["ref"]["at"]) for r in results
                    if r["case"] == "default"))
    lines += ["", "Largest errors over the table (mean rate; first peak in every case; first "
              "peak and its shift at the default stimulus):", "",
              "| hazard, grid | mean rate | first peak | first peak, default | shift, default |",
              "|---|---|---|---|---|"]
    for key, (m, p, pd, s) in worst.items():
        lines.append(f"| {key.replace('|', ', ')} | {100 * m:.1f} % | {100 * p:.1f} % | "
                     f"{100 * pd:.1f} % | {s:.1f} ms |")
    lines += ["", "![Both hazards against the direct simulation, default stimulus, Nts 500]"
              "(img/validation/hazards.png)", "",
              "Figure: every type at the default stimulus; grey, the direct simulation (the "
              "reference run of the table, 0.5-ms mean); blue, the described hazard; red, the "
              "refined hazard; both on Nts 500 at dt 0.1 ms, their fired flux.", "", END]
    return "\n".join(lines) + "\n"


def figure(results, path, label):
    fig, axes = plt.subplots(1, len(TYPES), figsize=(3.2 * len(TYPES), 2.8), sharex=True)
    for ax, type_name in zip(axes, TYPES):
        r = next(x for x in results if x["type"] == type_name and x["case"] == "default")
        ax.plot(r["ref"]["t"], r["ref"]["nu"], color="0.6", lw=1.5, label="direct")
        for h, colour in (("described", "tab:blue"), ("refined", "tab:red")):
            d = r["density"][f"{h}|Nts 500"]
            ax.plot(d["t"], d["fired"], color=colour, lw=1, label=h)
        ax.set_title(type_name)
        ax.set_xlim(0, 60)
        ax.set_xlabel("t, ms")
    axes[0].set_ylabel("rate, Hz")
    axes[0].legend(fontsize=7)
    fig.tight_layout()
    stamp(fig, label)
    fig.savefig(path, dpi=110)
    plt.close(fig)


COST_BEGIN, COST_END = "<!-- hazard cost: begin -->", "<!-- hazard cost: end -->"


def cost_section(bench_json, label):
    """The refined hazard's cost per cell-step against the described one's, and the density
    step's vectorised path against its reference path, from one run of bench_step
    --benchmark_filter=StepRefined --benchmark_repetitions=R --benchmark_format=json: the median
    of the repetitions and, for the ratio, their least and greatest."""
    with open(bench_json) as f:
        bench = json.load(f)
    reps = {}
    for r in bench["benchmarks"]:
        if r.get("run_type", "iteration") != "iteration":
            continue
        reps.setdefault(r.get("run_name", r["name"]), []).append(r)
    load = bench.get("context", {}).get("load_avg", [])
    load_text = (f" The machine's load average at the start: {', '.join(f'{x:.1f}' for x in load)}"
                 f" on {bench['context'].get('num_cpus', '?')} cores (shared)." if load else "")
    lines = [COST_BEGIN, "", "### The refined hazard's cost", "",
             "`build/release/bench/bench_step --benchmark_filter=StepRefined "
             f"--benchmark_repetitions={max(len(v) for v in reps.values())} "
             "--benchmark_format=json` (a firing population, dt 0.1 ms; CPU time of the thread, "
             "pinned to one core with `taskset`): ns per cell-step of the vectorised step with "
             "each hazard from the same state in alternated rounds, the median of the "
             "repetitions, and the ratio refined / described, median (least - greatest); the "
             "limits: 1.5 for Chow and Tarn, whose effective threshold is a bisection over the "
             "table, 1.1 for the others. The last column is the density step alone (the hazard "
             "of every cell, carry and depletion) with the refined hazard: the cell-by-cell "
             "reference path's time over the vectorised path's." + load_text +
             f" Written by {label}.",
             "", "| type | Nts | described, ns | refined, ns | refined / described "
             "| density step, reference / vectorised |", "|---|---|---|---|---|---|"]
    for name, rs in reps.items():
        _, type_name, nts = name.split("/")
        med = lambda key: float(np.median([r[key] for r in rs]))
        ratios = [r["vs_described"] for r in rs]
        lines.append(f"| {type_name} | {nts} | {med('described_ns'):.1f} | "
                     f"{med('refined_ns'):.1f} | {med('vs_described'):.3f} "
                     f"({min(ratios):.3f} - {max(ratios):.3f}) | {med('hazard_speedup'):.2f} |")
    lines += ["", COST_END]
    return "\n".join(lines) + "\n"


DT_BEGIN, DT_END = "<!-- direct dt: begin -->", "<!-- direct dt: end -->"
DIRECT_DTS = (0.1, 0.05, 0.02, 0.01)
DT_SEEDS = (3, 4, 5, 6)


def direct_over_dt(batch, work, n, threads, jobs=1):
    """The direct simulation's mean rate at every dt over the seeds DT_SEEDS: each type at its
    default stimulus (mean over 50-100 ms, n neurons), and the high-conductance example
    (mean-field coupling, mean over 100-500 ms, 10000 neurons). Per case and dt the seeds'
    rates; jobs runs at once."""
    path = os.path.join(ROOT, "examples", "networks", "high_conductance.json")
    cases = [(t, ["--type", t, "--direct", str(n)], "nu_direct_Hz", MEAN_FROM, [f"t_end={T_END:g}"])
             for t in TYPES]
    cases.append(("high conductance (network)", ["--network", path, "--direct", "10000"],
                  "nu_direct_P_Hz", 100, []))

    def one(job):
        (name, args, column, since, extra), dt, seed = job
        tag = f"dt{len(name)}_{dt:g}_{seed}_{abs(hash(name)) % 10**6}"
        d = run(batch, work, args + ["--threads", str(threads), "--seed", str(seed)] +
                sets([f"dt={dt:g}"] + extra), tag)
        return float(np.mean(d[column][d["t_ms"] > since]))

    todo = [(c, dt, seed) for c in cases for dt in DIRECT_DTS for seed in DT_SEEDS]
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        rates = list(pool.map(one, todo))
    rows, at = [], 0
    for c in cases:
        per_dt = []
        for _ in DIRECT_DTS:
            per_dt.append(rates[at:at + len(DT_SEEDS)])
            at += len(DT_SEEDS)
        rows.append((c[0], per_dt))
    return rows


def mean_se(values):
    v = np.asarray(values, dtype=float)
    return float(v.mean()), float(v.std(ddof=1) / math.sqrt(len(v))) if len(v) > 1 else 0.0


def dt_section(rows, n, elapsed, label, threads):
    lines = [DT_BEGIN, "", "### The direct simulation over dt", "",
             f"Written by {label} ({elapsed:.0f} s, {threads} thread(s) per run). The direct "
             "simulation's mean rate (repolarised rule; exact membrane step with the conductances "
             "frozen over the step at their values in its middle, the gates half a step ahead of "
             "the potential; each spike at its crossing within the step, the time since it and "
             "the refractory period counted from there; for Chow and Tarn the threshold of the "
             "neuron's own dV/dt where it crosses, the effective threshold V*) at every dt: "
             f"every type at its default stimulus (mean over 50–100 ms, N = {n}), and the "
             "high-conductance example network (mean-field coupling, mean over 100–500 ms, "
             "N = 10000; the exact rate of that state is 156.5 Hz); mean and standard error "
             f"over the seeds {', '.join(str(s) for s in DT_SEEDS)}. The last column: dt 0.1 ms "
             "against dt 0.01 ms, with its standard error.",
             "", "| case | " + " | ".join(f"dt {dt:g} ms, Hz" for dt in DIRECT_DTS) +
             " | 0.1 vs 0.01 |", "|---|" + "---|" * (len(DIRECT_DTS) + 1)]
    for name, per_dt in rows:
        stats = [mean_se(r) for r in per_dt]
        (m0, s0), (m1, s1) = stats[0], stats[-1]
        ratio_se = 100 * math.hypot(s0 / m1, m0 * s1 / (m1 * m1)) if m1 else 0.0
        lines.append(f"| {name} | " + " | ".join(f"{m:.2f} ± {e:.2f}" for m, e in stats) +
                     f" | {100 * (m0 - m1) / m1:+.2f} ± {ratio_se:.2f} % |")
    lines += ["", DT_END]
    return "\n".join(lines) + "\n"


def _after_networks_end(old, text):
    at = old.find(END)
    at = old.find("\n", at) + 1 if at >= 0 else len(old)
    return old[:at] + "\n" + text + old[at:]


def _before_networks(old, text):
    at = old.find("<!-- networks: begin -->")
    return old[:at] + text + "\n" + old[at:] if at >= 0 else old + "\n" + text


def splice_between(path, text, begin, end, escape_braces, insert=_after_networks_end):
    """The text between the markers begin and end of the file replaced by text; a file without
    them gets it where insert(old, text) puts it (after the accuracy section's end)."""
    with open(path) as f:
        old = f.read()
    if escape_braces:
        text = text.replace("{", "{{").replace("}", "}}")
    if begin in old:
        new = re.sub(re.escape(begin) + ".*?" + re.escape(end) + "\n?", lambda _: text, old,
                     flags=re.S)
    else:
        new = insert(old, text)
    with open(path, "w") as f:
        f.write(new)


def splice(path, text, escape_braces):
    """The accuracy section (BEGIN to END), placed before the networks' section when new."""
    splice_between(path, text, BEGIN, END, escape_braces, insert=_before_networks)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
    ap.add_argument("--neurons", type=int, default=200000)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=1,
                    help="types and cases run at once (with --direct-dt: runs at once)")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--text-only", action="store_true",
                    help="write the section again from the last run's accuracy.json")
    ap.add_argument("--direct-dt", action="store_true",
                    help="the table of the direct simulation over dt alone")
    ap.add_argument("--cost", metavar="BENCH_JSON",
                    help="the table of the refined hazard's cost from bench_step's JSON alone")
    args = ap.parse_args(argv)
    label = run_label(__file__, sys.argv[1:] if argv is None else argv)
    if args.cost:
        text = cost_section(args.cost, label)
        splice_between(REPORT, text, COST_BEGIN, COST_END, escape_braces=False)
        splice_between(TEMPLATE, text, COST_BEGIN, COST_END, escape_braces=True)
        print(text)
        return
    if args.direct_dt:
        n = 2000 if args.quick else 20000
        start = time.time()
        with tempfile.TemporaryDirectory() as work:
            rows = direct_over_dt(args.batch, work, n, args.threads, args.jobs)
        text = dt_section(rows, n, time.time() - start, label, args.threads)
        splice_between(REPORT, text, DT_BEGIN, DT_END, escape_braces=False)
        splice_between(TEMPLATE, text, DT_BEGIN, DT_END, escape_braces=True)
        print(text)
        return
    saved = os.path.join(IMG, "accuracy.json")
    if args.text_only:
        with open(saved) as f:
            s = json.load(f)
        results, meta = s["results"], s["meta"]
    else:
        n = 20000 if args.quick else args.neurons
        start = time.time()
        def one(unit):
            type_name, case_name, case = unit
            with tempfile.TemporaryDirectory() as work:
                r = {"type": type_name, "case": case_name,
                     "ref": reference(args.batch, work, type_name, case, n, args.threads),
                     "density": {}}
                for h in HAZARDS:
                    for g_name, g in GRIDS:
                        r["density"][f"{h}|{g_name}"] = density(args.batch, work, type_name,
                                                                case, g, h)
            print(type_name, case_name, f"{r['ref']['mean']:.2f}",
                  {k: round(v["mean"], 2) for k, v in r["density"].items()}, file=sys.stderr)
            return r

        units = [(t, c, case) for t in TYPES for c, case in CASES]
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            results = list(pool.map(one, units))
        meta = {"N": n, "threads": args.threads, "jobs": args.jobs,
                "elapsed": time.time() - start, "made_by": label}
        os.makedirs(IMG, exist_ok=True)
        slim = [{**r, "density": {k: {x: v[x] for x in ("mean", "peak", "at")} if
                                  not k.endswith("Nts 500") else v
                                  for k, v in r["density"].items()}} for r in results]
        if not all(r["case"] == "default" for r in slim):
            for r in slim:
                if r["case"] != "default":
                    r["ref"] = {x: r["ref"][x] for x in ("mean", "se", "peak", "peak_se", "at")}
                    r["density"] = {k: {x: v[x] for x in ("mean", "peak", "at")}
                                    for k, v in r["density"].items()}
        with open(saved, "w") as f:
            json.dump({"results": slim, "meta": meta}, f)
        results = slim
    figure(results, os.path.join(IMG, "hazards.png"), meta.get("made_by", "an earlier run"))
    text = section(results, meta)
    splice(REPORT, text, escape_braces=False)
    splice(TEMPLATE, text, escape_braces=True)
    print(text)


if __name__ == "__main__":
    main()
