#!/usr/bin/env python3
"""Speed of the Python layer: a sweep of default Tarn runs with 1 and 2 worker processes (wall
time and parallel efficiency), and the per-run cost of a run through rdsim.Simulation against
the same run in C++ alone (start-up, type, one run, no output) in the same process.

    PYTHONPATH=build/release/python python3 bench/python_sweep_bench.py [--runs 1000]
        [--repeats 40]

Figures are wall-clock times: run it on an otherwise idle machine.
"""

import argparse
import os
import statistics
import sys
import time

import rdsim
from rdsim import _core


def sweep_seconds(n, workers):
    start = time.perf_counter()
    table = rdsim.sweep({}, {"I_ind": [500] * n}, workers=workers, progress=False,
                        table="numpy")
    seconds = time.perf_counter() - start
    assert len(table) == n and not any(table["error"])
    return seconds


def python_run_seconds(repeats):
    start = time.perf_counter()
    for _ in range(repeats):
        rdsim.Simulation().run()
    return (time.perf_counter() - start) / repeats


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=1000, help="points of the sweep")
    ap.add_argument("--repeats", type=int, default=40, help="runs per overhead sample")
    ap.add_argument("--samples", type=int, default=5, help="overhead samples (the median)")
    args = ap.parse_args()
    print(f"cores available: {len(os.sched_getaffinity(0))}, load average "
          f"{os.getloadavg()[0]:.2f}", flush=True)

    # Overhead: the two ways alternate, so that a change of machine load hits both alike.
    data = rdsim.data_dir()
    py, cpp = [], []
    rdsim.Simulation().run()  # the data files and the module are warm
    for _ in range(args.samples):
        cpp.append(_core._bare_run_seconds("", args.repeats, data) / args.repeats)
        py.append(python_run_seconds(args.repeats))
    c, p = statistics.median(cpp), statistics.median(py)
    print(f"one default Tarn run: C++ alone {c * 1e3:.3f} ms, through Python {p * 1e3:.3f} ms, "
          f"overhead {100 * (p - c) / c:+.2f} %", flush=True)

    t1 = sweep_seconds(args.runs, 1)
    print(f"sweep of {args.runs} runs, 1 worker:  {t1:.2f} s ({t1 / args.runs * 1e3:.2f} ms/run)",
          flush=True)
    t2 = sweep_seconds(args.runs, 2)
    print(f"sweep of {args.runs} runs, 2 workers: {t2:.2f} s ({t2 / args.runs * 1e3:.2f} ms/run)"
          f", speed-up {t1 / t2:.2f}, efficiency {100 * t1 / (2 * t2):.0f} %", flush=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
