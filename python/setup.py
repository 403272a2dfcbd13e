"""Builds the tovra Python package: tovra/*.py and the extension
tovra._core, compiled from python/src/module.cpp and the library's sources
in ../src, as CMake builds it: the groups core, core-<os> and dataset of
../src/sources.txt, the version from ../VERSION.

    python3 -m venv --system-site-packages env
    env/bin/pip install --no-build-isolation ./python

needs setuptools and pybind11 (Debian: python3-setuptools, python3-pybind11,
pybind11-dev, python3-dev) and this folder inside the source tree.
nlohmann/json.hpp (nlohmann-json3-dev), where found, gives the reals that
`python3 -m tovra` shows exactly the tool's text. The compiler warns as in
the CMake build; with TOVRA_WERROR=1 in the environment (the project's own
tests) its warnings are errors.
"""
import os
import pathlib
import re
import sys
import sysconfig

import pybind11
from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
if not (ROOT / "src" / "sources.txt").is_file():
    sys.exit("tovra: build from the source tree: the list of sources is expected in " + str(ROOT / "src"))


def project_version():
    """The version, the one line of the file VERSION (CMake's project() reads it too)."""
    version = (ROOT / "VERSION").read_text().strip()
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", version):
        sys.exit(f"tovra: VERSION holds no version: {version!r}")
    return version


def source_groups():
    """The sources of src/sources.txt by group: GROUP PATH a line, the path
    relative to src/; blank lines and lines starting with # are skipped."""
    groups = {"core": [], "core-posix": [], "core-win32": [], "dataset": []}
    listing = ROOT / "src" / "sources.txt"
    for number, line in enumerate(listing.read_text().splitlines(), 1):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        if len(fields) != 2 or fields[0] not in groups:
            sys.exit(f"tovra: {listing}:{number}: not GROUP PATH with a group of {', '.join(groups)}: {line}")
        groups[fields[0]].append(ROOT / "src" / fields[1])
    return groups


VERSION = project_version()


def warnings_of(family):
    """The compiler warnings of the CMake build (cmake/warnings.txt)."""
    for line in (ROOT / "cmake" / "warnings.txt").read_text().splitlines():
        words = line.split()
        if words and words[0] == family:
            return words[1:]
    sys.exit(f"tovra: cmake/warnings.txt names no warnings for {family}")


class BuildCore(build_ext):
    """Writes the public header tovra.h from include/tovra.h.in, as CMake's
    configure_file does, before compiling."""

    def run(self):
        major, minor, patch = (VERSION.split(".") + ["0", "0"])[:3]
        build = VERSION.split(".")[3] if VERSION.count(".") >= 3 else "0"
        values = {"PROJECT_VERSION_MAJOR": major, "PROJECT_VERSION_MINOR": minor,
                  "PROJECT_VERSION_PATCH": patch, "TOVRA_VERSION_BUILD": build,
                  "PROJECT_VERSION": VERSION}
        header = (ROOT / "include" / "tovra.h.in").read_text()
        header = re.sub(r"@([A-Z_]+)@", lambda m: values[m.group(1)], header)
        include = pathlib.Path(self.build_temp).resolve() / "include"
        include.mkdir(parents=True, exist_ok=True)
        (include / "tovra.h").write_text(header)
        for ext in self.extensions:
            ext.include_dirs.insert(0, str(include))
        super().run()

    def build_extensions(self):
        werror = os.environ.get("TOVRA_WERROR") == "1"
        if self.compiler.compiler_type == "msvc":
            flags = warnings_of("msvc") + (["/WX"] if werror else [])
        else:
            flags = warnings_of("gcc") + (["-Werror"] if werror else [])
            # Python's and pybind11's headers are others' code: as in the
            # CMake build, they are system headers, without warnings.
            for path in sorted({pybind11.get_include(), sysconfig.get_path("include"),
                                sysconfig.get_path("platinclude")}):
                flags += ["-isystem", path]
        for ext in self.extensions:
            ext.extra_compile_args = flags + ext.extra_compile_args
        super().build_extensions()


groups = source_groups()
sources = groups["core"] + groups["core-win32" if sys.platform == "win32" else "core-posix"] + groups["dataset"]
headers = sorted({h for p in sources for h in p.parent.glob("*.h")})
include_dirs = [str(ROOT / "src")]
json_dir = os.environ.get("TOVRA_JSON_INCLUDE", "/usr/include")
if (pathlib.Path(json_dir) / "nlohmann" / "json.hpp").is_file():
    include_dirs.append(json_dir)

setup(
    name="tovra",
    version=VERSION,
    description="Read and write TOVRA data files with the library's own core",
    license="MIT",
    python_requires=">=3.8",
    packages=["tovra"],
    package_data={"tovra": ["__init__.pyi", "py.typed"]},
    ext_modules=[Pybind11Extension(
        "tovra._core",
        [str(HERE / "src" / "module.cpp")] + [str(p) for p in sources],
        include_dirs=include_dirs,
        depends=[str(p) for p in headers] + [str(ROOT / "include" / "tovra.h.in")],
        cxx_std=17,
    )],
    cmdclass={"build_ext": BuildCore},
    extras_require={"table": ["pandas", "numpy"]},
    zip_safe=False,
)
