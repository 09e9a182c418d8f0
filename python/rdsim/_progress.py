"""A progress bar on the terminal or in a notebook, without extra packages."""

from __future__ import annotations

import sys
import time
from typing import Optional, TextIO


def interactive(stream: TextIO) -> bool:
    """Whether a bar would be seen: a terminal, or a notebook's kernel."""
    try:
        if stream.isatty():
            return True
    except (AttributeError, ValueError):
        return False
    return "ipykernel" in sys.modules


class Progress:
    """``done/total [#####.....] percent elapsed``, redrawn in place at most ten times a second.
    ``enabled`` None: shown when the stream is interactive."""

    WIDTH = 30

    def __init__(self, total: int, enabled: Optional[bool] = None, label: str = "sweep",
                 stream: Optional[TextIO] = None) -> None:
        self.stream = stream if stream is not None else sys.stderr
        self.enabled = interactive(self.stream) if enabled is None else bool(enabled)
        self.total = total
        self.done = 0
        self.label = label
        self.start = time.monotonic()
        self.last_draw = 0.0

    def update(self, n: int = 1) -> None:
        self.done += n
        now = time.monotonic()
        if self.enabled and (now - self.last_draw >= 0.1 or self.done >= self.total):
            self.last_draw = now
            self._draw(now)

    def _draw(self, now: float) -> None:
        frac = self.done / self.total if self.total else 1.0
        filled = int(round(frac * self.WIDTH))
        elapsed = int(now - self.start)
        self.stream.write(f"\r{self.label} {self.done}/{self.total} "
                          f"[{'#' * filled}{'.' * (self.WIDTH - filled)}] {frac:4.0%} "
                          f"{elapsed // 60}:{elapsed % 60:02d}")
        self.stream.flush()

    def __enter__(self) -> "Progress":
        if self.enabled:
            self._draw(time.monotonic())
        return self

    def __exit__(self, *exc) -> None:
        if self.enabled:
            self.stream.write("\n")
            self.stream.flush()
