"""The build step of the rdsim Python package (see pyproject.toml): the compiled core is built by
the project's CMake, never by setuptools' own compiler calls, so that it is the same module as
the build tree's, with the same flags.

RDSIM_CMAKE_BUILD_DIR names an already configured build tree (build/release) whose core is
brought up to date and taken as it is; without it, a build tree of the Python core alone is
configured under setuptools' temporary folder. RDSIM_BUILD_JOBS sets the parallel jobs
(default: every core).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    """The version of the top CMakeLists.txt's project(rdsim VERSION ...)."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\s*\(\s*rdsim\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt: no project(rdsim VERSION ...)")
    return found.group(1)


class CMakeExtension(Extension):
    """An extension module that a CMake target builds."""

    def __init__(self, name: str, target: str) -> None:
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext: CMakeExtension) -> None:
        dest = Path(self.get_ext_fullpath(ext.name)).resolve()
        jobs = os.environ.get("RDSIM_BUILD_JOBS") or str(len(os.sched_getaffinity(0)))
        given = os.environ.get("RDSIM_CMAKE_BUILD_DIR")
        if given:
            tree = Path(given).resolve()
            if not (tree / "CMakeCache.txt").is_file():
                raise RuntimeError(f"RDSIM_CMAKE_BUILD_DIR={given}: not a configured build tree")
        else:
            tree = Path(self.build_temp).resolve() / "cmake"
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree),
                            "-DCMAKE_BUILD_TYPE=Release", "-DRDSIM_BUILD_UI=OFF",
                            "-DRDSIM_BUILD_TESTS=OFF", "-DRDSIM_BUILD_BENCH=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", ext.target, "-j", jobs],
                       check=True)
        built = sorted((tree / "python" / "rdsim").glob("_core.*so"))
        if len(built) != 1:
            raise RuntimeError(f"{tree}: no single compiled core in python/rdsim ({built})")
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], dest)


class BuildPy(build_py):
    """The package with the shipped data files (erfic.dat, the threshold tables) in rdsim/data,
    where rdsim.data_dir() looks first, and the files' JSON Schemas in rdsim/schemas."""

    def run(self) -> None:
        super().run()
        for source, folder, pattern in ((ROOT / "data", "data", "*"),
                                        (ROOT / "docs" / "schemas", "schemas", "*.schema.json")):
            target = Path(self.build_lib) / "rdsim" / folder
            target.mkdir(parents=True, exist_ok=True)
            for f in source.glob(pattern):
                if f.is_file():
                    shutil.copyfile(f, target / f.name)


setup(
    version=project_version(),
    packages=["rdsim"],
    package_dir={"rdsim": "python/rdsim"},
    package_data={"rdsim": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("rdsim._core", "rdsim_python_core")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPy},
    zip_safe=False,
)
