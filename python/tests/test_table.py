"""tovra.read_table against `tovra table` and against tovra.read."""

import io
import math
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import tovra
from conftest import TOOL, fixture_path, needs_tool, run_tool, write_lines

COLUMNS = (["version", "KTEIL"] + [f"IFELD[{i}]" for i in range(5)] + [f"DFELD[{i}]" for i in range(170)]
           + [f"CFELD[{i}]" for i in range(10)] + [f"PFELD[{i}]" for i in range(15)])
TEXTS = ["version", "KTEIL"] + [f"CFELD[{i}]" for i in range(10)]


def random_data_set(rng):
    def reals(n):
        return [rng.choice([round(rng.uniform(-9997, 1e7), rng.randint(0, 6)), 0.0, math.inf, 1e241])
                for _ in range(rng.randint(0, n))]
    return tovra.DataSet(rng.choice(["", "Prüfstand", "x" * 79, "  lead, comma", 'quote "q"', "NA"]),
                         [rng.randint(-9997, 2**31 - 1) for _ in range(rng.randint(0, 5))], reals(170),
                         [rng.choice(["", "a", "END_OF", "Größe €", "x,y", " "]) for _ in range(rng.randint(0, 10))],
                         reals(15))


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Fixtures and random data sets, 300 files: enough for several threads."""
    d = tmp_path_factory.mktemp("table")
    for name in ("example.dat", "messy.dat", "full.dat"):
        shutil.copy(fixture_path(name), d / name)
    write_lines(d / "no head.dat", "# IFELD", "IFELD(  0) 1", "# END ")
    write_lines(d / "empty head.dat", "# KTEIL", "", "# CFELD", "CFELD(  0) ", "# END ")
    write_lines(d / "repeated.dat", "# IFELD", "IFELD(  0) 1", "IFELD(  1) 2", "# IFELD", "IFELD(  0) 3", "# END ")
    rng = random.Random(7)
    for i in range(300 - 6):
        tovra.write(d / f"r{i:03d}.dat", random_data_set(rng))
    (d / ".tovra-hidden.tmp").write_bytes(b"IFELD(  0) 1\r\n")
    return d


def comparable(df):
    """A CSV cell cannot tell an empty text from an unfilled slot."""
    df = df.copy()
    for c in TEXTS:
        df[c] = df[c].mask(df[c] == "")
    return df


def as_data_set(row):
    """The DataSet of a row of read_table (it holds no NaN reals)."""
    def filled(prefix, slots):
        values = [row[f"{prefix}[{i}]"] for i in range(slots)]
        return [v for v in values if v is not pd.NA and not (isinstance(v, float) and math.isnan(v))]
    return tovra.DataSet("" if row["KTEIL"] is pd.NA else row["KTEIL"], filled("IFELD", 5), filled("DFELD", 170),
                         filled("CFELD", 10), filled("PFELD", 15))


def csv_frame(text):
    reals = [c for c in COLUMNS if c.startswith(("DFELD", "PFELD"))]
    na = {c: ["", "nan"] if c in reals else [""] for c in COLUMNS}
    dtype = {c: "string" for c in TEXTS} | {f"IFELD[{i}]": "Int64" for i in range(5)}
    frame = pd.read_csv(io.BytesIO(text), index_col="file", keep_default_na=False, na_values=na, dtype=dtype)
    # The check column: a known real by which apply tells misread numbers.
    assert (frame.pop("check") == 4321.125).all()
    return frame


@needs_tool
@pytest.mark.parametrize("host_view", [False, True])
def test_as_tovra_table_csv(folder, host_view):
    df = tovra.read_table(folder, host_view=host_view)
    files = list(df.index)
    out = run_tool("table", *(["--host-view"] if host_view else []), *files, check=True)
    expected = csv_frame(out.stdout)
    assert list(df.columns) == COLUMNS
    pd.testing.assert_frame_equal(comparable(df), comparable(expected))


def test_rows_as_read(folder):
    df = tovra.read_table(folder)
    host = tovra.read_table(folder, host_view=True)
    assert len(df) == 300 and df.attrs["skipped"] == []
    assert df.index.name == "file" and not any(".tovra" in f for f in df.index)
    assert set(df.dtypes[[f"IFELD[{i}]" for i in range(5)]]) == {pd.Int64Dtype()}
    assert set(df.dtypes[TEXTS]) == {pd.StringDtype()}
    assert (df.dtypes[[c for c in COLUMNS if c[0] in "DP"]] == np.float64).all()
    for file in df.index:
        ds = tovra.read(file)
        assert as_data_set(df.loc[file]) == ds
        if b"# KTEIL" not in pathlib.Path(file).read_bytes():
            assert df.loc[file, "KTEIL"] is pd.NA
        h, r = ds.host_view(), host.loc[file]
        assert [r["KTEIL"]] + [r[f"CFELD[{i}]"] for i in range(10)] == [h.kteil] + h.cfeld
        assert [r[f"IFELD[{i}]"] for i in range(5)] == h.ifeld
        assert [r[f"DFELD[{i}]"] for i in range(170)] == h.dfeld


def test_ways_to_name_the_files(folder, capsys):
    by_folder = tovra.read_table(folder)
    pd.testing.assert_frame_equal(tovra.read_table(str(folder / "*.dat")), by_folder)
    pd.testing.assert_frame_equal(tovra.read_table(sorted(folder.glob("*.dat"))), by_folder)
    one = tovra.read_table([folder / "example.dat"], progress=True)
    assert one.loc[str(folder / "example.dat"), "DFELD[0]"] == 1.5
    assert "1 of 1 files" in capsys.readouterr().err
    with pytest.raises(FileNotFoundError):
        tovra.read_table(str(folder / "*.nothing"))
    empty = tovra.read_table([])
    assert list(empty.columns) == COLUMNS and len(empty) == 0
    raw = tovra.read_table([folder / "example.dat"], encoding=None)
    assert raw.iloc[0]["KTEIL"] == b"Test" and raw.iloc[0]["CFELD[1]"] is None


@pytest.mark.parametrize("lines, error, match", [
    (["# IFELD"] + [f"IFELD({i:3d}) {i}" for i in range(6)], tovra.ReadStopped, r"bad.dat:7: IFELD\[5\]"),
    (["# NOTES", "x"], tovra.ReadStopped, "bad.dat: not a data file"),
    ([b"# CFELD", b"CFELD(  0) \x81"], UnicodeDecodeError, "bad.dat:2: byte 0x81"),
    (None, FileNotFoundError, "bad.dat"),
])
def test_failing_file(tmp_path, lines, error, match):
    good = write_lines(tmp_path / "good.dat", "# IFELD", "IFELD(  0) 4", "# END ")
    bad = tmp_path / "bad.dat"
    if lines is not None:
        write_lines(bad, *lines)
    with pytest.raises(error, match=match):
        tovra.read_table([good, bad])
    with pytest.warns(tovra.ReadStoppedWarning, match=match):
        df = tovra.read_table([good, bad, good], strict=False)
    assert list(df.index) == [str(good)] * 2 and df.attrs["skipped"] == [str(bad)]
    assert list(df["IFELD[0]"]) == [4, 4]


def test_odd_bytes_as_read(tmp_path):
    # Files pieced together from lines of every kind and random bytes: each
    # file that read() takes gives its row, each it refuses is skipped.
    rng = random.Random(3)
    pieces = [b"# IFELD", b"# DFELD", b"# CFELD", b"# KTEIL", b"# PFELD", b"# END", b"# NOTES", b"IFELD(  0) 12",
              b"DFELD(  1) 1e5", b"CFELD(  2) x\x81", b"\x1a", b"\0", b"\r", b"x" * 260, b"  1,5", b""]
    files = []
    for i in range(200):
        lines = [rng.choice(pieces) + bytes(rng.choice(b"ab \t\r\xe9") for _ in range(rng.randint(0, 3)))
                 for _ in range(rng.randint(0, 40))]
        files.append(tmp_path / f"f{i:03d}.dat")
        files[-1].write_bytes(rng.choice([b"\n", b"\r\n"]).join(lines))
    with pytest.warns(tovra.ReadStoppedWarning):
        df = tovra.read_table(files, strict=False)
    kept, whole = 0, []
    for f in map(str, files):
        try:
            ds = tovra.read(f)
            whole.append(f)
        except (tovra.ReadStopped, UnicodeDecodeError):
            assert f in df.attrs["skipped"] and f not in df.index
            continue
        except tovra.Error as e:
            # Damaged (a bare CR, no end line): strict=False keeps what a
            # host gets, with a warning.
            assert "the file is damaged" in str(e)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                ds = tovra.read(f, strict=False)
        kept += 1
        assert as_data_set(df.loc[f]) == ds
    assert kept == len(df) > 20 and len(df.attrs["skipped"]) > 20 and len(whole) >= 5
    if TOOL:
        for host_view in (False, True):
            ours = tovra.read_table(whole, host_view=host_view)
            out = run_tool("table", *(["--host-view"] if host_view else []), *whole, check=True)
            pd.testing.assert_frame_equal(comparable(ours), comparable(csv_frame(out.stdout)))


def test_folder_links_in_a_loop(tmp_path):
    # A data file that is a link in a loop is skipped with a warning; a
    # glob through a link to the folder itself finds each file once; a
    # folder reads *.dat unless told otherwise.
    write_lines(tmp_path / "a.dat", "# IFELD", "IFELD(  0) 1", "# END ")
    write_lines(tmp_path / "b.dat", "# IFELD", "IFELD(  0) 2", "# END ")
    (tmp_path / "loop.dat").symlink_to(tmp_path / "loop.dat")
    (tmp_path / "here").symlink_to(".")
    with pytest.warns(tovra.ReadStoppedWarning, match="loop.dat: Too many levels of symbolic links"):
        df = tovra.read_table(tmp_path, strict=False)
    assert list(df["IFELD[0]"]) == [1, 2]
    (tmp_path / "loop.dat").unlink()
    df = tovra.read_table(str(tmp_path / "**" / "*.dat"))
    assert list(df.index) == [str(tmp_path / "a.dat"), str(tmp_path / "b.dat")]
    (tmp_path / "notes.csv").write_text("no data file\n")
    (tmp_path / "c.txt").write_bytes((tmp_path / "a.dat").read_bytes())
    assert list(tovra.read_table(tmp_path).index) == [str(tmp_path / "a.dat"), str(tmp_path / "b.dat")]
    assert list(tovra.read_table(tmp_path, pattern="*.txt").index) == [str(tmp_path / "c.txt")]


def test_write_table_round_trip(tmp_path):
    # read_table -> edits -> write_table: exactly the edited slots change;
    # what a spreadsheet does to a table (15 digits, integers as floats,
    # "0815" as 815) changes nothing else.
    for i in range(5):
        tovra.write(tmp_path / f"r{i}.dat", tovra.DataSet(f"run {i}", [i, 7], [1975759443062.2515 + i, round(0.1 * i, 6)],
                                                          ["0815", f"t{i}"], [2.5]))
    before = {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in tmp_path.iterdir()}
    df = tovra.read_table(tmp_path)
    sheet = df.copy()
    for column in [c for c in df.columns if c.startswith(("DFELD", "PFELD"))]:
        sheet[column] = [float(f"{v:.15g}") if v == v else v for v in sheet[column]]
    for column in [c for c in df.columns if c.startswith("IFELD")]:
        sheet[column] = sheet[column].astype("float64")
    assert tovra.write_table(sheet, dry_run=True) == {}
    sheet.loc[str(tmp_path / "r2.dat"), "DFELD[1]"] = 9.5
    sheet.loc[str(tmp_path / "r4.dat"), "CFELD[0]"] = "815"
    with pytest.warns(UserWarning, match="the file's text is kept"):
        changed = tovra.write_table(sheet)
    assert changed == {str(tmp_path / "r2.dat"): ["DFELD[1]: 0.2 -> 9.5"]}
    for p in tmp_path.iterdir():
        if p.name != "r2.dat":
            assert (p.read_bytes(), p.stat().st_mtime_ns) == before[p.name], p.name
    assert tovra.read(tmp_path / "r2.dat").dfeld == [1975759443062.2515 + 2, 9.5]


def test_write_table_keeps_a_hosts_save_and_its_folder(tmp_path, monkeypatch):
    # A save of a file between read_table and write_table (a host's) is not
    # undone: its row is refused, and nothing written, unless overwrite=True.
    # The rows go to the folder read_table read, and nowhere else.
    for name in ("a", "b"):
        tovra.write(tmp_path / f"{name}.dat", tovra.DataSet("Test", [7]))
    df = tovra.read_table(tmp_path)
    assert df.attrs["folder"] == str(tmp_path) and list(df["version"].str.len()) == [17, 17]
    df["IFELD[0]"] = [8, 8]
    tovra.write(tmp_path / "b.dat", tovra.DataSet("Host", [7]))
    with pytest.raises(tovra.Error, match="b.dat: changed since the table was made from it"):
        tovra.write_table(df)
    assert tovra.read(tmp_path / "a.dat").ifeld == [7]
    assert set(tovra.write_table(df, overwrite=True)) == {str(tmp_path / "a.dat"), str(tmp_path / "b.dat")}

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    tovra.write(elsewhere / "c.dat", tovra.DataSet("Test", [7]))
    foreign = pd.DataFrame({"IFELD[0]": [9]}, index=pd.Index([str(elsewhere / "c.dat")], name="file"))
    (tmp_path / "work").mkdir()
    monkeypatch.chdir(tmp_path / "work")
    for options in [{"dir": tmp_path / "work"}, {}]:
        with pytest.raises(tovra.Error, match="outside the folder"):
            tovra.write_table(foreign, **options)
    assert tovra.write_table(foreign, anywhere=True) == {str(elsewhere / "c.dat"): ["IFELD[0]: 7 -> 9"]}


@pytest.mark.parametrize("edit, message", [
    (lambda df, f: df.loc.__setitem__((f, "DFELD[0]"), float("nan")),
     "DFELD[1]: a value after the empty cell DFELD[0]: an empty cell ends the list"),
    (lambda df, f: (df.__setitem__("IFELD[0]", df["IFELD[0]"].astype("float64")),
                    df.loc.__setitem__((f, "IFELD[0]"), 2.5)), 'IFELD[0]: "2.5": an integer is expected'),
    (lambda df, f: df.rename(index={f: f + ".missing"}, inplace=True), "no such file (--create makes it)"),
])
def test_write_table_refuses_before_writing(tmp_path, edit, message):
    tovra.write(tmp_path / "a.dat", tovra.DataSet("a", [1], [1.5, 2.5]))
    tovra.write(tmp_path / "b.dat", tovra.DataSet("b", [2], [3.5]))
    df = tovra.read_table(tmp_path)
    df.loc[str(tmp_path / "b.dat"), "IFELD[0]"] = 20
    edit(df, str(tmp_path / "a.dat"))
    before = (tmp_path / "b.dat").read_bytes()
    with pytest.raises(tovra.Error, match=re.escape(message)):
        tovra.write_table(df)
    assert (tmp_path / "b.dat").read_bytes() == before


def test_xlsx_round_trip(tmp_path):
    # read_table -> to_excel keeps texts as text ("0815" too); a cell edited
    # in the spreadsheet comes back through write_table and through
    # python3 -m tovra apply as exactly that slot of that file.
    openpyxl = pytest.importorskip("openpyxl")
    runs = tmp_path / "runs"
    runs.mkdir()
    for i in range(4):
        tovra.write(runs / f"r{i}.dat", tovra.DataSet("NA" if i == 1 else f"run {i}", [i], [1975759443062.2515, 0.5],
                                                      ["0815", "1e5", "NA", "=1+1", "null", "N/A", "-x", "@y"]))
    before = {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in runs.iterdir()}
    xlsx = tmp_path / "runs.xlsx"
    xlsx.write_bytes(b"an older sheet")
    os.chmod(xlsx, 0o640)
    out = subprocess.run([sys.executable, "-m", "tovra", "table", "--xlsx", str(xlsx), str(runs)],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr
    # Replaced whole, with the old file's mode, nothing left beside it.
    assert xlsx.stat().st_mode & 0o777 == 0o640
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".tovra-")]
    book = openpyxl.load_workbook(xlsx)
    sheet = book.active
    header = [c.value for c in sheet[1]]
    assert sheet.cell(2, header.index("CFELD[0]") + 1).value == "0815"
    formula = sheet.cell(2, header.index("CFELD[3]") + 1)
    assert (formula.value, formula.data_type) == ("=1+1", "s"), "a text, not a formula"
    sheet.cell(4, header.index("DFELD[1]") + 1).value = 7.25  # r2.dat
    book.save(xlsx)
    out = subprocess.run([sys.executable, "-m", "tovra", "apply", str(xlsx)], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr
    assert out.stdout == f"{runs / 'r2.dat'}: DFELD[1]: 0.5 -> 7.25\napply: 1 file written\n"
    for p in runs.iterdir():
        if p.name != "r2.dat":
            assert (p.read_bytes(), p.stat().st_mtime_ns) == before[p.name], p.name
    assert tovra.read(runs / "r2.dat").dfeld == [1975759443062.2515, 7.25]


def _spreadsheet_files(folder):
    """Files holding what spreadsheets misread or cannot hold."""
    folder.mkdir(exist_ok=True)
    tovra.write(folder / "a.dat", tovra.DataSet("=SUM(A1)", [7], [12.125, 0.001, 1.7976931348623157e308, -0.0, math.inf,
                                                                  1.2345678901234568e17],
                                                ["NA", "", "0815", "#N/A", "+1"], [98765.432]))
    tovra.write(folder / "b.dat", tovra.DataSet("b", [8], [1.5]))
    return {p.name: p.read_bytes() for p in folder.iterdir()}


@pytest.mark.parametrize("check, cells, outcome", [
    # The check cell as table writes it, and as a spreadsheet in a German
    # locale saves it: the row's numbers read with decimal commas.
    (4321.125, {"DFELD[0]": 12.5}, {"DFELD[0]: 12.125 -> 12.5"}),
    ("4321,125", {"DFELD[0]": "12,5", "DFELD[1]": "0,001"}, {"DFELD[0]: 12.125 -> 12.5"}),
    # "." read as a thousands separator: refused, the untouched row too.
    (4321125.0, {"DFELD[0]": 12125.0}, 'its numbers were read with "." as a thousands separator'),
    ("4321.13", {}, 'the check cell 4321.125 came back as "4321.13"'),
])
def test_check_column_catches_misread_numbers(tmp_path, check, cells, outcome):
    before = _spreadsheet_files(tmp_path)
    df = tovra.read_table(tmp_path)
    df.insert(1, "check", [check] * len(df))
    df = df.astype(object)
    for column, value in cells.items():
        df.loc[str(tmp_path / "a.dat"), column] = value
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if isinstance(outcome, str):
            with pytest.raises(tovra.Error, match=re.escape(outcome)) as e:
                tovra.write_table(df)
            assert len(e.value.problems) == 1, "said once for the table"
            assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before
        else:
            assert set(tovra.write_table(df)[str(tmp_path / "a.dat")]) == outcome


def test_formula_computed_is_refused(tmp_path):
    _spreadsheet_files(tmp_path)
    df = tovra.read_table(tmp_path)
    df.loc[str(tmp_path / "a.dat"), "KTEIL"] = "0"
    with pytest.raises(tovra.Error, match=re.escape('KTEIL: "0" where the file holds "=SUM(A1)": a spreadsheet may have computed')):
        tovra.write_table(df)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert tovra.write_table(df, force=True) == {str(tmp_path / "a.dat"): ['KTEIL: "=SUM(A1)" -> "0"']}


def test_every_real_through_xlsx(tmp_path):
    """tovra.to_excel and tovra.read_excel carry the largest real, -0.0,
    inf and 17 digits exactly, and texts a sheet
    computes or loses; pandas' own to_excel read by tovra.read_excel keeps
    the files too. One edited cell is the one change."""
    pytest.importorskip("openpyxl")
    before = _spreadsheet_files(tmp_path / "runs")
    df = tovra.read_table(tmp_path / "runs")
    for write in (lambda path: tovra.to_excel(df, path), df.to_excel):
        write(tmp_path / "t.xlsx")
        back = tovra.read_excel(tmp_path / "t.xlsx")
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            assert tovra.write_table(back, dir=tmp_path / "runs", dry_run=True) == {}
        assert all("beyond what a spreadsheet holds" in str(w.message) for w in said), [str(w.message) for w in said]
    tovra.to_excel(df, tmp_path / "t.xlsx")
    back = tovra.read_excel(tmp_path / "t.xlsx")
    assert back.loc[str(tmp_path / "runs" / "a.dat"), "check"] == 4321.125
    back.loc[str(tmp_path / "runs" / "b.dat"), "DFELD[0]"] = 2.5
    assert tovra.write_table(back, dir=tmp_path / "runs") == {str(tmp_path / "runs" / "b.dat"): ["DFELD[0]: 1.5 -> 2.5"]}
    assert (tmp_path / "runs" / "a.dat").read_bytes() == before["a.dat"]
    # A real typed in few digits is the real typed (a sheet holds numbers,
    # not what it shows), beside the largest real kept.
    back = back.drop(index=str(tmp_path / "runs" / "b.dat"))
    back.loc[str(tmp_path / "runs" / "a.dat"), "DFELD[5]"] = 1.2e17
    assert tovra.write_table(back, dir=tmp_path / "runs") == {
        str(tmp_path / "runs" / "a.dat"): ["DFELD[5]: 1.2345678901234568e+17 -> 1.2e+17"]}
    assert tovra.read(tmp_path / "runs" / "a.dat").dfeld[2:5] == [1.7976931348623157e308, -0.0, math.inf]


@needs_tool
def test_tables_name_files_with_slashes(tmp_path):
    """A table of Windows names ("\\" between folders) is applied here, and
    never makes a file of such a name."""
    (tmp_path / "runs").mkdir()
    tovra.write(tmp_path / "runs" / "a.dat", tovra.DataSet("a", [1]))
    out = run_tool("table", "-r", "runs", cwd=tmp_path, check=True).stdout
    assert b"\r\nruns/a.dat," in out
    (tmp_path / "t.csv").write_bytes(b"file,IFELD[0]\r\nruns\\a.dat,2\r\nruns\\new.dat,3\r\n")
    done = run_tool("apply", "--create", "t.csv", cwd=tmp_path)
    assert done.returncode == 1 and b"runs/new.dat: error: no such file" in done.stderr
    (tmp_path / "t.csv").write_bytes(b"file,IFELD[0]\r\nruns\\a.dat,2\r\n")
    assert run_tool("apply", "t.csv", cwd=tmp_path, check=True).stdout == b"runs/a.dat: IFELD[0]: 1 -> 2\napply: 1 file written, 0 unchanged\n"
    assert sorted(p.name for p in tmp_path.rglob("*.dat")) == ["a.dat"]


def test_a_deep_tree(tmp_path):
    """A folder 1,500 levels deep (beyond Python's recursion limit) is
    walked: its file is read."""
    deep = str(tmp_path)
    for _ in range(1500):  # os.makedirs itself recurses
        deep = os.path.join(deep, "d")
        os.mkdir(deep)
    tovra.write(os.path.join(deep, "x.dat"), tovra.DataSet("deep", [1]))
    tovra.write(tmp_path / "a.dat", tovra.DataSet("top", [2]))
    df = tovra.read_table(tmp_path, recursive=True)
    assert list(df["KTEIL"]) == ["top", "deep"]
