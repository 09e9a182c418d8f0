"""The sweeps' progress bar: tqdm's, as a widget in a notebook that has ipywidgets, as text on
a terminal."""

from __future__ import annotations

import sys
from typing import Optional, TextIO


def interactive(stream: TextIO) -> bool:
    """Whether a bar would be seen: a terminal, or a notebook's kernel."""
    try:
        if stream.isatty():
            return True
    except (AttributeError, ValueError):
        return False
    return "ipykernel" in sys.modules


def _notebook_bar():
    """tqdm's notebook bar when running in a kernel that can draw it, else None."""
    if "ipykernel" not in sys.modules:
        return None
    try:
        import ipywidgets  # noqa: F401
        from tqdm.notebook import tqdm
    except ImportError:
        return None
    return tqdm


def progress_bar(total: int, enabled: Optional[bool] = None, label: str = "sweep",
                 stream: Optional[TextIO] = None):
    """A tqdm bar of `total` points; ``enabled`` None: shown when the stream is interactive."""
    from tqdm import tqdm

    stream = stream if stream is not None else sys.stderr
    shown = interactive(stream) if enabled is None else bool(enabled)
    bar = _notebook_bar() if shown else None
    if bar is not None:
        return bar(total=total, desc=label, unit="point")
    return tqdm(total=total, desc=label, unit="point", file=stream, disable=not shown,
                mininterval=0.1, dynamic_ncols=True)
