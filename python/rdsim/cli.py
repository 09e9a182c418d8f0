"""rdsim-sweep: a parameter sweep from a JSON or TOML file, written as a CSV table and a summary
plot."""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
import tempfile
from typing import Any, Dict, List, Mapping, Optional, Sequence

import numpy as np

from . import _core
from . import measures as _measures
from ._schemas import refusal
from ._simulation import CONTROLS, OPTIONS, TYPES
from .sweep import sweep

EPILOG = """\
The sweep file (JSON, or TOML when its name ends in .toml) holds:
  base     the settings every point starts from: a table of Simulation arguments
           ({"type": "Passive", "I_ind": 400, "tvd": false}) or the path of a parameter file
           (relative to the sweep file); default: the start-up defaults (type Tarn)
  grid     name -> list of values, or {"start": a, "stop": b, "step": s} (b included when
           reached); names are "type", "direct", "seed", "hazard_noise" ("k" or
           "sqrt-k"), options (%s) or controls:
           %s
  measure  list of measure names (default: %s), from: %s
  runs     presses of "Run" per point (default 1)
  direct   neurons of a direct simulation beside every run (default 0: none); seed: its seed
           (default 1); both may also be grid names
  workers  parallel processes (default: one per core)
  out      CSV file (default: the sweep file's name with .csv, in the working directory)
  plot     image file of the summary plot (default: with .png; .pdf, .svg, ... too); "" for
           none. The table and the plot may not name one file, nor an input file.
Command-line options override the file.

The CSV has one row per point: the grid values, the measured numbers and "error" (the report
of a fault that ended the point's run, else empty). Exit status: 0 every point ran; 1 some
point's run ended on a fault (the table is written) or a file could not be written; 2 a bad
sweep file or option.
""" % (", ".join(OPTIONS), ", ".join(CONTROLS), ", ".join(_measures.DEFAULT),
       ", ".join(_measures.BUILTIN))


class SweepFileError(Exception):
    """A sweep file that cannot be used; the message says why."""


def load_sweep_file(path: str) -> Dict[str, Any]:
    """The sweep file as a dict (JSON, or TOML for a .toml name)."""
    # a regular file of bounded size, opened without blocking (a FIFO is refused at once)
    raw, problem = _core.read_input_file(path, 16 << 20, "a sweep file")
    if problem:
        raise SweepFileError(f"cannot read \"{path}\": {problem}")
    try:
        if path.endswith(".toml"):
            import tomllib

            data = tomllib.loads(raw.decode("utf-8"))
        else:
            data = json.loads(raw.decode("utf-8"))
    except ValueError as e:  # JSONDecodeError, TOMLDecodeError, UnicodeDecodeError
        raise SweepFileError(f"\"{path}\" is not valid: {e}") from None
    problem = refusal("sweep", data)
    if problem is not None:
        raise SweepFileError(f"\"{path}\": {problem}")
    return data


def grid_values(name: str, entry: Any) -> List[Any]:
    """A grid entry's values (its shape checked by the schema): a list as it is, {"start",
    "stop", "step"} as the range from start to stop (included when reached) by step, one value
    as a list of it."""
    if isinstance(entry, list):
        return entry
    if isinstance(entry, dict):
        start, stop, step = (float(entry[k]) for k in ("start", "stop", "step"))
        if not (math.isfinite(start) and math.isfinite(stop)) or stop < start:
            raise SweepFileError(f"grid \"{name}\": needs step > 0 and stop >= start")
        n = int(math.floor((stop - start) / step + 1e-9)) + 1
        if n > 1_000_000:
            raise SweepFileError(f"grid \"{name}\": too many values ({n})")
        values = [start + k * step for k in range(n)]
        ints = all(float(entry[k]).is_integer() for k in ("start", "step"))
        return [int(v) for v in values] if ints else values
    return [entry]


def _same_file(a: str, b: str) -> bool:
    """Whether two paths name one file: through links (a dangling link names its target), or
    the same existing file by another path."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _special(path: str) -> bool:
    """Whether the path exists and is not a regular file (/dev/null, /dev/stdout): such a
    target takes any number of writers."""
    return os.path.exists(path) and not os.path.isfile(path)


def check_outputs(out: str, plot: str, inputs: Sequence[str]) -> None:
    """Refuses a table and a plot naming one file, an output naming an input, and a plot whose
    name is not of an image type the plotter writes."""
    if plot:
        ext = os.path.splitext(plot)[1].lstrip(".").lower()
        import matplotlib

        matplotlib.use("Agg")
        from matplotlib.backend_bases import FigureCanvasBase

        kinds = FigureCanvasBase.get_supported_filetypes()
        if ext not in kinds:
            raise SweepFileError(f"the plot \"{plot}\" must be named for an image type: "
                                 f"{', '.join('.' + k for k in sorted(kinds))}")
    outputs = [("table", out)] + ([("plot", plot)] if plot else [])
    for name, path in outputs:
        if _special(path):
            continue
        if name == "table" and plot and _same_file(path, plot):
            raise SweepFileError(f"the table and the plot name the same file \"{plot}\"")
        for i in inputs:
            if _same_file(path, i):
                raise SweepFileError(f"the {name} \"{path}\" would overwrite the input \"{i}\"")


def check_writable(what: str, path: str) -> None:
    """Refuses an output that could not be written after the sweep: a folder, a folder that
    does not exist or takes no new file (the file is written to a temporary file beside it)."""
    if os.path.isdir(path):
        raise SweepFileError(f"the {what} \"{path}\" is a folder")
    if _special(path):
        return
    folder = os.path.dirname(os.path.abspath(path))
    try:
        fd, probe = tempfile.mkstemp(dir=folder, prefix=".rdsim-sweep-check-")
    except OSError as e:
        raise SweepFileError(f"cannot write the {what} \"{path}\": {e.strerror or e}") from None
    os.close(fd)
    os.unlink(probe)


def write_csv(path: str, table) -> None:
    """The table as CSV (pandas; reals written so that they read back exactly, NaN as "nan")."""
    import pandas as pd

    frame = table if isinstance(table, pd.DataFrame) else pd.DataFrame(
        {n: np.asarray(table[n]) for n in table.dtype.names})
    frame.to_csv(path, index=False, na_rep="nan", encoding="utf-8")


def plot_summary(path: str, table, keys: Sequence[str]) -> None:
    """One panel per measured column against the first grid name, one line per combination
    of the other grid names."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = list(table.columns) if hasattr(table, "columns") else list(table.dtype.names)
    measured = [n for n in names if n not in keys and n != "error"]
    cols = {n: np.asarray(table[n]) for n in names}
    x = cols[keys[0]]
    others = list(keys[1:])
    groups: Dict[tuple, List[int]] = {}
    for i in range(len(x)):
        groups.setdefault(tuple(cols[k][i] for k in others), []).append(i)
    fig, axes = plt.subplots(len(measured) or 1, 1, figsize=(7, 2.6 * max(1, len(measured))),
                             squeeze=False)
    numeric_x = x.dtype.kind in "fiu"
    for ax, m in zip(axes[:, 0], measured):
        for g, idx in list(groups.items())[:12]:
            label = ", ".join(f"{k}={v}" for k, v in zip(others, g)) or None
            xs = x[idx] if numeric_x else np.arange(len(idx))
            ax.plot(xs, cols[m][idx], marker="o", ms=3, label=label)
        if not numeric_x:
            ax.set_xticks(np.arange(len(groups[next(iter(groups))])))
            ax.set_xticklabels([str(v) for v in x[groups[next(iter(groups))]]])
        ax.set_ylabel(m)
        ax.grid(True, alpha=0.3)
        if others:
            ax.legend(fontsize=7)
    axes[-1, 0].set_xlabel(keys[0])
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="rdsim-sweep", description="Runs a parameter sweep of the refractory-density "
        "population simulator from a JSON or TOML sweep file.", epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sweep_file", help="the sweep file (.json or .toml)")
    parser.add_argument("-o", "--out", help="CSV file of the table")
    parser.add_argument("--plot", help="PNG file of the summary plot (\"\" for none)")
    parser.add_argument("-j", "--workers", type=int, help="parallel processes")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on the Dask cluster of this scheduler (e.g. tcp://host:8786)")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="show a progress bar (default: on a terminal)")
    args = parser.parse_args(argv)

    def fail(message: str) -> int:
        print(f"rdsim-sweep: {message}", file=sys.stderr)
        return 2

    try:
        settings = load_sweep_file(args.sweep_file)
        base = settings.get("base", {})
        if isinstance(base, str):
            base = os.path.join(os.path.dirname(os.path.abspath(args.sweep_file)), base)
        grid = {k: grid_values(k, v) for k, v in settings["grid"].items()}
        measure = settings.get("measure")
        runs = settings.get("runs", 1)
        workers = args.workers if args.workers is not None else settings.get("workers")
        if workers is not None and workers < 1:
            raise SweepFileError("\"workers\" must be a whole number of at least 1")
        direct, seed = settings.get("direct", 0), settings.get("seed", 1)
    except SweepFileError as e:
        return fail(str(e))

    stem = os.path.splitext(os.path.basename(args.sweep_file))[0]
    out = args.out if args.out is not None else settings.get("out", stem + ".csv")
    plot = args.plot if args.plot is not None else settings.get("plot", stem + ".png")
    try:
        if not out:
            raise SweepFileError("\"out\" must be a file name")
        inputs = [args.sweep_file] + ([base] if isinstance(base, str) else [])
        check_outputs(out, plot, inputs)
        # before the first point: a table that cannot be written would lose every result
        check_writable("table", out)
        if plot:
            check_writable("plot", plot)
    except SweepFileError as e:
        return fail(str(e))

    client = None
    if args.scheduler:
        try:
            from distributed import Client
        except ImportError:
            return fail("--scheduler needs Dask (python3-distributed)")
        try:
            client = Client(args.scheduler, timeout=30)
        except (OSError, TimeoutError) as e:
            return fail(f"cannot reach the scheduler {args.scheduler}: {e}")
    try:
        table = sweep(base, grid, measure=measure, workers=workers, client=client, runs=runs,
                      direct=direct, seed=seed, progress=args.progress)
    except (KeyError, ValueError, TypeError, OSError) as e:
        return fail(str(e.args[0]) if isinstance(e, KeyError) and e.args else str(e))
    finally:
        if client is not None:
            client.close()

    for path, write in ((out, lambda: write_csv(out, table)),
                        (plot, lambda: plot_summary(plot, table, list(grid)))):
        if not path:
            continue
        try:
            write()
        except OSError as e:
            print(f"rdsim-sweep: cannot write \"{path}\": {e.strerror or e}", file=sys.stderr)
            return 1
    failed = int(np.count_nonzero(table["error"] != ""))
    print(f"rdsim-sweep: {len(table)} points, {failed} ended on a fault; table in {out}"
          + (f", plot in {plot}" if plot else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
