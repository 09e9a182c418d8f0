"""Which run made a table or figure of the validation report: the command line and the commit
of the code it ran, written beside every table and in the corner of every figure."""
import os
import shlex
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


# What is not code: the report, its figures and its template.
NOT_CODE = [":(exclude)docs", ":(exclude)scripts/validation/report_template.md"]


def commit():
    """The short hash of the last commit that changed the code (anything but the report, its
    figures and its template), so that committing a report does not move it; "+ changes" when
    the code in the working tree differs from it; "unknown" outside a git checkout."""
    try:
        last = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%h", "--", "."] +
                              NOT_CODE, check=True, capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", "HEAD", "--", "."] +
                               NOT_CODE)
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return (last or "unknown") + (" + changes" if dirty.returncode else "")


def run_label(script, argv):
    """`script args...`, commit ...: the run that made what carries it."""
    cmd = " ".join(["scripts/validation/" + os.path.basename(script)] +
                   [shlex.quote(a) for a in argv])
    return f"`{cmd}`, commit {commit()}"


def stamp(fig, label):
    """The label in small print at the figure's lower left corner."""
    fig.text(0.005, 0.003, "made by " + label.replace("`", ""), fontsize=6, color="0.4",
             ha="left", va="bottom")
