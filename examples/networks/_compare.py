"""Runs one example network from Python, the density model with the direct simulation beside
it, and plots each population's rate: density against direct simulation."""

import argparse
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from _setup import find_rdsim  # noqa: E402

find_rdsim()
import numpy as np  # noqa: E402

import rdsim  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def _in_degrees(net):
    """The projections given by an in-degree, and their K."""
    import json
    return {name: int(p["K"]) for name, p in json.loads(net.to_json())["projections"].items()
            if p.get("connectivity", "in-degree") == "in-degree"}


def main(file, doc, argv=None, published=False):
    """published: a network of a published model, whose population sizes are part of it: the
    direct simulation runs as many neurons as the file's N (--small scales them down), sparse
    coupling by default."""
    name = os.path.splitext(file)[0]
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--small", action="store_true", help="a short run, few neurons")
    ap.add_argument("--out-dir", default=".", help="where the CSV and PNG go")
    ap.add_argument("--coupling", default="sparse" if published else "mean-field",
                    choices=["mean-field", "sparse"])
    ap.add_argument("--neurons", type=int, default=None,
                    help="direct neurons per population (default " +
                         ("the file's N" if published else "10000") + "; --small 500)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)

    net = rdsim.Network(os.path.join(HERE, file))
    sizes = {p: net[f"{p}.N"] for p in net.populations}
    if args.neurons or args.small or not published:
        per_population = args.neurons or (500 if args.small else 10000)
        if published and args.small:
            # the same proportions, a tenth of the neurons at most (in-degrees kept possible)
            sizes = {p: max(50, n // 10) for p, n in sizes.items()}
        else:
            sizes = {p: per_population for p in sizes}
    for p, n in sizes.items():
        net[f"{p}.N"] = n
    if published and args.small:
        # the in-degrees scaled with the populations
        for proj, K in _in_degrees(net).items():
            net[f"{proj}.K"] = max(1, K // 10)
    if args.small:
        net["t_end"] = 100
    res = net.run(direct=sum(sizes.values()), seed=args.seed, coupling=args.coupling)

    os.makedirs(args.out_dir, exist_ok=True)
    columns = {"t_ms": res.t_ms}
    for p in res:
        columns[f"nu_{p}_Hz"] = res[p].nu_Hz
        columns[f"nu_direct_{p}_Hz"] = res[p].nu_direct_Hz
    for g, values in res.g_nS.items():
        columns[f"g_{g}_nS"] = values
    with open(os.path.join(args.out_dir, f"{name}.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(columns)
        for row in zip(*columns.values()):
            w.writerow([repr(float(x)) for x in row])

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    pops = list(res)
    fig, axes = plt.subplots(len(pops), 1, figsize=(7, 2.3 * len(pops)), sharex=True,
                             squeeze=False)
    window = max(1, int(round(1 / (res.t_ms[1] - res.t_ms[0]))))  # 1 ms
    for ax, p in zip(axes[:, 0], pops):
        direct = np.convolve(res[p].nu_direct_Hz, np.ones(window) / window, mode="same")
        ax.plot(res.t_ms, direct, color="tab:orange", lw=0.7, label=f"direct ({args.coupling})")
        ax.plot(res.t_ms, res[p].nu_Hz, "k", lw=1.2, label="density")
        ax.set_ylabel(f"nu {p}, Hz")
        ax.grid(True, alpha=0.3)
    axes[0, 0].legend(loc="upper right", fontsize=8)
    axes[0, 0].set_title(doc.splitlines()[0])
    axes[-1, 0].set_xlabel("t, ms")
    fig.tight_layout()
    fig.savefig(os.path.join(args.out_dir, f"{name}.png"), dpi=110)
    half = len(res.t_ms) // 2
    for p in pops:
        print(f"{p}: density {np.mean(res[p].nu_Hz[half:]):.2f} Hz, "
              f"direct {np.mean(res[p].nu_direct_Hz[half:]):.2f} Hz (second half)")
