"""The graypak package's native module, built by the project's own CMake
build (python/CMakeLists.txt) rather than by setuptools' compiler calls, so
that it links the very libraries luimake is built from: the decoders, the
resampler and the core. pyproject.toml holds the rest of the package.

The CMake build goes into build-python/cmake (GRAYPAK_CMAKE_BUILD_DIR names
another) and keeps its objects between builds; CMAKE_BUILD_PARALLEL_LEVEL
sets its jobs, as for any CMake build.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# setuptools' own build folders beside the CMake build, out of the way of
# build/, the README's CMake build.
BUILD = ROOT / "build-python"


def version():
    """The project's version, from its one home."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(graypak VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(os.environ.get("GRAYPAK_CMAKE_BUILD_DIR", BUILD / "cmake"))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DGRAYPAK_PYTHON=ON", "-DGRAYPAK_TESTS=OFF", "-DGRAYPAK_BENCH=OFF",
            "-DGRAYPAK_LUIVIEW=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DGRAYPAK_PYTHON_OUTPUT={target.parent}",
        ]
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for it where it looks for any package
        if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_graypak"], check=True)
        if not target.exists():
            raise RuntimeError(f"the CMake build did not make {target}")


BUILD.mkdir(exist_ok=True)
setup(
    version=version(),
    ext_modules=[Extension("graypak._graypak", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": str(BUILD / "setuptools")},
        "egg_info": {"egg_base": str(BUILD)},
    },
)
