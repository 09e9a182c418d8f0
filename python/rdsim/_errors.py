"""Errors that end a run, carrying the part of the result recorded before the end."""

from __future__ import annotations

import warnings
from typing import Any, Dict, Optional


class AccuracyWarning(UserWarning):
    """A run ended outside the accuracy the validation report found for the density model (a
    grid too coarse for the membrane's effective time constant, the described hazard where it
    is far from the neurons, ...), or left a setting without effect (synaptic noise under the
    described hazard); the message says what would bring it back."""


class ModelError(RuntimeError):
    """A run ended early. ``result`` holds everything recorded up to the end (a
    :class:`rdsim.Result`, or None when the error came before any run)."""

    def __init__(self, message: str, result: Optional[Any] = None) -> None:
        super().__init__(message)
        self.result = result

    def __reduce__(self):
        return (self.__class__, (str(self), self.result))


class FloatingPointFault(ModelError):
    """A floating-point division by zero, invalid operation or overflow in the model.
    The message is the report the desktop program shows ("Floating point division by
    zero", ...)."""


class RunRefused(ModelError):
    """A run outside the range where the model's scheme holds: one that cannot start (a
    negative leak conductance from the resting balance, dt wider than a phase-space cell) or
    one that ended on a negative firing rate. The message gives the figures and what to
    change."""


class DataFileError(ModelError):
    """A data file (erfic.dat, a threshold table) that is missing, unreadable or
    malformed. ``file`` names it and ``line`` is the line of the problem (0: none)."""

    def __init__(self, message: str, result: Optional[Any] = None, file: str = "",
                 line: int = 0) -> None:
        super().__init__(message, result)
        self.file = file
        self.line = line

    def __reduce__(self):
        return (self.__class__, (str(self), self.result, self.file, self.line))


class DataFileWarning(UserWarning):
    """A data file of the working directory was used in place of the shipped one (the
    message names it). ``Simulation(data_dir=...)`` reads the data files from one folder
    only."""


class RoundingWarning(UserWarning):
    """A value had more decimals than its control keeps and was taken rounded to them (the
    message says so: "gKA keeps 2 decimals: 4.367 → 4.37"), as the window's field shows it."""


def warn_roundings(notes: "list[str]", stacklevel: int = 3) -> None:
    """Warns once for each value a control rounded."""
    for note in notes:
        warnings.warn(note, RoundingWarning, stacklevel=stacklevel)


def warn_data_notice(raw: Dict[str, Any], stacklevel: int = 3) -> None:
    """Warns, once per run, when the run read a data file of the working directory."""
    notice = raw.get("data_notice", "")
    if notice:
        warnings.warn(notice, DataFileWarning, stacklevel=stacklevel)


class _FileRefused(ValueError):
    """A file refused as a whole; ``file`` names it and ``key`` the entry at fault."""

    def __init__(self, message: str, file: str = "", key: str = "") -> None:
        super().__init__(message)
        self.file = file
        self.key = key

    def __reduce__(self):
        return (self.__class__, (str(self), self.file, self.key))


class ParamFileError(_FileRefused):
    """A parameter file that was refused as a whole (nothing changed): unreadable, not JSON,
    an unknown or repeated key, a value of the wrong type or outside its control's domain.
    ``file`` names the file and ``key`` the entry at fault (e.g. "controls.C_membr"; "" for
    the file as a whole)."""


class NetworkFileError(_FileRefused):
    """A network file (or a network built in code) that was refused as a whole: unreadable,
    not JSON, an unknown or repeated key, an unknown population, a value outside its domain.
    ``file`` names the file and ``key`` the entry at fault (e.g. "projections.E->I.K")."""


_RUN_ERRORS = {"FloatingPointFault": FloatingPointFault, "RunRefused": RunRefused}


def raise_run_end(raw: Dict[str, Any], result: Any, who: str = "") -> None:
    """Raises what ended a run early, as the core reported it in ``raw``, with the result
    recorded up to the end: the interrupt (Ctrl-C), or the model's refusal or fault (its
    message led by ``who``). Returns when every run completed."""
    interrupt = raw["interrupt"]
    if interrupt is not None:
        interrupt.result = result
        raise interrupt
    kind = raw["error_kind"]
    if not kind:
        return
    message = who + raw["error_message"]
    if kind == "DataFileError":
        raise DataFileError(message, result, raw["error_file"], raw["error_line"])
    raise _RUN_ERRORS.get(kind, ModelError)(message, result)


def warn_accuracy(raw: Dict[str, Any]) -> None:
    """An AccuracyWarning for every note the run's end gave."""
    for note in raw.get("accuracy_notes", []):
        warnings.warn(note, AccuracyWarning, stacklevel=3)
