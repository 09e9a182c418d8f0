#!/usr/bin/env python3
"""f-I curve of every neuron type: the population's stationary rate (the mean of nu over the
second half of a run long enough to settle) against the stimulus current I_ind.

    python3 examples/fi_curve.py [--small] [--out-dir DIR] [--workers N]

Writes fi_curve.csv (one row per type and current) and fi_curve.png.
"""

import argparse
import os

from _setup import find_rdsim

find_rdsim()
import numpy as np  # noqa: E402

import rdsim  # noqa: E402
from rdsim.cli import write_csv  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--small", action="store_true", help="a few points and a short run")
    ap.add_argument("--out-dir", default=".", help="where the CSV and PNG go")
    ap.add_argument("--workers", type=int, default=None, help="parallel processes")
    args = ap.parse_args(argv)

    currents = [0, 400, 800] if args.small else list(range(0, 1201, 80))
    t_end = 60 if args.small else 300  # ms
    # The stimulus stays on for the whole run.
    base = {"t_end": t_end, "t_ind": 2 * t_end}
    table = rdsim.sweep(base, {"type": list(rdsim.TYPES), "I_ind": currents},
                        measure=["mean_nu_last_half_Hz"], workers=args.workers, table="numpy")
    os.makedirs(args.out_dir, exist_ok=True)
    write_csv(os.path.join(args.out_dir, "fi_curve.csv"), table)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6.5, 4.2))
    for type_name in rdsim.TYPES:
        rows = table[table["type"] == type_name]
        ax.plot(rows["I_ind"], rows["mean_nu_last_half_Hz"], marker="o", ms=3, label=type_name)
    ax.set_xlabel("I_ind, pA")
    ax.set_ylabel("stationary rate nu, Hz")
    ax.set_title(f"f-I curves (mean of nu over {t_end / 2:g}-{t_end:g} ms)")
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(args.out_dir, "fi_curve.png"), dpi=110)
    failed = np.count_nonzero(table["error"] != "")
    print(f"fi_curve: {len(table)} runs, {failed} ended on a fault; "
          f"results in {os.path.abspath(args.out_dir)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
