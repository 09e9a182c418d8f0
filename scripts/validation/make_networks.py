#!/usr/bin/python3
"""Runs the example networks by rdsim-batch (density model, and the direct simulation in both
couplings) and writes the "Networks" section of docs/validation.md (and of the report's
template, so that make_report.py keeps it), with its figures in docs/img/validation/networks/.

    nice scripts/validation/make_networks.py [--batch build/release/app/rdsim-batch] [--quick]
    scripts/validation/make_networks.py --cost [--bench build/release/bench/bench_network]

Every population stands for 10^4 neurons in the direct simulation (--quick: 10^3 and shorter
runs, to try the script out). --cost runs the network benchmark alone and writes its table (the
part "Networks: cost"), leaving the rest as it is.
"""
import argparse
import json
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

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(ROOT, "examples", "networks")
IMG = os.path.join(ROOT, "docs", "img", "validation", "networks")
REPORT = os.path.join(ROOT, "docs", "validation.md")
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report_template.md")
BEGIN, END = "<!-- networks: begin -->", "<!-- networks: end -->"
COST_BEGIN, COST_END = "<!-- networks cost: begin -->", "<!-- networks cost: end -->"

# Passive membrane as the examples use it: k = g_ph * tau_m / C_membr.
TAU_M, C_MEMBR = 0.0144, 0.0007

# name, file, extra --set, what is measured, caption
CASES = [
    ("feed-forward", "feed_forward.json", [], "rates", "feed-forward pair, default grid"),
    ("feed-forward, fine grid", "feed_forward.json",
     ["dt=0.05", "pre.Nts=400", "post.Nts=400", "pre.ts_end=100", "post.ts_end=100"], "rates",
     "feed-forward pair, dt 0.05 ms, Nts 400"),
    ("E-I asynchronous", "ei_async.json", [], "rates", "excitatory-inhibitory, asynchronous"),
    ("inhibition-paced gamma", "gamma.json", [], "oscillation", "E-I, inhibition-paced gamma"),
    ("Poisson input", "poisson_input.json", [], "plateaus", "one population, stepped Poisson input"),
    ("high conductance", "high_conductance.json", [], "rates",
     "one population in a conductance-driven state (k about 17)"),
]


def read_csv(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return {name: data[:, j] for j, name in enumerate(header)}


def read_profiles(path):
    rows = {}
    with open(path) as f:
        header = f.readline().strip().split(",")
        for line in f:
            parts = line.strip().split(",")
            rows.setdefault(parts[0], []).append([float(x) for x in parts[1:]])
    return {pop: {h: np.array([r[j] for r in v]) for j, h in enumerate(header[1:])}
            for pop, v in rows.items()}


def mean_and_se(x, blocks=10):
    """Mean, and the standard error from the means of consecutive blocks."""
    x = np.asarray(x)
    n = len(x) // blocks * blocks
    if n < blocks:
        return float(np.mean(x)), float("nan")
    b = x[len(x) - n:].reshape(blocks, -1).mean(axis=1)
    return float(np.mean(x)), float(np.std(b, ddof=1) / np.sqrt(blocks))


def spectrum_peak(t_ms, nu):
    """Frequency (Hz) and amplitude (Hz) of the strongest component of the rate: the peak of
    its Hann-windowed power spectrum, zero-padded eightfold to place the peak between bins."""
    x = np.asarray(nu) - np.mean(nu)
    w = np.hanning(len(x))
    dt_s = (t_ms[1] - t_ms[0]) / 1000
    n = 8 * len(x)
    f = np.fft.rfftfreq(n, dt_s)
    a = np.abs(np.fft.rfft(x * w, n)) * 2 / np.sum(w)
    band = (f > 5) & (f < 300)
    k = np.argmax(np.where(band, a, 0))
    return float(f[k]), float(a[k])


def profile_column(profile, name, unit):
    """A profile column by its file name with the unit (ro_Hz); files written before the
    columns carried their units name it bare (ro)."""
    return profile[f"{name}_{unit}"] if f"{name}_{unit}" in profile else profile[name]


def mean_k(profile):
    """The hazard's k = g_ph tau_m / C_membr, weighted by the density over t*."""
    w = profile_column(profile, "ro", "Hz")
    g = profile_column(profile, "g_ph", "mS_per_cm2")
    return float(np.sum(w * g) / np.sum(w) * TAU_M / C_MEMBR)


def run(batch, workdir, path, sets, direct, coupling, seed=1):
    out = os.path.join(workdir, "out.csv")
    prof = os.path.join(workdir, "prof.csv")
    cmd = [batch, "--network", path, "--out", out, "--profiles", prof, "--direct", str(direct),
           "--seed", str(seed), "--direct-coupling", coupling]
    for s in sets:
        cmd += ["--set", s]
    t0 = time.time()
    subprocess.run(cmd, check=True, capture_output=True, text=True)
    return read_csv(out), read_profiles(prof), time.time() - t0


# The density model's variants: every population's hazard and synaptic noise.
VARIANTS = {
    "described": {"hazard": "described", "synaptic_noise": "off"},
    "refined": {"hazard": "refined", "synaptic_noise": "off"},
    "refined_syn": {"hazard": "refined", "synaptic_noise": "diffusion"},
}


def run_density_variant(batch, workdir, path, sets, variant):
    """The density model alone with every population's hazard and synaptic noise as given."""
    with open(path) as f:
        net = json.load(f)
    for pop in net["populations"].values():
        pop.update(VARIANTS[variant])
    edited = os.path.join(workdir, variant + ".json")
    with open(edited, "w") as f:
        json.dump(net, f)
    out = os.path.join(workdir, "out_" + variant + ".csv")
    cmd = [batch, "--network", edited, "--out", out]
    for s in sets:
        cmd += ["--set", s]
    subprocess.run(cmd, check=True, capture_output=True, text=True)
    return read_csv(out)


def populations(path):
    with open(path) as f:
        return list(json.load(f)["populations"])


def measure(kind, course, pops, skip_ms):
    """The rates of each population (a run without the direct simulation: the density's
    alone)."""
    t = course["t_ms"]
    keep = t > skip_ms
    out = {}
    for p in pops:
        direct = f"nu_direct_{p}_Hz" in course
        if kind == "plateaus":
            # The second half of each 200 ms plateau.
            for start in (0, 200, 400):
                sel = (t > start + 100) & (t <= start + 200)
                if not sel.any():
                    continue
                row = {"density": float(np.mean(course[f"nu_fired_{p}_Hz"][sel]))}
                if direct:
                    row["direct"] = mean_and_se(course[f"nu_direct_{p}_Hz"][sel])
                out[f"{p} {start}-{start + 200} ms"] = row
        else:
            row = {"density": float(np.mean(course[f"nu_fired_{p}_Hz"][keep]))}
            if direct:
                row["direct"] = mean_and_se(course[f"nu_direct_{p}_Hz"][keep])
            if kind == "oscillation" and direct:
                row["f_density"], row["a_density"] = spectrum_peak(t[keep], course[f"nu_{p}_Hz"][keep])
                row["f_direct"], row["a_direct"] = spectrum_peak(t[keep], course[f"nu_direct_{p}_Hz"][keep])
            out[p] = row
    return out


def figure(name, caption, courses, pops, path):
    fig, axes = plt.subplots(len(pops), 1, figsize=(7, 2.2 * len(pops)), sharex=True,
                             squeeze=False)
    for ax, p in zip(axes[:, 0], pops):
        for label, (course, style) in courses.items():
            if label == "density":
                ax.plot(course["t_ms"], course[f"nu_{p}_Hz"], "k", lw=1.2, label="density")
            else:
                # the direct rate smoothed over 1 ms for the eye
                x = course[f"nu_direct_{p}_Hz"]
                w = max(1, int(round(1 / (course["t_ms"][1] - course["t_ms"][0]))))
                xs = np.convolve(x, np.ones(w) / w, mode="same")
                ax.plot(course["t_ms"], xs, style, lw=0.7, alpha=0.8, label=label)
        ax.set_ylabel(f"nu {p}, Hz")
        ax.grid(True, alpha=0.3)
    axes[0, 0].set_title(caption)
    axes[0, 0].legend(loc="upper right", fontsize=8)
    axes[-1, 0].set_xlabel("t, ms")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def section(results, sizes, elapsed, quick, batch_seconds):
    lines = [BEGIN, "", "## 7. Networks", ""]
    lines += [
        "Written by `scripts/validation/make_networks.py`" + (" with --quick" if quick else "") +
        f", which runs the networks of `examples/networks/` by `rdsim-batch --network` with the "
        f"direct simulation beside them in both couplings ({elapsed:.0f} s, niced, on "
        f"{len(os.sched_getaffinity(0))} cores of a shared {os.cpu_count()}-core machine). "
        "Every population stands for "
        f"N = {sizes['N']} neurons in the direct simulation; seed 1. Rates are means over "
        f"t > {sizes['skip_ms']} ms (the Poisson case: over the second half of each plateau); "
        "the direct simulation's standard error is that of ten consecutive blocks. k is the "
        "hazard's g_ph·tau_m/C_membr weighted by the density at the end of the run: the "
        "membrane time constant over the cells' effective one, which the synapses raise.", ""]
    lines += ["| case | population | described, Hz | refined, Hz | refined + synaptic noise, Hz | "
              "mean-field direct, Hz | sparse direct, Hz | described vs mean-field | "
              "refined vs mean-field | refined + synaptic noise vs sparse | k |",
              "|---|---|---|---|---|---|---|---|---|---|---|"]
    errors = {"described": [], "refined": [], "refined_syn": []}
    for r in results:
        for p, row in r["mf"].items():
            sp = r["sparse"][p]
            m, se = row["direct"]
            s, sse = sp["direct"]
            d = {v: r.get(v, {}).get(p, float("nan")) for v in VARIANTS}
            err = {"described": (d["described"] - m) / m * 100 if m else float("nan"),
                   "refined": (d["refined"] - m) / m * 100 if m else float("nan"),
                   "refined_syn": (d["refined_syn"] - s) / s * 100 if s else float("nan")}
            for v in VARIANTS:
                errors[v].append(abs(err[v]))
            k = r["k"].get(p.split()[0], float("nan"))
            lines.append(f"| {r['name']} | {p} | {d['described']:.2f} | {d['refined']:.2f} | "
                         f"{d['refined_syn']:.2f} | {m:.2f} ± {se:.2f} | {s:.2f} ± {sse:.2f} | "
                         f"{err['described']:+.1f} % | {err['refined']:+.1f} % | "
                         f"{err['refined_syn']:+.1f} % | {k:.2f} |")
    lines += [""]
    mean_err = {v: float(np.nanmean(errors[v])) for v in VARIANTS}
    osc = [r for r in results if r["kind"] == "oscillation"]
    if osc:
        lines += ["The oscillating network: frequency of the rate's spectral peak and the amplitude "
                  "of that component.", "",
                  "| population | density | mean-field direct | sparse direct |", "|---|---|---|---|"]
        for r in osc:
            for p, row in r["mf"].items():
                sp = r["sparse"][p]
                lines.append(f"| {p} | {row['f_density']:.1f} Hz, {row['a_density']:.1f} Hz | "
                             f"{row['f_direct']:.1f} Hz, {row['a_direct']:.1f} Hz | "
                             f"{sp['f_direct']:.1f} Hz, {sp['a_direct']:.1f} Hz |")
        lines += [""]
    for r in results:
        lines += [f"![{r['name']}](img/validation/networks/{r['slug']}.png)", ""]
    lines += [
        "Reading the table: the mean-field direct simulation makes the density model's own "
        "assumption (every neuron of a population sees the same conductance), so its difference "
        "to the density model is the density approximation itself; the sparse network adds what "
        "a network of individual partners adds (shot noise of the synaptic input, a conductance "
        "that fluctuates from neuron to neuron). Sparse coupling adds g per spike, whose steady "
        "mean g·K·r·dt/(1 − e^(−dt/tau)) exceeds the mean-field g·K·r·tau by about dt/(2 tau): "
        "1 % for AMPA at dt = 0.1 ms.", "",
        "The three density columns differ only in every population's hazard and synaptic "
        "noise: the described hazard (its noise sgm_V/k), the refined hazard (`\"hazard\": "
        "\"refined\"`, noise sgm_V/√k and the other pieces of section 6b) and the refined "
        "hazard with the diffusion noise of the synaptic input (`\"synaptic_noise\": "
        "\"diffusion\"`). The described and refined errors are against the mean-field direct "
        "simulation, which makes the density model's own assumption of one conductance per "
        "population; the synaptic noise stands for the shot noise of the sparse network, so its "
        "error is against the sparse direct simulation. The diffusion formula holds where the "
        "synapses decay faster than the membrane's effective time constant tau_m/k; at high "
        "conductance (k ≈ 17, tau_m/k ≈ 0.9 ms against AMPA's 5 ms) the fluctuation is "
        "quasi-static and the formula overshoots, so the example runs without it (its column "
        "there shows what it would do) and a run with it says so at its end. The examples give "
        "each case the grid it needs: the high-conductance population Nts 500 (dts 0.2 ms, a "
        "quarter of tau_m/k); the other examples the default grid, whose own error (up to "
        "−7 %, section 6b) the fine-grid rows take away. "
        f"Mean absolute error over the rows above: {mean_err['described']:.1f} % described, "
        f"{mean_err['refined']:.1f} % refined, {mean_err['refined_syn']:.1f} % refined with "
        "synaptic noise (against the sparse network).", "",
        f"rdsim-batch took {batch_seconds:.0f} s of the script's time.", "", END]
    return "\n".join(lines) + "\n"


def cost_section(bench):
    """Runs bench_network's network rows once; the table of its figures."""
    cmd = [bench, "--benchmark_format=json",
           "--benchmark_filter=^NetworkDensity|^NetworkDirect|^HighConductance"]
    out = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    rows = {re.sub(r"/(min_time|iterations):[^/]*|/real_time", "", b["name"]): b
            for b in out["benchmarks"]}
    one, two = rows["NetworkDensity/1"], rows["NetworkDensity/2"]
    context = out.get("context", {})
    load = context.get("load_avg", [])
    machine = (f"on a machine of {context.get('num_cpus', os.cpu_count())} cores, the run pinned "
               f"to {len(os.sched_getaffinity(0))} of them"
               + (f", load average {', '.join(f'{x:.1f}' for x in load)} at its start"
                  if load else "")
               + ", shared with other developers' work")
    lines = [COST_BEGIN, "", "### Networks: cost", "",
             "One run of `bench/bench_network` (1000 steps of 0.1 ms, Nts 100, Passive "
             "populations; the pair is coupled both ways and has an input; the direct "
             "simulation has 10^4 neurons in all, 8000 and 2000):", "",
             "    " + " ".join(os.path.relpath(c, ROOT) if os.path.isabs(c) else c for c in cmd), "",
             "| run | wall ms | CPU ms | ns per neuron-step | × the pair's density run |",
             "|---|---|---|---|---|"]
    base = two["real_time"]
    for name, label in (("NetworkDensity/1", "density, one population"),
                        ("NetworkDensity/2", "density, the pair"),
                        ("NetworkDirect/0", "pair + direct, mean-field"),
                        ("NetworkDirect/1", "pair + direct, sparse")):
        b = rows[name]
        per = b.get("per_neuron_step")
        per_text = f"{per * 1e9:.0f}" if per else "–"
        lines.append(f"| {label} | {b['real_time']:.1f} | {b['cpu_time']:.1f} | {per_text} | "
                     f"{b['real_time'] / base:.1f} |")
    lines += ["", f"The pair costs {two['real_time'] / one['real_time']:.2f} times one population "
              f"(CPU time: {two['cpu_time'] / one['cpu_time']:.2f} times). The last column is the "
              "density model's speed-up over the direct simulation of the same network.", "",
              "The high-conductance example as its file has it (one Passive population of Nts "
              "500, 500 ms) with its direct simulation of 10^4 neurons, on 1 and 8 threads (rows "
              "`HighConductance/coupling/threads`, the best of three runs):", "",
              "| run | threads | wall ms | × the density run on as many threads |",
              "|---|---|---|---|"]
    for threads in (1, 8):
        for coupling, label in ((0, "density"), (1, "+ direct, mean-field"),
                                (2, "+ direct, sparse")):
            b = rows[f"HighConductance/coupling:{coupling}/threads:{threads}"]
            lines.append(f"| {label} | {threads} | {b['run_ms']:.0f} | {b['vs_density']:.1f} |")
    lines += ["", f"Wall times {machine}: the ratios are the figures to read.", "", COST_END]
    return "\n".join(lines) + "\n"


def splice(path, text, escape_braces, begin=BEGIN, end=END):
    with open(path) as f:
        old = f.read()
    if escape_braces:
        text = text.replace("{", "{{").replace("}", "}}")
    if begin in old:
        new = re.sub(re.escape(begin) + ".*?" + re.escape(end) + "\n?", lambda _: text, old,
                     flags=re.S)
    elif begin == COST_BEGIN and END in old:
        at = old.find(END) + len(END) + 1
        new = old[:at] + "\n" + text + old[at:]
    else:
        at = old.find("## References")
        new = old[:at] + text + "\n" + old[at:] if at >= 0 else old + "\n" + text
    with open(path, "w") as f:
        f.write(new)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--cost", action="store_true", help="the benchmark's table alone")
    ap.add_argument("--text-only", action="store_true",
                    help="write the section again from the last run's results.json")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "bench",
                                                    "bench_network"))
    args = ap.parse_args(argv)
    if args.text_only:
        # The section again from the last run's figures (results.json), without running.
        with open(os.path.join(IMG, "results.json")) as f:
            saved = json.load(f)
        text = section(saved["results"], saved["sizes"], saved["elapsed"], saved["quick"],
                       saved["batch_seconds"])
        splice(REPORT, text, escape_braces=False)
        splice(TEMPLATE, text, escape_braces=True)
        print(text)
        return
    if args.cost:
        text = cost_section(args.bench)
        splice(REPORT, text, escape_braces=False, begin=COST_BEGIN, end=COST_END)
        splice(TEMPLATE, text, escape_braces=True, begin=COST_BEGIN, end=COST_END)
        print(text)
        return
    sizes = {"N": 1000 if args.quick else 10000, "skip_ms": 100}
    os.makedirs(IMG, exist_ok=True)
    start = time.time()
    batch_seconds = 0.0
    results = []
    with tempfile.TemporaryDirectory() as work:
        for name, file, sets, kind, caption in CASES:
            path = os.path.join(EXAMPLES, file)
            pops = populations(path)
            sets = list(sets) + [f"{p}.N={sizes['N']}" for p in pops]
            if args.quick:
                sets.append("t_end=" + ("600" if kind == "plateaus" else "200"))
            M = sizes["N"] * len(pops)
            r = {"name": name, "kind": kind, "slug": re.sub(r"[^a-z0-9]+", "_", name.lower())}
            courses = {}
            for coupling, style in (("mean-field", "tab:blue"), ("sparse", "tab:orange")):
                course, profiles, secs = run(args.batch, work, path, sets, M, coupling)
                batch_seconds += secs
                r["mf" if coupling == "mean-field" else "sparse"] = measure(
                    kind, course, pops, sizes["skip_ms"])
                r["k"] = {p: mean_k(profiles[p]) for p in pops}
                courses["density"] = (course, "k")
                courses[f"{coupling} direct"] = (course, style)
                print(f"{name} ({coupling}): {secs:.0f} s", file=sys.stderr)
            for variant in VARIANTS:
                course_v = run_density_variant(args.batch, work, path, sets, variant)
                r[variant] = {key: row["density"] for key, row in
                              measure(kind, course_v, pops, sizes["skip_ms"]).items()}
            figure(name, caption, courses, pops, os.path.join(IMG, r["slug"] + ".png"))
            results.append(r)
    with open(os.path.join(IMG, "results.json"), "w") as f:
        json.dump({"results": results, "sizes": sizes, "elapsed": time.time() - start,
                   "quick": args.quick, "batch_seconds": batch_seconds}, f, indent=1)
    text = section(results, sizes, time.time() - start, args.quick, batch_seconds)
    splice(REPORT, text, escape_braces=False)
    splice(TEMPLATE, text, escape_braces=True)
    print(text)


if __name__ == "__main__":
    main()
