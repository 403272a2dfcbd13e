#!/usr/bin/env python3
"""The pictures of data sets, made from the bundled example data file:
the profiles of two data sets (each list's values by slot, a line a data
set) and a sweep of 300 runs as a heatmap (slots by runs, each slot scaled
across the runs), in which the one run that went otherwise stands out.

    python3 examples/python/plots.py [FOLDER]

writes profiles.png and runs.png into FOLDER (default: doc/images, where
README shows them); the 300 runs go to a temporary folder, removed at the
end. Needs matplotlib.
"""

import math
import pathlib
import sys
import tempfile

import tovra

here = pathlib.Path(__file__).resolve().parent
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent.parent / "doc" / "images"
out.mkdir(parents=True, exist_ok=True)
work = tempfile.TemporaryDirectory(prefix="tovra-runs-")
runs = pathlib.Path(work.name)

# A sweep of runs made from the example data set: a profile over DFELD
# that rises with the run, some noise from a fixed formula, and one run
# (run 0123) whose back half went high.
base = tovra.read(here.parent / "data" / "example.dat")
for run in range(300):
    ds = tovra.DataSet(f"Lauf {run:04d}", [run, base.ifeld[1]],
                       [round(base.dfeld[0] + 40 * math.sin(i / 27) * (1 + run / 600) + 3 * math.sin(run * 7.1 + i * 1.3)
                              + (25 if run == 123 and i > 90 else 0), 6) for i in range(120)],
                       base.cfeld, [base.pfeld[0] * (1 + (run % 7) / 10)])
    tovra.write(runs / f"run{run:04d}.dat", ds)

tovra.plot([runs / "run0000.dat", runs / "run0123.dat"], slots="DFELD").savefig(out / "profiles.png", dpi=70)
tovra.plot(runs).savefig(out / "runs.png", dpi=70)
print("wrote", out / "profiles.png", "and", out / "runs.png")
work.cleanup()
