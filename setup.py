"""The native part of the Python package, built by the project's CMake build.

`pip install .` comes here through pyproject.toml: CMake configures the project with
the module on (VELMARK_PYTHON, for the interpreter running this), linked against the
static library so that it needs no libvelmark.so.1, and builds that one target; the
module then goes into the package beside velmark/__init__.py. CMAKE_ARGS adds CMake
options; CMAKE_BUILD_PARALLEL_LEVEL (or JOBS) sets the compile jobs.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def _version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"^project\(velmark VERSION (\d+\.\d+\.\d+)", text, re.M).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        options = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVELMARK_PYTHON=ON",
            f"-DVELMARK_PYTHON_EXECUTABLE={sys.executable}",
            "-DVELMARK_TESTS=OFF",
        ]
        try:
            import pybind11  # where pip installed it for an isolated build
        except ImportError:
            pass  # Debian's pybind11-dev, which CMake finds itself
        else:
            options.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        options += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.environ.get("JOBS") or str(os.cpu_count() or 2)
        if shutil.which("cmake") is None:
            raise RuntimeError("building velmark needs CMake 3.20 or later (Debian: apt install cmake)")
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), *options], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_velmark", "-j", jobs], check=True)
        (built,) = (build / "python" / "velmark").glob("_velmark*" + os.path.splitext(self.get_ext_filename("x"))[1])
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=_version(),
    ext_modules=[Extension("velmark._velmark", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake build trees (build*/), out of the sources.
    options={"build": {"build_base": "build/pip"}},
)
