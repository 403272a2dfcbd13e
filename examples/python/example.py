#!/usr/bin/env python3
"""The tovra Python module in a few steps: read a data file, change a value,
write it back with the library's safe save, read a folder of data files
into one pandas DataFrame and plot a column of it.

    python3 examples/python/example.py [FOLDER]

works in FOLDER (default: a new temporary folder) and leaves the files and,
where matplotlib is installed, the plot dfeld0.png there.
"""

import pathlib
import sys
import tempfile

import tovra

here = pathlib.Path(__file__).resolve().parent
folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp(prefix="tovra-"))
runs = folder / "runs"
runs.mkdir(parents=True, exist_ok=True)

# One data set: read, change, write back.
source = here.parent / "data" / "example.dat"
ds = tovra.read(source)
print("read", source.name, ds)
print("a host gets the head text", repr(ds.host_view().kteil), "and", len(ds.host_view().dfeld), "DFELD slots")

for run in range(3):
    ds.kteil = f"Run {run}"
    ds.dfeld[0] = 1.5 * (run + 1)
    ds.cfeld[1:] = [f"step {run}"]
    tovra.write(runs / f"run{run}.dat", ds)

# A folder as a table: one row per file, the columns of `tovra table`.
df = tovra.read_table(runs)
print(f"{len(df)} files, {df.shape[1]} columns")
print(df[["KTEIL", "IFELD[0]", "IFELD[2]", "DFELD[0]", "CFELD[0]", "CFELD[1]"]].to_string())

# What the reader does not take whole is refused, naming file and line.
bad = runs / "bad.dat"
bad.write_bytes(b"# IFELD\r\n" + b"".join(b"IFELD(%3d) %d\r\n" % (i, i) for i in range(6)))
try:
    tovra.read(bad)
except tovra.ReadStopped as e:
    print("refused:", e)
bad.unlink()

try:
    import matplotlib
    matplotlib.use("Agg")
    ax = df["DFELD[0]"].plot(kind="bar", title="DFELD[0] per run")
    ax.figure.savefig(folder / "dfeld0.png")
    print("plot:", folder / "dfeld0.png")
except ImportError:
    print("no matplotlib: no plot")
