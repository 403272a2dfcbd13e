#!/usr/bin/python3
"""A real spreadsheet between `tovra table` and `tovra apply`.

    roundtrip.py TOOL... [--other TOOL...]
                               (PYTHONPATH: the tovra package; soffice on PATH)

TOOL... is the tool's command: `build/native/tools/tovra`, or
`wine64 dist/windows-x64/bin/tovra.exe` for the Windows tool; --other names
the tool of the other system, whose tables TOOL must apply and which must
apply TOOL's (a table made on Windows applied on Linux and the other way
round).

Data files in folders with umlauts -> `tovra table --excel -r` ->
LibreOffice (headless) imports the CSV and saves xlsx -> 3 cells edited in
the xlsx (openpyxl) -> LibreOffice saves CSV again -> `tovra apply`: exactly
the 3 edited slots change, in 3 files; the other files keep their bytes and
their dates. Reals of 17 significant digits (a spreadsheet keeps 15), the
largest real, -0.0 and huge ones, empty texts inside and at the end of a
list, and texts that look like numbers ("0815", "1e5", "+1"), formulas
("=1+1", "=SUM(A1)", "@x") or missing ("NA", "#N/A") make the trip
unchanged: with the settings README gives, on an English and on a German
LibreOffice, and with LibreOffice's defaults both ways but for the
character set. Where a trip misreads (a German LibreOffice's own language
takes "." for a thousands separator; the plain CSV with formulas computed)
apply writes nothing. The same through pandas (`python3 -m tovra table
--xlsx`, and `read_table().to_excel()` read back by `tovra.read_excel`).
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

# README's settings: UTF-8, quoted cells as text, the numbers in English
# (USA), no special numbers, no formulas computed; saved with the numbers
# as stored.
README_IN = "CSV:44,34,76,1,,1033,true,false,,,,,false"
README_OUT = "44,34,76,1,,0,true,true,false"
GERMAN = {"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}
ENGLISH = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}


def run(*args, cwd, env=None, status=0):
    done = subprocess.run(list(args), cwd=cwd, capture_output=True, text=True, timeout=900,
                          env=None if env is None else {**os.environ, **env})
    if status is not None and done.returncode != status:
        sys.exit(f"{' '.join(args)}: exit status {done.returncode}\n{done.stdout}{done.stderr}")
    return done


EDITS = {"run0010.dat": ("DFELD[1]", 12.75), "run0100.dat": ("IFELD[1]", 4711), "run0299.dat": ("CFELD[2]", "Lauf neu")}


def make_files(work, files):
    rng = random.Random(5)
    runs = work / "runs"
    for i in range(files):
        folder = runs / ("Werk Süd" if i % 2 else "Prüfstand Köln")
        folder.mkdir(parents=True, exist_ok=True)
        tovra.write(folder / f"run{i:04d}.dat", tovra.DataSet(
            f"Prüfstand {i}" if i % 3 else "=SUM(A1)", [i, rng.randint(-9997, 10**6)],
            [round(rng.uniform(1e12, 9e12), 4), round(rng.uniform(-9997, 1e6), 6), (i % 7) / 4,
             1.2345678901234568e17 + i * 1e9, 1.5e300, 1.7976931348623157e308, -0.0, 12.125, 0.001, 98765.432],
            ["0815", "", f"Lauf {i}", "NA", "=1+1", "N/A", "+1", "@x", "=SUM(A1)", ""], [2.5]))
    return runs, {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in runs.rglob("*.dat")}


def judge(route, runs, before, out):
    """True when exactly the 3 edited slots changed, in the 3 edited files."""
    changed = sorted(p.name for p in runs.rglob("*.dat") if (p.read_bytes(), p.stat().st_mtime_ns) != before[p])
    ok = changed == sorted(EDITS) and out.splitlines()[-1].startswith("apply: 3 files written")
    for p in runs.rglob("*.dat"):
        if p.name in EDITS and ok:
            column, value = EDITS[p.name]
            old = tovra.DataSet(*_unpack(before[p][0], p.parent))
            new = tovra.read(p)
            section, index = column[:5].lower(), int(column[6:-1])
            getattr(old, section)[index] = value
            ok = ok and new == old
    print(out.splitlines()[-1])
    print(f"round trip {route}: {len(changed)} files changed ({', '.join(changed[:5])}): "
          f"{'as edited' if ok else 'NOT as edited'}")
    return ok


def _unpack(data, folder):
    """The data set of a file's former bytes."""
    with tempfile.NamedTemporaryFile(dir=folder, suffix=".old") as f:
        f.write(data)
        f.flush()
        ds = tovra.read(f.name)
    return ds.kteil, ds.ifeld, ds.dfeld, ds.cfeld, ds.pfeld


def refused(route, runs, before, done, words):
    """True when apply wrote nothing and said why."""
    changed = [p.name for p in runs.rglob("*.dat") if (p.read_bytes(), p.stat().st_mtime_ns) != before[p]]
    ok = done.returncode == 1 and not changed and words in done.stderr
    print(f"round trip {route}: {'refused, nothing written' if ok else 'NOT refused as it should be'}")
    if not ok:
        print(done.stdout[-2000:], done.stderr[-2000:])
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


def through_libreoffice(work, table, infilter, export, env):
    """The table `table` (in `work`) imported by LibreOffice with the CSV
    options `infilter`, 3 cells edited, saved as CSV with `export`: the
    path of that CSV."""
    profile = f"-env:UserInstallation=file://{work}/lo-profile"
    run("soffice", profile, "--headless", f"--infilter={infilter}", "--convert-to", "xlsx",
        "--outdir", str(work / "xlsx"), str(work / table), cwd=work, env=env)
    sheet = work / "xlsx" / (pathlib.Path(table).stem + ".xlsx")
    edit_sheet(sheet, lambda sheet, row, header: re.split(r"[\\/]", sheet.cell(row, 1).value)[-1])
    run("soffice", profile, "--headless", "--convert-to", f"csv:Text - txt - csv (StarCalc):{export}",
        "--outdir", str(work / "back"), str(sheet), cwd=work, env=env)
    return work / "back" / (pathlib.Path(table).stem + ".csv")


def trip(tool, work, infilter, export, env=ENGLISH, files=2000, excel=True, expect=None):
    """One trip through LibreOffice with the CSV import options `infilter`
    and the export options `export`, in the locale `env`: exactly the 3
    edits, or (`expect`: words of apply's error) nothing written."""
    runs, before = make_files(work, files)
    table = run(*tool, "table", *(["--excel"] if excel else []), "-r", ".", cwd=runs).stdout
    (work / "t.csv").write_bytes(table.encode("utf-8"))
    route = (f"through LibreOffice ({'--excel' if excel else 'plain CSV'}, in {infilter}, out {export}, "
             f"{env['LC_ALL']}, {files} files)")
    through_libreoffice(work, "t.csv", infilter, export, env).rename(runs / "back.csv")
    if expect is not None:
        return refused(route, runs, before, run(*tool, "apply", "back.csv", cwd=runs, status=None), expect)
    out = run(*tool, "apply", "back.csv", cwd=runs).stdout
    return judge(route, runs, before, out)


def pandas_trip(work, own):
    """`python3 -m tovra table --xlsx` and apply (own), or pandas' to_excel
    read back with tovra.read_excel, as doc/tool.md shows them."""
    import warnings

    runs, before = make_files(work, 2000)
    sheet = work / "t.xlsx"
    if own:
        run(sys.executable, "-m", "tovra", "table", "--xlsx", str(sheet), "-r", str(runs), cwd=work)
    else:
        tovra.read_table(runs, recursive=True).to_excel(sheet)
    edit_sheet(sheet, lambda sheet, row, header: pathlib.PurePath(sheet.cell(row, 1).value).name)
    if own:
        out = run(sys.executable, "-m", "tovra", "apply", str(sheet), cwd=work).stdout
    else:
        df = tovra.read_excel(sheet)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            changed = tovra.write_table(df, dir=runs)
        out = f"apply: {len(changed)} files written\n"
    return judge("through pandas" + (" (python3 -m tovra)" if own else " (to_excel, tovra.read_excel)"), runs, before,
                 out)


def across(tool, other, work, backslashes):
    """A table that `other` (the other system's tool) made, 3 cells edited,
    applied by `tool`; with `backslashes` its names hold "\\" between
    folders, as a table of an earlier Windows tool did."""
    runs, before = make_files(work, 300)
    table = run(*other, "table", "-r", ".", cwd=runs).stdout
    if any("\\" in line.split(",", 1)[0] for line in table.splitlines()):
        print(f"a table of {other[-1]} names its files with \\ between folders")
        return False
    if backslashes:
        table = re.sub(r"^(\ufeff?)([^,\r\n]*)", lambda m: m.group(1) + m.group(2).replace("/", "\\"), table,
                       flags=re.M)
    lines = table.splitlines()
    header = lines[0].split(",")
    for k, line in enumerate(lines[1:], 1):
        name = re.split(r"[\\/]", line.split(",", 1)[0])[-1]
        if name in EDITS:
            column, value = EDITS[name]
            cells = line.split(",")
            cells[header.index(column)] = str(value)
            lines[k] = ",".join(cells)
    (runs / "t.csv").write_bytes("\r\n".join(lines).encode("utf-8"))
    out = run(*tool, "apply", "t.csv", cwd=runs).stdout
    names = " with \\ in its names" if backslashes else ""
    return judge(f"a table of {other[-1]}{names} applied by {tool[-1]}", runs, before, out)


def main():
    args = sys.argv[1:]
    cut = args.index("--other") if "--other" in args else len(args)
    tool = [os.path.abspath(a) if os.path.exists(a) else a for a in args[:cut]]
    other = [os.path.abspath(a) if os.path.exists(a) else a for a in args[cut + 1:]]
    ok = True
    trips = [
        # README's settings, on an English and on a German LibreOffice.
        dict(infilter=README_IN, export=README_OUT),
        dict(infilter=README_IN, export=README_OUT, env=GERMAN, files=300),
        # README's import, saved "as shown".
        dict(infilter=README_IN, export="44,34,76,1,,0,true,true,true", files=300),
        dict(infilter=README_IN, export="44,34,76,1,,0,true,true,true", env=GERMAN, files=300),
        # Settings of earlier READMEs, and LibreOffice's defaults both ways
        # but for the character set.
        dict(infilter="CSV:44,34,76,1,,0,true", export=README_OUT),
        dict(infilter="CSV:44,34,76,1", export="44,34,76,1"),
        # The plain CSV with README's settings: its texts stay texts too.
        dict(infilter=README_IN, export=README_OUT, files=300, excel=False),
        # A German LibreOffice in its own language: "." read as a thousands
        # separator, every real misread; the plain CSV with the formulas
        # computed: nothing written.
        dict(infilter="CSV:44,34,76,1,,0,true", export=README_OUT, env=GERMAN, files=300,
             expect='its numbers were read with "." as a thousands separator'),
        dict(infilter="CSV:44,34,76,1", export="44,34,76,1", files=300, excel=False,
             expect="a spreadsheet may have computed the text as a formula"),
    ]
    for options in trips:
        with tempfile.TemporaryDirectory() as tmp:
            ok = trip(tool, pathlib.Path(tmp), **options) and ok
    for own in (True, False) if len(tool) == 1 else ():
        with tempfile.TemporaryDirectory() as tmp:
            ok = pandas_trip(pathlib.Path(tmp), own) and ok
    if other:
        for a, b, backslashes in ((tool, other, False), (other, tool, False), (other, tool, True)):
            with tempfile.TemporaryDirectory() as tmp:
                ok = across(a, b, pathlib.Path(tmp), backslashes) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
