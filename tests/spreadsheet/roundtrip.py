#!/usr/bin/python3
"""A real spreadsheet between `tovra table --excel` and `tovra apply`.

    roundtrip.py TOOL          (PYTHONPATH: the tovra package; soffice on PATH)

300 data files -> `tovra table --excel` -> LibreOffice (headless) imports the
CSV as UTF-8 with quoted cells as text and saves xlsx -> 3 cells edited in
the xlsx (openpyxl) -> LibreOffice saves CSV again -> `tovra apply`: exactly
the 3 edited slots change, in 3 files; the other 297 files keep their bytes
and their dates. Reals of 17 significant digits (a spreadsheet keeps 15) and texts that look
like numbers ("0815", "1e5", "+1") or formulas ("=1+1", "@x") or missing
("NA") make the trip unchanged, also where LibreOffice imports with its
defaults but for the character set. Exit status 0 when all holds.
"""

import os
import pathlib
import random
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


def trip(tool, work, infilter):
    """One trip through LibreOffice with the CSV import options `infilter`;
    True when exactly the 3 edited slots changed."""
    rng = random.Random(5)
    runs = work / "runs"
    runs.mkdir()
    for i in range(300):
        tovra.write(runs / f"run{i:03d}.dat", tovra.DataSet(
            f"Prüfstand {i}", [i, rng.randint(-9997, 10**6)],
            [round(rng.uniform(1e12, 9e12), 4), round(rng.uniform(-9997, 1e6), 6), (i % 7) / 4,
             1.2345678901234568e17 + i * 1e9],
            ["0815", "1e5", f"Lauf {i}", "NA", "=1+1", "N/A", "+1", "@x"], [2.5]))
    before = {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in runs.iterdir()}
    table = run(tool, "table", "--excel", ".", cwd=runs).stdout
    (work / "t.csv").write_bytes(table.encode("utf-8"))
    profile = f"-env:UserInstallation=file://{work}/lo-profile"
    run("soffice", profile, "--headless", f"--infilter={infilter}", "--convert-to", "xlsx",
        "--outdir", str(work / "xlsx"), str(work / "t.csv"), cwd=work)
    book = openpyxl.load_workbook(work / "xlsx" / "t.xlsx")
    sheet = book.active
    header = [c.value for c in sheet[1]]
    edits = {"run010.dat": ("DFELD[1]", 12.75), "run100.dat": ("IFELD[1]", 4711), "run200.dat": ("CFELD[2]", "Lauf neu")}
    for row in range(2, sheet.max_row + 1):
        name = pathlib.Path(sheet.cell(row, 1).value).name
        if name in edits:
            column, value = edits[name]
            sheet.cell(row, header.index(column) + 1).value = value
    book.save(work / "xlsx" / "t.xlsx")
    # Back to CSV with the numbers as stored (the ninth token false), not
    # as shown: shown, 1.2345678901234568e+17 would come back as 1.23E+17.
    run("soffice", profile, "--headless", "--convert-to",
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false",
        "--outdir", str(work / "back"), str(work / "xlsx" / "t.xlsx"), cwd=work)
    (work / "back" / "t.csv").rename(runs / "back.csv")
    out = run(tool, "apply", "back.csv", cwd=runs).stdout
    (runs / "back.csv").unlink()
    changed = sorted(p.name for p in runs.iterdir() if (p.read_bytes(), p.stat().st_mtime_ns) != before[p.name])
    lines = out.splitlines()
    print(out, end="")
    ok = changed == sorted(edits) and len(lines) == 4 and lines[-1] == "apply: 3 files written, 297 unchanged"
    print(f"spreadsheet round trip ({infilter}): {len(changed)} files changed ({', '.join(changed)}): "
          f"{'as edited' if ok else 'NOT as edited'}")
    return ok


def main():
    tool = os.path.abspath(sys.argv[1])
    ok = True
    # As README says to open it (quoted cells as text), and with
    # LibreOffice's defaults but for the character set: texts that look
    # like numbers or formulas come back as the files hold them.
    for infilter in ("CSV:44,34,76,1,,0,true", "CSV:44,34,76,1"):
        with tempfile.TemporaryDirectory() as tmp:
            ok = trip(tool, pathlib.Path(tmp), infilter) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
