#!/usr/bin/env python3
"""A folder of many data files as one table: the tool, one Python process
and a Dask cluster side by side.

    python3 python/bench/folder_table.py [--files 20000] [--workers 2] [--check]

Makes FILES full data files in a new temporary folder, then prints the
seconds and files per second of

  tovra table FOLDER          the tool's CSV of the folder (--tool PATH,
                              TOVRA_TOOL, or build/native of this tree)
  tovra.read_table            one process, its reader threads
  tovra.dask.read_table       a distributed.LocalCluster of WORKERS worker
                              processes, --per-partition files a partition

--check makes the exit status 1 when the tool stays below 10,000 files a
second. The Dask line is left out where dask is not installed.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import tovra

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from read_table import make_files  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
TARGET = 10000


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--per-partition", type=int, default=2000)
    parser.add_argument("--tool", default=os.environ.get("TOVRA_TOOL", str(ROOT / "build/native/tools/tovra")))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp) / "runs"
        folder.mkdir()
        make_files(folder, args.files)
        print(f"{args.files} full data files in one folder")
        rows = []
        tool_rate = None
        if os.access(args.tool, os.X_OK):
            seconds, done = timed(lambda: subprocess.run([args.tool, "table", str(folder)], stdout=subprocess.DEVNULL,
                                                         check=True))
            tool_rate = args.files / seconds
            rows.append(("tovra table FOLDER", seconds))
        seconds, df = timed(lambda: tovra.read_table(folder))
        assert len(df) == args.files
        rows.append(("tovra.read_table", seconds))
        try:
            import distributed
            import tovra.dask as tovra_dask
        except ImportError:
            distributed = None
        if distributed is not None:
            with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, distributed.Client(cluster):
                seconds, ddf = timed(lambda: tovra_dask.read_table(folder, files_per_partition=args.per_partition)
                                     .compute())
                assert len(ddf) == args.files
                rows.append((f"tovra.dask.read_table, {args.workers} workers", seconds))
        for name, seconds in rows:
            print(f"  {name:36s} {seconds:7.3f} s {args.files / seconds:10,.0f} files/s")
        if tool_rate is not None:
            met = tool_rate >= TARGET
            print(f"tovra table: {tool_rate:,.0f} files/s, target {TARGET:,}: {'met' if met else 'NOT met'}")
            if args.check and not met:
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
