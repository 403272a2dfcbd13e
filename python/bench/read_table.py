#!/usr/bin/env python3
"""How fast tovra.read_table turns a folder of data files into a DataFrame.

    python3 python/bench/read_table.py [--files 10000] [--check]

Makes FILES full data files (every slot of every list filled) in a new
temporary folder, then prints files per second, best of --repeat runs, for

  read_table                  the folder into one DataFrame
  core reader, 1 thread       the same reads into NumPy arrays only, one thread
  library ReadD99999Data      the library's own load, one call per file
                              (libtovra.so through ctypes; --library PATH)
  tovra table + read_csv      the tool's CSV read by pandas (--tool PATH)

The last two are left out where the library or the tool is not found
(TOVRA_LIBRARY, TOVRA_TOOL, or build/native of this tree). --check makes
the exit status 1 when read_table stays below the target of 5,000 files a
second.
"""

import argparse
import ctypes
import io
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

import tovra
from tovra import _core

ROOT = pathlib.Path(__file__).resolve().parents[2]
TARGET = 5000


def make_files(folder, count):
    rng = random.Random(1)
    paths = []
    for i in range(count):
        ds = tovra.DataSet(f"run {i} of the bench", [rng.randint(-9997, 10**6) for _ in range(5)],
                           [round(rng.uniform(-9997, 1e6), 6) for _ in range(170)],
                           [f"text {k} of run {i}" for k in range(10)],
                           [round(rng.uniform(-9997, 1e6), 6) for _ in range(15)])
        path = folder / f"run{i:05d}.dat"
        # The benchmark reads: plain writes make the files faster than saves.
        path.write_bytes(tovra._file_bytes(ds))
        paths.append(str(path))
    return paths


def best(repeat, run):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def find(given, env, *candidates):
    for c in (given, os.environ.get(env), *candidates):
        if c and pathlib.Path(c).exists():
            return str(c)
    return None


def library_load(library, paths):
    """The library's own load: ReadD99999Data for each file."""
    lib = ctypes.CDLL(library)
    read = lib.ReadD99999Data
    read.restype = ctypes.c_int
    kteil = ctypes.create_string_buffer(80)
    ifeld = (ctypes.c_int * 5)()
    dfeld = (ctypes.c_double * 170)()
    cfeld = ctypes.create_string_buffer(800)
    pfeld = (ctypes.c_double * 15)()
    encoded = [os.fsencode(p) for p in paths]

    def run():
        for p in encoded:
            if read(p, kteil, ifeld, dfeld, cfeld, pfeld) != 0:
                raise RuntimeError(f"ReadD99999Data failed on {p!r}")
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--library", help="libtovra.so for the library's own load")
    parser.add_argument("--tool", help="the tovra tool for `tovra table`")
    parser.add_argument("--check", action="store_true", help=f"exit 1 below {TARGET} files a second")
    args = parser.parse_args()

    folder = pathlib.Path(tempfile.mkdtemp(prefix="tovra-bench-"))
    try:
        paths = make_files(folder, args.files)
        n = len(paths)
        table = tovra._decoding_table("cp1252")
        raws = [os.fsencode(p) for p in paths]
        tovra.read_table(folder)  # warm the page cache and imports
        results = [
            ("read_table", best(args.repeat, lambda: tovra.read_table(folder))),
            ("core reader, 1 thread, no df", best(args.repeat, lambda: _core.read_many(raws, table, False, 1))),
        ]
        library = find(args.library, "TOVRA_LIBRARY", ROOT / "build" / "native" / "libtovra.so",
                       ROOT / "dist" / "linux-x86_64" / "lib" / "libtovra.so")
        if library:
            results.append(("library ReadD99999Data", best(args.repeat, library_load(library, paths))))
        tool = find(args.tool, "TOVRA_TOOL", ROOT / "build" / "native" / "tools" / "tovra", shutil.which("tovra"))
        if tool:
            import pandas as pd

            def tool_table():
                out = subprocess.run([tool, "table", *paths], capture_output=True, check=True)
                pd.read_csv(io.BytesIO(out.stdout), index_col="file")
            try:
                results.append(("tovra table + read_csv", best(args.repeat, tool_table)))
            except subprocess.CalledProcessError as e:
                print(f"({tool} table failed: {e.stderr.decode(errors='replace').strip()[:200]})")

        print(f"{n} full data files ({sum(os.path.getsize(p) for p in paths) / n / 1024:.1f} KiB each), "
              f"best of {args.repeat}:")
        for name, seconds in results:
            print(f"  {name:28s} {seconds:7.3f} s  {n / seconds:9,.0f} files/s")
        rate = n / results[0][1]
        print(f"read_table: {rate:,.0f} files/s, target {TARGET:,}: {'met' if rate >= TARGET else 'MISSED'}")
        return 1 if args.check and rate < TARGET else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
