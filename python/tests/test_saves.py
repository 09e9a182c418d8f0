"""A save that cannot be finished (a full disk, a file-size limit) leaves the file it would
have replaced as it was, and says why."""

import os
import resource
import signal
import subprocess
import sys

import pytest

import rdsim

SAVES = {
    "parameters": "rdsim.Simulation().save(path)",
    "network": "rdsim.Network(os.path.join(os.environ['RDSIM_SOURCE_DIR'], 'examples', "
               "'networks', 'ei_async.json')).save(path)",
}

CHILD = """
import os, sys
import rdsim
path = sys.argv[1]
try:
    {save}
except (OSError, rdsim.ParamFileError) as e:
    print(type(e).__name__, e)
    sys.exit(0)
sys.exit(4)
"""


def small_files():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


@pytest.mark.parametrize("kind", sorted(SAVES))
def test_a_failed_save_leaves_the_file_as_it_was(kind, tmp_path):
    path = tmp_path / "saved.json"
    path.write_text("the file as it was\n")
    child = subprocess.run([sys.executable, "-c", CHILD.format(save=SAVES[kind]), str(path)],
                           capture_output=True, text=True, preexec_fn=small_files)
    assert child.returncode == 0, child.stderr
    assert "File too large" in child.stdout
    assert path.read_text() == "the file as it was\n"
    assert os.listdir(tmp_path) == ["saved.json"]
    # without the limit the same save replaces it
    exec(SAVES[kind], {"rdsim": rdsim, "os": os, "path": str(path)})
    assert path.read_text() != "the file as it was\n"
