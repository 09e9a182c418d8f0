#!/usr/bin/env python3
"""Noise sweep: how the noise amplitude sgm_V shapes the Tarn population's response, its
peak rate at the onset and its stationary rate, against the stimulus current.

    python3 examples/noise_sweep.py [--small] [--out-dir DIR] [--workers N]

Writes noise_sweep.csv and noise_sweep.png.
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

    noise = [1, 4] if args.small else [0.5, 1, 2, 3, 4, 6]  # mV
    currents = [300, 800] if args.small else list(range(100, 1101, 100))  # pA
    t_end = 60 if args.small else 300  # ms
    base = rdsim.Simulation(type="Tarn", t_end=t_end, t_ind=2 * t_end)
    table = rdsim.sweep(base, {"sgm_V": noise, "I_ind": currents},
                        measure=["peak_nu_Hz", "mean_nu_last_half_Hz"], workers=args.workers,
                        table="numpy")
    os.makedirs(args.out_dir, exist_ok=True)
    write_csv(os.path.join(args.out_dir, "noise_sweep.csv"), table)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(10, 4), sharex=True)
    colours = plt.cm.viridis(np.linspace(0, 0.9, len(noise)))
    for s, colour in zip(noise, colours):
        rows = table[table["sgm_V"] == s]
        axes[0].plot(rows["I_ind"], rows["peak_nu_Hz"], marker="o", ms=3, color=colour,
                     label=f"sgm_V = {s:g} mV")
        axes[1].plot(rows["I_ind"], rows["mean_nu_last_half_Hz"], marker="o", ms=3,
                     color=colour)
    axes[0].set_ylabel("peak rate, Hz")
    axes[1].set_ylabel("stationary rate, Hz")
    for ax in axes:
        ax.set_xlabel("I_ind, pA")
        ax.grid(True, alpha=0.3)
    axes[0].legend(fontsize=8)
    fig.suptitle("Tarn population: noise amplitude")
    fig.tight_layout()
    fig.savefig(os.path.join(args.out_dir, "noise_sweep.png"), dpi=110)
    print(f"noise_sweep: {len(table)} runs; results in {os.path.abspath(args.out_dir)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
