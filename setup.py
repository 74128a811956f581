"""The build of the Python package gorx: CMake builds the extension gorx._gorx (with the C++
library linked in statically) and setuptools packages it with the pure-Python modules of
python/gorx. Metadata: pyproject.toml.

Environment:
    CMAKE_BUILD_PARALLEL_LEVEL  parallel jobs of the CMake build (default: every core)
    GORX_CMAKE_ARGS             extra arguments of the CMake configuration, split at spaces
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).parent.resolve()


def project_version():
    """The version of the CMake project, the one source of it."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*gorx\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension whose sources CMake knows; setuptools compiles nothing itself."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Configures the CMake project without tests and benchmarks, builds only the extension's
    target and copies the module where setuptools expects it."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DGORX_BUILD_TESTS=OFF", "-DGORX_BUILD_BENCH=OFF", "-DGORX_PYTHON=ON",
            # The extension must match the interpreter that runs this build (a virtual
            # environment's, say), whose NumPy and headers CMake then finds.
            f"-DPython3_EXECUTABLE={sys.executable}",
        ] + os.environ.get("GORX_CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", ext.target, "-j", jobs],
                       check=True)

        suffix = pathlib.Path(self.get_ext_filename(ext.name)).name
        built = build / "python" / "gorx" / suffix
        if not built.exists():
            raise RuntimeError(f"CMake built no {built}")
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)
        shutil.copymode(built, destination)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("gorx._gorx", target="_gorx")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own build tree beside CMake's build directories, not inside ./build.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
