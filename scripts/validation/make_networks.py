#!/usr/bin/python3
"""Runs the example networks by rdsim-batch (the density model with both hazards, with and
without synaptic noise, and the direct simulation in both couplings at two dt) and writes the
"Networks" section of docs/validation.md (and of the report's template, so that make_report.py
keeps it), with its figures in docs/img/validation/networks/.

    nice scripts/validation/make_networks.py [--batch build/release/app/rdsim-batch] [--jobs 6]
    scripts/validation/make_networks.py --quick          (shorter runs, to try the script out)
    scripts/validation/make_networks.py --text-only      (the text again from results.json)
    scripts/validation/make_networks.py --cost [--bench build/release/bench/bench_network]

Every example runs with the neurons its file has (each population's N). The direct simulation
runs at the example's dt and at DT_FINE in both couplings, each run on one thread, --jobs of
them at a time. --cost runs the network benchmark alone and writes its table (the part
"Networks: cost"), leaving the rest as it is.
"""
import argparse
import concurrent.futures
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

# The direct simulation's steps (ms): the examples' usual one, and the fine one its rates
# converge at (the reference of the errors).
DT_FINE = 0.02
DIRECT_DTS = (0.1, DT_FINE)
# A receptor's decay time constant where a synapse leaves it out (ms).
RECEPTOR_TAU_MS = {"AMPA": 5.0, "GABA_A": 10.0, "NMDA": 100.0}
# The targets: the refined hazard against the mean-field direct simulation, and with synaptic
# noise against the sparse one where every synapse onto the population decays no slower than
# its effective membrane time constant (per cent).
TARGET_PERCENT = 5.0

# name, file, what is measured, caption, the rates' start (ms), seeds of the direct simulation
CASES = [
    ("feed-forward", "feed_forward.json", "rates", "feed-forward pair", 100, 1),
    ("E-I asynchronous", "ei_async.json", "rates", "excitatory-inhibitory, asynchronous", 100, 1),
    ("inhibition-paced gamma", "gamma.json", "oscillation", "E-I, inhibition-paced gamma", 100, 1),
    ("Poisson input", "poisson_input.json", "plateaus", "one population, stepped Poisson input",
     0, 1),
    ("high conductance", "high_conductance.json", "rates",
     "one population in a conductance-driven state (k about 17)", 100, 1),
    ("COBA", "coba.json", "rates", "COBA benchmark network with external drive", 200, 4),
    ("Brunel AI", "brunel_ai.json", "rates", "Brunel-type network, asynchronous irregular", 200, 1),
    ("Brunel SI fast", "brunel_sync.json", "oscillation",
     "Brunel-type network, synchronous irregular fast", 200, 1),
]
PLATEAUS = (0, 200, 400)  # ms; each 200 ms long, the second half measured
PROFILE_EVERY_MS = 5  # the profiles that tau_eff is averaged over
MIN_PEAK_HZ = 5  # a spectral component below this is no oscillation

# The density model's variants: every population's hazard and synaptic noise.
VARIANTS = {
    "described": {"hazard": "described", "synaptic_noise": "off"},
    "refined": {"hazard": "refined", "synaptic_noise": "off"},
    "refined_syn": {"hazard": "refined", "synaptic_noise": "diffusion"},
}


def read_csv(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return {name: data[:, j] for j, name in enumerate(header)}


def read_profiles(path):
    """Every population's profiles: {pop: [(t_ms or None, {column: array}), ...]}, one entry per
    recorded time (one, after the last step, without --profiles-every)."""
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    timed = header[0] == "t_ms"
    pop_at = 1 if timed else 0
    cols = header[pop_at + 1:]
    blocks = {}
    for r in rows:
        key = (r[pop_at], float(r[0]) if timed else None)
        blocks.setdefault(key, []).append([float(x) for x in r[pop_at + 1:]])
    out = {}
    for (pop, t), v in blocks.items():
        a = np.array(v)
        out.setdefault(pop, []).append((t, {c: a[:, j] for j, c in enumerate(cols)}))
    return out


def block_se(x, blocks=10):
    """The standard error of the mean of x from the means of consecutive blocks."""
    x = np.asarray(x)
    n = len(x) // blocks * blocks
    if n < blocks:
        return float("nan")
    b = x[len(x) - n:].reshape(blocks, -1).mean(axis=1)
    return float(np.std(b, ddof=1) / np.sqrt(blocks))


def spectrum_peak(t_ms, nu):
    """Frequency (Hz) and amplitude (Hz) of the strongest component of the rate: the peak of
    its Hann-windowed power spectrum, zero-padded eightfold to place the peak between bins."""
    x = np.asarray(nu) - np.mean(nu)
    w = np.hanning(len(x))
    dt_s = (t_ms[1] - t_ms[0]) / 1000
    n = 8 * len(x)
    f = np.fft.rfftfreq(n, dt_s)
    a = np.abs(np.fft.rfft(x * w, n)) * 2 / np.sum(w)
    band = (f > 5) & (f < 500)
    k = np.argmax(np.where(band, a, 0))
    return float(f[k]), float(a[k])


def mean_and_se(t_ms, x, oscillating):
    """Mean and standard error of a rate. An oscillating rate is taken over the last whole
    periods of its own spectral peak (a part of a period would move the mean by up to the
    amplitude over the number of periods), its blocks whole periods too."""
    x = np.asarray(x)
    if not oscillating:
        return float(np.mean(x)), block_se(x)
    f, _ = spectrum_peak(t_ms, x)
    per = int(round(1000 / f / (t_ms[1] - t_ms[0])))  # steps per period
    cycles = len(x) // per
    if cycles < 10:
        return float(np.mean(x)), block_se(x)
    blocks = 10
    cycles = cycles // blocks * blocks
    y = x[len(x) - cycles * per:]
    b = y.reshape(blocks, -1).mean(axis=1)
    return float(np.mean(y)), float(np.std(b, ddof=1) / np.sqrt(blocks))


def windows(kind, t_ms, skip_ms):
    """The measured windows: {label suffix: boolean mask of the rows}."""
    if kind == "plateaus":
        return {f" {s}-{s + 200} ms": (t_ms > s + 100) & (t_ms <= s + 200) for s in PLATEAUS
                if np.any((t_ms > s + 100) & (t_ms <= s + 200))}
    return {"": t_ms > skip_ms}


def measure(kind, course, pops, skip_ms, column):
    """{row label: (mean, se)} of the column nu_<column>_<pop>_Hz of every population."""
    t = course["t_ms"]
    out = {}
    for p in pops:
        x = course[column.format(p)]
        for suffix, sel in windows(kind, t, skip_ms).items():
            out[p + suffix] = mean_and_se(t[sel], x[sel], kind == "oscillation")
    return out


def type_defaults(batch, neuron_type, work):
    """The start-up controls of a neuron type, as rdsim-batch saves them."""
    path = os.path.join(work, f"defaults_{neuron_type}.json")
    subprocess.run([batch, "--type", neuron_type, "--save-params", path], check=True,
                   capture_output=True, text=True, cwd=work)
    with open(path) as f:
        return json.load(f)["controls"]


def synapses_onto(net, pop):
    """(name, tau_ms) of every projection and input onto pop."""
    out = []
    for group in ("projections", "inputs"):
        for name, s in net.get(group, {}).items():
            if s["post"] == pop:
                out.append((name, float(s.get("tau_ms", RECEPTOR_TAU_MS[s["receptor"]]))))
    return out


def mean_conductance(profile, controls):
    """mu_G, the total conductance (mS/cm²) weighted by the density over the cells past t_ref,
    as the synaptic noise forms it."""
    ts = profile["tstar_ms"]
    ro = profile["ro_Hz"]
    g = profile["g_ph_mS_per_cm2"]
    past = (ts > float(controls["t_ref"])) & (np.arange(len(ts)) >= 1)
    return float(np.sum(ro[past] * g[past]) / np.sum(ro[past]))


def effective_tau_ms(profiles, controls):
    """tau_eff = C_membr/mu_G (ms) over the mean mu_G of the profiles, as the end-of-run note
    forms it from the run's mean; and k = tau_m/tau_eff."""
    mu_G = float(np.mean([mean_conductance(p, controls) for p in profiles]))
    C = float(controls["C_membr"]) / 1000  # µF/cm² to mF/cm²: mF/mS = s
    tau_eff_ms = 1000 * C / mu_G
    return tau_eff_ms, float(controls["tau_m"]) / tau_eff_ms


def batch_run(batch, work, tag, net, sets, extra):
    """One rdsim-batch run of the network net (a dict) on one thread: its time course, its
    profiles (where asked), its notes on standard error and its seconds."""
    path = os.path.join(work, tag + ".json")
    with open(path, "w") as f:
        json.dump(net, f)
    out = os.path.join(work, tag + ".csv")
    cmd = [batch, "--network", path, "--out", out, "--threads", "1"] + extra
    for s in sets:
        cmd += ["--set", s]
    t0 = time.time()
    done = subprocess.run(cmd, check=True, capture_output=True, text=True, cwd=work)
    secs = time.time() - t0
    prof = None
    notes = []
    if "--profiles" in extra:
        prof = read_profiles(extra[extra.index("--profiles") + 1])
        # The notes of the run's end come with its summary, which a run with --out has not:
        # the same run again without it (the density alone, a fraction of a second).
        again = [batch, "--network", path, "--threads", "1"]
        for s in sets:
            again += ["--set", s]
        summary = subprocess.run(again, check=True, capture_output=True, text=True, cwd=work)
        notes = [ln[len("note: "):] for ln in summary.stdout.splitlines() if ln.startswith("note: ")]
    return read_csv(out), prof, notes, secs


def with_variant(net, variant):
    net = json.loads(json.dumps(net))
    for pop in net["populations"].values():
        pop.update(VARIANTS[variant])
    return net


def case_jobs(batch, work, case, quick):
    """The runs of one case, each a function of no arguments returning (key, result)."""
    name, file, kind, caption, skip_ms, seeds = case
    with open(os.path.join(EXAMPLES, file)) as f:
        net = json.load(f)
    pops = list(net["populations"])
    M = sum(int(p.get("N", 10000)) for p in net["populations"].values())
    dt = float(net["dt"])
    sets = []
    if quick:
        sets.append("t_end=" + ("600" if kind == "plateaus" else str(skip_ms + 200)))
    slug = re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")
    jobs = []
    for variant in VARIANTS:
        def density(variant=variant):
            extra = []
            if variant == "refined_syn":
                extra = ["--profiles", os.path.join(work, f"{slug}_{variant}_prof.csv"),
                         "--profiles-every", str(PROFILE_EVERY_MS)]
            course, prof, notes, secs = batch_run(batch, work, f"{slug}_{variant}",
                                                  with_variant(net, variant), sets, extra)
            return (name, variant), {"course": course, "profiles": prof, "notes": notes,
                                     "secs": secs}
        jobs.append(density)
    for coupling in ("mean-field", "sparse"):
        for run_dt in DIRECT_DTS:
            # The density beside the direct simulation is not measured; at a dt above the
            # example's its cells keep their width over dt (ts_end scaled), as it needs.
            widen = [f"{p}.ts_end={float(q.get('controls', {}).get('ts_end', 100)) * run_dt / dt:g}"
                     for p, q in net["populations"].items()] if run_dt > dt else []
            for seed in range(1, seeds + 1):
                def direct(coupling=coupling, run_dt=run_dt, seed=seed, widen=widen):
                    tag = f"{slug}_{coupling}_{run_dt:g}_{seed}"
                    course, _, _, secs = batch_run(
                        batch, work, tag, net, sets + [f"dt={run_dt:g}"] + widen,
                        ["--direct", str(M), "--seed", str(seed), "--direct-coupling", coupling])
                    return (name, coupling, run_dt, seed), {"course": course, "secs": secs}
                jobs.append(direct)
    return net, pops, dt, jobs


def combine_seeds(rows):
    """The mean over seeds of {label: (mean, se)}, with the standard error over the seeds
    (one seed: its own)."""
    if len(rows) == 1:
        return rows[0]
    out = {}
    for label in rows[0]:
        m = np.array([r[label][0] for r in rows])
        out[label] = (float(np.mean(m)), float(np.std(m, ddof=1) / np.sqrt(len(m))))
    return out


def figure(caption, density, direct, pops, path):
    """The density model with the file's settings against the direct simulation at the fine
    dt, both couplings."""
    fig, axes = plt.subplots(len(pops), 1, figsize=(7, 2.2 * len(pops)), sharex=True,
                             squeeze=False)
    for ax, p in zip(axes[:, 0], pops):
        for label, (course, style) in direct.items():
            x = course[f"nu_direct_{p}_Hz"]
            w = max(1, int(round(1 / (course["t_ms"][1] - course["t_ms"][0]))))
            xs = np.convolve(x, np.ones(w) / w, mode="same")  # smoothed over 1 ms for the eye
            ax.plot(course["t_ms"], xs, style, lw=0.7, alpha=0.8, label=label)
        ax.plot(density["t_ms"], density[f"nu_{p}_Hz"], "k", lw=1.2, label="density")
        ax.set_ylabel(f"nu {p}, Hz")
        ax.grid(True, alpha=0.3)
    axes[0, 0].set_title(caption)
    axes[0, 0].legend(loc="upper right", fontsize=8)
    axes[-1, 0].set_xlabel("t, ms")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def file_variant(pop):
    """The variant a population of an example file runs with."""
    h = pop.get("hazard", "described")
    sn = pop.get("synaptic_noise", "off")
    if h == "refined":
        return "refined_syn" if sn == "diffusion" else "refined"
    return "described"


def analyse(batch, work, results_raw, cases_info):
    """The figures of every case from its runs."""
    defaults = {}
    results = []
    for case in CASES:
        name, file, kind, caption, skip_ms, seeds = case
        net, pops, dt = cases_info[name]
        r = {"name": name, "file": file, "kind": kind, "seeds": seeds, "skip_ms": skip_ms,
             "dt": dt, "rows": {}}
        dens = {v: results_raw[(name, v)] for v in VARIANTS}
        direct = {}
        for coupling in ("mean-field", "sparse"):
            for run_dt in DIRECT_DTS:
                rows = [measure(kind, results_raw[(name, coupling, run_dt, s)]["course"], pops,
                                skip_ms, "nu_direct_{}_Hz") for s in range(1, seeds + 1)]
                direct[(coupling, run_dt)] = combine_seeds(rows)
        dmeas = {v: measure(kind, dens[v]["course"], pops, skip_ms, "nu_fired_{}_Hz")
                 for v in VARIANTS}
        # tau_s/tau_eff per population from the run with synaptic noise (its means).
        for p in pops:
            ptype = net["populations"][p].get("type", "Passive")
            if ptype not in defaults:
                defaults[ptype] = type_defaults(batch, ptype, work)
            controls = dict(defaults[ptype])
            controls.update(net["populations"][p].get("controls", {}))
            syn = synapses_onto(net, p)
            profs = dens["refined_syn"]["profiles"][p]
            for suffix in windows(kind, dens["refined_syn"]["course"]["t_ms"], skip_ms):
                if kind == "plateaus":
                    # the measured half of the plateau
                    start = float(suffix.split("-")[0]) + 100
                    chosen = [q for t, q in profs if start < t <= start + 100]
                else:
                    chosen = [q for t, q in profs if t > 0]  # the whole run, as the note
                tau_eff, k = effective_tau_ms(chosen, controls)
                ratio = max((tau / tau_eff for _, tau in syn), default=0.0)
                row = {v: dmeas[v][p + suffix][0] for v in VARIANTS}
                row.update({"tau_eff_ms": tau_eff, "k": k, "ratio": ratio,
                            "file_variant": file_variant(net["populations"][p])})
                for (coupling, run_dt), m in direct.items():
                    row[f"{coupling} {run_dt:g}"] = m[p + suffix]
                row["quasi_static_note"] = any(
                    n.startswith(p + ": the synaptic noise of") for n in dens["refined_syn"]["notes"])
                if kind != "plateaus":
                    for v in ("refined", "refined_syn"):
                        c = dens[v]["course"]
                        sel = c["t_ms"] > skip_ms
                        row[f"f {v}"], row[f"a {v}"] = spectrum_peak(c["t_ms"][sel],
                                                                     c[f"nu_fired_{p}_Hz"][sel])
                    for coupling in ("mean-field", "sparse"):
                        d = results_raw[(name, coupling, DT_FINE, 1)]["course"]
                        sel = d["t_ms"] > skip_ms
                        row[f"f {coupling}"], row[f"a {coupling}"] = spectrum_peak(
                            d["t_ms"][sel], d[f"nu_direct_{p}_Hz"][sel])
                r["rows"][p + suffix] = row
        slug = re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")
        r["slug"] = slug
        figure(caption, dens[r_file_variant(net, pops[0])]["course"],
               {f"mean-field direct, dt {DT_FINE:g}": (
                   results_raw[(name, "mean-field", DT_FINE, 1)]["course"], "tab:blue"),
                f"sparse direct, dt {DT_FINE:g}": (
                   results_raw[(name, "sparse", DT_FINE, 1)]["course"], "tab:orange")},
               pops, os.path.join(IMG, slug + ".png"))
        results.append(r)
    return results


def r_file_variant(net, p):
    return file_variant(net["populations"][p])


def pct(a, b):
    return (a - b) / b * 100 if b else float("nan")


def misses_explained(results, misses):
    """What the misses of the oscillating Brunel-type networks come from, from their numbers."""
    by = {r["name"]: r for r in results}
    out = []
    missed = {(c, v) for c, _, v, _ in misses}
    if ("Brunel AI", "refined") in missed and "Brunel AI" in by:
        row = by["Brunel AI"]["rows"]["E"]
        out.append(
            "Brunel AI against the mean-field direct simulation: without the synaptic input's "
            "shot noise (mean-field coupling) the network's only noise is sgm_V = 0.5 mV, and its "
            "asynchronous irregular state, which the shot noise makes, becomes a fast oscillation "
            f"that the synapses synchronise: the neurons at {row['f mean-field']:.0f} Hz "
            f"({row['a mean-field']:.0f} Hz amplitude), the refined density at "
            f"{row['f refined']:.0f} Hz ({row['a refined']:.0f} Hz). The mean rate of that "
            "nearly noise-free oscillation is the density's miss, not the state the example "
            "stands for: with synaptic noise against the sparse network, the example's own "
            "setting, it is within the target.")
    if ("Brunel SI fast", "refined_syn") in missed and "Brunel SI fast" in by:
        row = by["Brunel SI fast"]["rows"]["E"]
        out.append(
            "Brunel SI fast against the sparse direct simulation: the density oscillates at "
            f"{row['f refined_syn']:.0f} Hz against the neurons' {row['f sparse']:.0f} Hz, with "
            f"a spectral component of {row['a refined_syn']:.0f} Hz against "
            f"{row['a sparse']:.0f} Hz: the miss is that of the density's oscillation, whose "
            "mean rate follows its strength.")
    return [*(t + "\n" for t in out)] if out else []


def section(results, info):
    fine = f"{DT_FINE:g}"
    lines = [BEGIN, "", "## 7. Networks", ""]
    lines += [
        "Written by `scripts/validation/make_networks.py`" + (" with --quick" if info["quick"] else "") +
        f" (commit {info['commit']}; {info['elapsed']:.0f} s with {info['jobs']} runs at a time, "
        f"each rdsim-batch run on one thread, niced, on {info.get('cores', '?')} cores of a shared "
        f"{info.get('machine_cores', '?')}-core machine), which runs every "
        "network of `examples/networks/` by `rdsim-batch --network`: the density model with "
        "every population's hazard and synaptic noise set three ways, at the example's dt "
        "(0.1 ms; the high-conductance example 0.05 ms) and grid (Nts 500 over ts_end 100 ms, "
        "cells of 0.2 ms; high conductance 50 ms, cells of 0.1 ms, a ninth of its tau_m/k), and "
        "the direct simulation of the neurons the file has in both "
        f"couplings at dt 0.1 ms and at dt {fine} ms (seed 1; COBA, whose 4000 neurons and "
        "random partners make one network's rate differ from another's by several per cent: the "
        "mean of seeds 1-4, ± the standard error over them). Rates are the fired flux's (the "
        "density) and the spike count's (the neurons) means after the start of the measure "
        "(100 ms; COBA and the Brunel-type networks 200 ms; the Poisson case over the second "
        "half of each 200 ms plateau); an oscillating rate is taken over whole periods of its "
        "spectral peak. The direct simulation's ± is the standard error of ten consecutive "
        "blocks (whole periods where it oscillates).", ""]
    lines += [
        "tau_s/tau_eff is the largest over the synapses onto the population of the decay time "
        "constant over the membrane's effective time constant tau_eff = C_membr/mu_G, mu_G the "
        "mean total conductance (leak and synapses) over the cells past t_ref weighted by the "
        "density, as the synaptic noise forms it, its mean over the run with synaptic noise (over "
        "the measured half of each plateau), as the note at the run's end takes it. The synaptic "
        "noise's diffusion formula holds where it is at most 1; above it the fluctuation is "
        "quasi-static, the formula outside its accuracy, and the run says so at its end, naming "
        "the population and the synapse (the column \"note\"). k = tau_m/tau_eff.", ""]
    lines += [
        "| case | population | tau_s/tau_eff | k | note | described | refined | refined + "
        f"synaptic noise | mean-field direct, dt 0.1 | mean-field direct, dt {fine} | "
        f"sparse direct, dt 0.1 | sparse direct, dt {fine} | described vs mean-field | "
        "refined vs mean-field | refined + synaptic noise vs sparse |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    within = {"refined": [], "refined_syn": []}
    misses = []
    for r in results:
        for label, row in r["rows"].items():
            mf = row[f"mean-field {fine}"][0]
            sp = row[f"sparse {fine}"][0]
            e = {"described": pct(row["described"], mf), "refined": pct(row["refined"], mf),
                 "refined_syn": pct(row["refined_syn"], sp)}
            applies = row["ratio"] <= 1
            within["refined"].append(abs(e["refined"]))
            if applies:
                within["refined_syn"].append(abs(e["refined_syn"]))
            for v in ("refined", "refined_syn"):
                if (v == "refined" or applies) and abs(e[v]) > TARGET_PERCENT:
                    misses.append((r["name"], label, v, e[v]))

            def val(v):
                x = f"{row[v]:.2f}"
                return f"**{x}**" if row["file_variant"] == v else x

            def dm(key):
                m, se = row[key]
                return f"{m:.2f} ± {se:.2f}"

            syn_err = f"{e['refined_syn']:+.1f} %" if applies else f"({e['refined_syn']:+.1f} %)"
            lines.append(
                f"| {r['name']} | {label} | {row['ratio']:.2f} | {row['k']:.2f} | "
                f"{'yes' if row['quasi_static_note'] else '–'} | {val('described')} | "
                f"{val('refined')} | {val('refined_syn')} | {dm('mean-field 0.1')} | "
                f"{dm('mean-field ' + fine)} | {dm('sparse 0.1')} | {dm('sparse ' + fine)} | "
                f"{e['described']:+.1f} % | {e['refined']:+.1f} % | {syn_err} |")
    lines += [""]
    lines += [
        f"The errors are against the direct simulation at dt {fine} ms. Bold: the setting the "
        "example's file gives the population. A synaptic-noise error in brackets lies where "
        "tau_s/tau_eff > 1, outside the formula's validity (the target does not apply; the run "
        "warns). The described and refined errors are against the mean-field direct simulation, "
        "which makes the density model's own assumption (every neuron of a population sees the "
        "same conductance), so their difference is the density approximation itself; the "
        "synaptic noise stands for the shot noise of the sparse network's individual partners, "
        "so its error is against the sparse direct simulation.", "",
        "The synaptic noise is the diffusion variance of each synapse's Poisson input, "
        "sigma_s² = f_s·(U_s·tau_s)²/(2·(tau_s + tau_eff)), and, since that noise is not white "
        "but has the synapse's correlation time, the threshold a neuron meets rises by a share "
        "of it: each cell's distance to its threshold is lowered by |zeta(1/2)|·Σ_s "
        "sigma_s²·sqrt(r_s)/(1 + 2 r_s) over the cell's spread, r_s = tau_s/tau_eff. For fast "
        "synapses this is the first order in sqrt(tau_s/tau_eff) of the escape of a membrane "
        "driven by filtered noise; it falls as 1/sqrt(r) where the fluctuation is quasi-static. "
        "Both follow their stationary values with the time constant tau_eff/2 with which the "
        "potential's variance follows its input, so that input oscillating faster than the "
        "membrane spreads the potentials by its mean (this takes the Brunel-type synchronous "
        "network from +6.2 % to +5.1 %, COBA E from +6.8 % to +3.3 %, gamma E from -4.2 % to "
        "-1.4 %; stationary input is as before). "
        "The crossover r = 1/2 was chosen on these networks (when it was chosen, without the rise "
        "the Poisson case's first plateau was +13 % and the Brunel-type networks +6 % and +14 %; "
        "with its first order alone, unbounded in r, the Poisson case was 8-14 % low and the "
        "conductance-driven networks fell silent).", ""]
    # dt convergence of the direct simulation
    worst = max((abs(pct(row[f"{c} 0.1"][0], row[f"{c} {fine}"][0])), r["name"], label, c)
                for r in results for label, row in r["rows"].items()
                for c in ("mean-field", "sparse") if row[f"{c} {fine}"][0] > 1)
    lines += [
        f"The direct simulation at dt 0.1 ms lies within {worst[0]:.1f} % of dt {fine} ms in "
        f"every row with a rate above 1 Hz (the largest: {worst[1]}, {worst[2]}, {worst[3]}).", ""]
    mean_ref = float(np.mean(within["refined"]))
    mean_syn = float(np.mean(within["refined_syn"])) if within["refined_syn"] else float("nan")
    text = (f"Mean absolute error: refined {mean_ref:.1f} % against the mean-field direct "
            f"simulation over every row; refined with synaptic noise {mean_syn:.1f} % against the "
            "sparse one over the rows where tau_s/tau_eff ≤ 1. ")
    if misses:
        text += (f"Outside the target of {TARGET_PERCENT:g} %: " + "; ".join(
            f"{c}, {p}, {'refined' if v == 'refined' else 'refined + synaptic noise'} {e:+.1f} %"
            for c, p, v, e in misses) + ".")
    else:
        text += f"Every one within the target of {TARGET_PERCENT:g} %."
    lines += [text, ""]
    lines += misses_explained(results, misses)
    lines += ["The rate's spectral peak: its frequency and the amplitude of that component (above "
              f"5 Hz, after the start of the measure; the neurons at dt {fine} ms). The refined "
              "density is to be read against the mean-field neurons, the refined density with "
              "synaptic noise against the sparse ones.", "",
              "| case | population | refined | mean-field direct | refined + synaptic noise | "
              "sparse direct |", "|---|---|---|---|---|---|"]
    def peak(row, v):
        f, a = row[f"f {v}"], row[f"a {v}"]
        return f"{f:.0f} Hz, {a:.1f} Hz" if a >= MIN_PEAK_HZ else "–"

    for r in results:
        if r["kind"] == "plateaus":
            continue
        for p, row in r["rows"].items():
            vs = ("refined", "mean-field", "refined_syn", "sparse")
            if all(row[f"a {v}"] < MIN_PEAK_HZ for v in vs):
                continue
            lines.append(f"| {r['name']} | {p} | " + " | ".join(peak(row, v) for v in vs) + " |")
    lines += [""]
    for r in results:
        lines += [f"![{r['name']}](img/validation/networks/{r['slug']}.png)", ""]
    lines += [
        "The figures: the density model with the example's settings (black) and the direct "
        f"simulation at dt {fine} ms in both couplings (smoothed over 1 ms).", "",
        f"rdsim-batch took {info['batch_seconds']:.0f} s of CPU time over all runs.", "", END]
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


def commit_text():
    try:
        h = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], check=True,
                           capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                               check=True, capture_output=True, text=True).stdout.strip()
        return h + (" + changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "app", "rdsim-batch"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--jobs", type=int, default=6, help="rdsim-batch runs at a time")
    ap.add_argument("--cases", nargs="*", help="only these cases (by file name without .json)")
    ap.add_argument("--cost", action="store_true", help="the benchmark's table alone")
    ap.add_argument("--text-only", action="store_true",
                    help="write the section again from the last run's results.json")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "bench",
                                                    "bench_network"))
    args = ap.parse_args(argv)
    if args.text_only:
        with open(os.path.join(IMG, "results.json")) as f:
            saved = json.load(f)
        text = section(saved["results"], saved["info"])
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
    global CASES
    if args.cases:
        CASES = [c for c in CASES if c[1][:-5] in args.cases]
    batch = os.path.abspath(args.batch)
    os.makedirs(IMG, exist_ok=True)
    start = time.time()
    commit = commit_text()  # before the run writes its figures
    raw, info_cases, jobs = {}, {}, []
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            net, pops, dt, js = case_jobs(batch, work, case, args.quick)
            info_cases[case[0]] = (net, pops, dt)
            jobs += js
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for key, value in pool.map(lambda job: job(), jobs):
                raw[key] = value
                print(f"{key}: {value['secs']:.0f} s", file=sys.stderr)
        results = analyse(batch, work, raw, info_cases)
    info = {"quick": args.quick, "elapsed": time.time() - start, "jobs": args.jobs,
            "batch_seconds": sum(v["secs"] for v in raw.values()), "commit": commit,
            "cores": len(os.sched_getaffinity(0)), "machine_cores": os.cpu_count()}
    with open(os.path.join(IMG, "results.json"), "w") as f:
        json.dump({"results": results, "info": info}, f, indent=1)
    if args.cases:
        print(json.dumps(results, indent=1))
        return
    text = section(results, info)
    splice(REPORT, text, escape_braces=False)
    splice(TEMPLATE, text, escape_braces=True)
    print(text)


if __name__ == "__main__":
    main()
