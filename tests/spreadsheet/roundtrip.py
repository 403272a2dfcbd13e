#!/usr/bin/python3
"""A real spreadsheet between `tovra table --excel` and `tovra apply`.

    roundtrip.py TOOL...       (PYTHONPATH: the tovra package; soffice on PATH)

TOOL... is the tool's command: `build/native/tools/tovra`, or
`wine64 dist/windows-x64/bin/tovra.exe` for the Windows tool.

2,000 data files in folders with umlauts -> `tovra table --excel -r` ->
LibreOffice (headless) imports the CSV and saves xlsx -> 3 cells edited in
the xlsx (openpyxl) -> LibreOffice saves CSV again -> `tovra apply`: exactly
the 3 edited slots change, in 3 files; the other files keep their bytes and
their dates. Reals of 17 significant digits (a spreadsheet keeps 15) and
huge ones, empty texts inside and at the end of a list, and texts that
look like numbers ("0815", "1e5", "+1"), formulas ("=1+1", "@x") or
missing ("NA", "#N/A") make the trip unchanged: with the settings doc/tool.md
gives, and with LibreOffice's defaults both ways but for the character
set. The same through pandas (`python3 -m tovra table --xlsx`, and
`read_table().to_excel()` read back by `pd.read_excel` as doc/tool.md shows).
Exit status 0 when all holds.
"""

import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile

import openpyxl

import tovra


def run(*args, cwd):
    done = subprocess.run(list(args), cwd=cwd, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(f"{' '.join(args)}: exit status {done.returncode}\n{done.stdout}{done.stderr}")
    return done


FILES = 2000
EDITS = {"run0010.dat": ("DFELD[1]", 12.75), "run1000.dat": ("IFELD[1]", 4711), "run1999.dat": ("CFELD[2]", "Lauf neu")}


def make_files(work):
    rng = random.Random(5)
    runs = work / "runs"
    for i in range(FILES):
        folder = runs / ("Werk Süd" if i % 2 else "Prüfstand Köln")
        folder.mkdir(parents=True, exist_ok=True)
        tovra.write(folder / f"run{i:04d}.dat", tovra.DataSet(
            f"Prüfstand {i}", [i, rng.randint(-9997, 10**6)],
            [round(rng.uniform(1e12, 9e12), 4), round(rng.uniform(-9997, 1e6), 6), (i % 7) / 4,
             1.2345678901234568e17 + i * 1e9, 1.5e300],
            ["0815", "", f"Lauf {i}", "NA", "=1+1", "N/A", "+1", "@x", "#N/A", ""], [2.5]))
    return runs, {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in runs.rglob("*.dat")}


def judge(route, runs, before, out):
    """True when exactly the 3 edited files changed."""
    changed = sorted(p.name for p in runs.rglob("*.dat") if (p.read_bytes(), p.stat().st_mtime_ns) != before[p])
    ok = changed == sorted(EDITS) and out.splitlines()[-1].startswith("apply: 3 files written")
    print(out.splitlines()[-1])
    print(f"round trip {route}: {len(changed)} files changed ({', '.join(changed[:5])}): "
          f"{'as edited' if ok else 'NOT as edited'}")
    return ok


def edit_sheet(path, name_of):
    book = openpyxl.load_workbook(path)
    sheet = book.active
    header = [c.value for c in sheet[1]]
    for row in range(2, sheet.max_row + 1):
        name = name_of(sheet, row, header)
        if name in EDITS:
            column, value = EDITS[name]
            sheet.cell(row, header.index(column) + 1).value = value
    book.save(path)


def trip(tool, work, infilter, export):
    """One trip through LibreOffice with the CSV import options `infilter`
    and the export options `export`."""
    runs, before = make_files(work)
    table = run(*tool, "table", "--excel", "-r", ".", cwd=runs).stdout
    (work / "t.csv").write_bytes(table.encode("utf-8"))
    profile = f"-env:UserInstallation=file://{work}/lo-profile"
    run("soffice", profile, "--headless", f"--infilter={infilter}", "--convert-to", "xlsx",
        "--outdir", str(work / "xlsx"), str(work / "t.csv"), cwd=work)
    edit_sheet(work / "xlsx" / "t.xlsx", lambda sheet, row, header: re.split(r"[\\/]", sheet.cell(row, 1).value)[-1])
    run("soffice", profile, "--headless", "--convert-to", f"csv:Text - txt - csv (StarCalc):{export}",
        "--outdir", str(work / "back"), str(work / "xlsx" / "t.xlsx"), cwd=work)
    (work / "back" / "t.csv").rename(runs / "back.csv")
    out = run(*tool, "apply", "back.csv", cwd=runs).stdout
    return judge(f"through LibreOffice (in {infilter}, out {export})", runs, before, out)


def pandas_trip(work, own):
    """`python3 -m tovra table --xlsx` and apply (own), or pandas' to_excel
    and read_excel as doc/tool.md shows them."""
    import pandas as pd
    import warnings

    runs, before = make_files(work)
    sheet = work / "t.xlsx"
    if own:
        run(sys.executable, "-m", "tovra", "table", "--xlsx", str(sheet), "-r", str(runs), cwd=work)
    else:
        tovra.read_table(runs, recursive=True).to_excel(sheet)
    edit_sheet(sheet, lambda sheet, row, header: pathlib.PurePath(sheet.cell(row, 1).value).name)
    if own:
        out = run(sys.executable, "-m", "tovra", "apply", str(sheet), cwd=work).stdout
    else:
        df = pd.read_excel(sheet, dtype=object, keep_default_na=False, na_values=[""], index_col=0)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            changed = tovra.write_table(df, dir=runs)
        out = f"apply: {len(changed)} files written\n"
    return judge("through pandas" + (" (python3 -m tovra)" if own else " (to_excel, read_excel)"), runs, before, out)


def main():
    tool = [os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:]]
    ok = True
    # As doc/tool.md says (quoted cells as text, numbers saved as stored), and
    # with LibreOffice's defaults both ways but for the character set.
    for infilter, export in (("CSV:44,34,76,1,,0,true", "44,34,76,1,,0,true,true,false"),
                             ("CSV:44,34,76,1", "44,34,76,1")):
        with tempfile.TemporaryDirectory() as tmp:
            ok = trip(tool, pathlib.Path(tmp), infilter, export) and ok
    for own in (True, False) if len(tool) == 1 else ():
        with tempfile.TemporaryDirectory() as tmp:
            ok = pandas_trip(pathlib.Path(tmp), own) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
