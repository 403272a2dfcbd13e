"""Many data files as a dask DataFrame, for folders larger than one
process reads comfortably, or for a cluster whose workers see the same
file share.

    import tovra.dask
    ddf = tovra.dask.read_table("runs/", files_per_partition=1000)
    ddf["DFELD[0]"].mean().compute()

Each partition is tovra.read_table over a chunk of the file list, so the
columns, dtypes, index and exceptions are those of tovra.read_table. Needs
dask with its dataframe part (Debian: python3-dask; for a cluster,
python3-distributed).
"""

from __future__ import annotations

import dask.dataframe as dd

from . import _files
from . import read_table as _read_table

__all__ = ["read_table"]


def _partition(files, options):
    return _read_table(files, **options)


def read_table(paths, *, files_per_partition=1000, pattern="*.dat", recursive=False, **options):
    """A dask DataFrame of many data files, one row per file.

    `paths` is what tovra.read_table takes: a folder (its files matching
    `pattern`, with `recursive` those of subfolders too), a glob pattern, or
    an iterable of paths. The file list is made here, at once; the files are
    read where the partitions are computed, `files_per_partition` to a
    partition, each by tovra.read_table with `options` (host_view,
    encoding, strict). A file that cannot be read raises on compute() as
    tovra.read_table raises.
    """
    if files_per_partition < 1:
        raise ValueError("files_per_partition is 1 or more")
    files = [f for f in _files(paths, pattern, recursive)]
    chunks = [files[i:i + files_per_partition] for i in range(0, len(files), files_per_partition)] or [[]]
    meta = _read_table([], **options)
    return dd.from_map(_partition, chunks, args=(options,), meta=meta, enforce_metadata=False,
                       label="tovra-read-table")
