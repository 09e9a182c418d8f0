#!/usr/bin/env python3
"""Frequency response to a sine stimulus: the amplitude of the population rate's modulation at
the stimulus frequency nu_ind, for two stimulus amplitudes, on the Tarn and Passive types.

    python3 examples/frequency_response.py [--small] [--out-dir DIR] [--workers N]

The stimulus is I_ind * sin(2 pi nu_ind t), on for the whole run; the modulation is the Fourier
amplitude of nu at nu_ind over the whole periods of the second half of the run. Writes frequency_response.csv and
frequency_response.png.
"""

import argparse
import os

from _setup import find_rdsim

find_rdsim()
import numpy as np  # noqa: E402

import rdsim  # noqa: E402
from rdsim import measures  # noqa: E402
from rdsim.cli import write_csv  # noqa: E402


class Response:
    """The measure of one run: the mean rate and its modulation at the stimulus frequency,
    read from the run's own setting (picklable, for worker processes and Dask)."""

    def __call__(self, result):
        return {"mean_nu_Hz": measures.mean_nu_last_half_Hz(result),
                "modulation_Hz": measures.modulation_Hz(result, result.parameters["nu_ind"])}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--small", action="store_true", help="a few points and a short run")
    ap.add_argument("--out-dir", default=".", help="where the CSV and PNG go")
    ap.add_argument("--workers", type=int, default=None, help="parallel processes")
    args = ap.parse_args(argv)

    freqs = [10, 40] if args.small else [4, 5, 7, 10, 15, 20, 30, 40, 60, 80, 100, 150]  # Hz
    amplitudes = [600] if args.small else [300, 600]  # pA
    t_end = 200 if args.small else 500  # ms: the second half holds a period from 4 Hz
    base = {"t_end": t_end, "t_ind": 2 * t_end}
    table = rdsim.sweep(base, {"type": ["Tarn", "Passive"], "I_ind": amplitudes,
                               "nu_ind": freqs},
                        measure=Response(), workers=args.workers, table="numpy")
    os.makedirs(args.out_dir, exist_ok=True)
    write_csv(os.path.join(args.out_dir, "frequency_response.csv"), table)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6.5, 4.2))
    for type_name, style in (("Tarn", "-"), ("Passive", "--")):
        for amp in amplitudes:
            rows = table[(table["type"] == type_name) & (table["I_ind"] == amp)]
            ax.plot(rows["nu_ind"], rows["modulation_Hz"], style, marker="o", ms=3,
                    label=f"{type_name}, I_ind = {amp:g} pA")
    ax.set_xscale("log")
    ax.set_xlabel("stimulus frequency nu_ind, Hz")
    ax.set_ylabel("rate modulation at nu_ind, Hz")
    ax.set_title("Frequency response to a sine current")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(args.out_dir, "frequency_response.png"), dpi=110)
    print(f"frequency_response: {len(table)} runs; results in {os.path.abspath(args.out_dir)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
