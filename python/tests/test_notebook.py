"""The example notebook runs from top to bottom with the package as it is (jupyter nbconvert
executes it in a fresh kernel), so that what it shows cannot go stale."""

import json
import os
import subprocess

from conftest import SOURCE_DIR

NOTEBOOK = os.path.join(SOURCE_DIR, "examples", "notebooks", "tour.ipynb")


def test_example_notebook_executes(tmp_path):
    # the kernel draws figures as a notebook does (inline), not with the tests' Agg backend
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    env.update(PYDEVD_DISABLE_FILE_VALIDATION="1", HOME=str(tmp_path),
               JUPYTER_RUNTIME_DIR=str(tmp_path / "runtime"))
    p = subprocess.run(["jupyter", "nbconvert", "--to", "notebook", "--execute",
                        "--ExecutePreprocessor.timeout=120", "--output-dir", str(tmp_path),
                        NOTEBOOK], cwd=tmp_path, env=env, capture_output=True, text=True,
                       timeout=300)
    assert p.returncode == 0, p.stderr[-3000:]
    with open(tmp_path / "tour.ipynb", encoding="utf-8") as f:
        cells = json.load(f)["cells"]
    outputs = [o for c in cells if c["cell_type"] == "code" for o in c["outputs"]]
    assert not [o for o in outputs if o["output_type"] == "error"]
    html = [o["data"]["text/html"] for o in outputs if "text/html" in o.get("data", {})]
    assert any("rdsim.Simulation" in "".join(h) for h in html)
    assert any("image/png" in o.get("data", {}) for o in outputs)
