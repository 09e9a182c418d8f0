"""Makes `import rdsim` work when an example is started from a source tree whose package is
only built (build/release/python), not installed."""

import os
import sys


def find_rdsim() -> None:
    try:
        import rdsim  # noqa: F401
        return
    except ImportError:
        pass
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for preset in ("release", "debug"):
        candidate = os.path.join(root, "build", preset, "python")
        if os.path.isfile(os.path.join(candidate, "rdsim", "__init__.py")):
            sys.path.insert(0, candidate)
            return
    sys.exit("rdsim is neither installed nor built: run ./scripts/run or cmake --build first")
