"""Property tests of the way from files to a table and back: for generated
data sets (any texts the code page holds, empty ones and ones that look
missing or like formulas, huge and tiny reals, the largest reals and
infinity, lists of every length), a table made of the files and applied
unchanged writes nothing, through pandas (read_table -> write_table), the
tool's plain CSV, CSV for spreadsheets and JSON Lines, an xlsx sheet, and
the CSV for spreadsheets as a German spreadsheet saves it (";", decimal
commas, 15 digits); as one that misread its numbers saves it, apply
writes nothing, whatever the data."""

import math
import os
import re
import tempfile
import warnings

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

import tovra  # noqa: E402

from conftest import TOOL, run_tool  # noqa: E402

# The characters of cp1252 that a text may hold as it is: no line feed or
# 0x1A (the writer makes them blanks), no CR (it stays in a text but
# breaks no rule here worth a case), no NUL.
_CP1252 = "".join(ch for ch in bytes(range(0x20, 0x100)).decode("cp1252", errors="ignore") if ch != "\x7f")
_LOOKALIKES = ["", "NA", "N/A", "null", "NaN", "#N/A", "-nan", "=1+1", "+1", "-x", "@y", "0815", "1e5", " ", "x,y",
               'quote "q"']
texts = st.one_of(st.sampled_from(_LOOKALIKES), st.text(alphabet=_CP1252, max_size=79))
reals = st.one_of(
    st.floats(min_value=-9997.77, max_value=1e300, allow_nan=False, allow_infinity=False),
    st.sampled_from([0.0, -0.0, 1e-7, 5e-7, 1.2345678901234568e17, 6987184451877.305, 1975759443062.2515, 3344824793337.3745, 1e233]),
    # Beyond what a spreadsheet holds: the largest reals, infinity.
    st.sampled_from([1.7976931348623157e308, 1.7976931348623155e308, 1e308, 9.999999999999999e307, math.inf]),
)
data_sets = st.builds(
    tovra.DataSet,
    texts,
    st.lists(st.integers(min_value=-9997, max_value=2**31 - 1), max_size=5),
    st.lists(reals, max_size=170),
    st.lists(texts, max_size=10).filter(lambda t: "END_OF_CFELD" not in [x.rstrip(" ") for x in t]),
    st.lists(reals, max_size=15),
)


def _write_files(folder, sets):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for i, ds in enumerate(sets):
            tovra.write(os.path.join(folder, f"f{i}.dat"), ds)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(data_sets, min_size=1, max_size=4))
def test_pandas_table_unchanged_writes_nothing(sets):
    with tempfile.TemporaryDirectory() as folder:
        _write_files(folder, sets)
        df = tovra.read_table(folder)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert tovra.write_table(df, dry_run=True) == {}


@pytest.mark.skipif(TOOL is None, reason="no tovra tool (set TOVRA_TOOL)")
@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(data_sets, min_size=1, max_size=4))
def test_tool_tables_unchanged_write_nothing(sets):
    with tempfile.TemporaryDirectory() as folder:
        _write_files(folder, sets)
        for made in (["table", "."], ["table", "--excel", "."], ["table", "--format", "jsonl", "."]):
            table = run_tool(*made, cwd=folder, check=True).stdout
            with open(os.path.join(folder, "t.csv"), "wb") as f:
                f.write(table)
            out = run_tool("apply", "-n", "t.csv", cwd=folder)
            assert out.returncode == 0, (made, out.stderr)
            assert out.stdout.endswith(b"apply: 0 files would be written, %d unchanged\n" % len(sets)), (made, out.stdout)


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(data_sets, min_size=1, max_size=4))
def test_xlsx_unchanged_writes_nothing(sets):
    """python3 -m tovra table --xlsx, then apply -n: an xlsx sheet keeps no
    empty text apart from an empty cell, nor "=1+1" apart from a formula."""
    pytest.importorskip("openpyxl")
    from tovra.__main__ import main

    with tempfile.TemporaryDirectory() as folder:
        _write_files(folder, sets)
        sheet = os.path.join(folder, "t.xlsx")
        assert main(["table", "--xlsx", sheet, folder]) == 0
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import contextlib
            import io

            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                assert main(["apply", "-n", sheet]) == 0
        assert out.getvalue() == "apply: 0 files would be written\n", out.getvalue()


def _cells(line):
    """The cells of a CSV line as (text, quoted)."""
    cells, at = [], 0
    while True:
        if at < len(line) and line[at] == '"':
            end, text = at + 1, ""
            while True:
                q = line.index('"', end)
                text += line[end:q]
                if line[q + 1:q + 2] == '"':
                    text += '"'
                    end = q + 2
                else:
                    at = q + 1
                    break
            cells.append((text, True))
        else:
            end = line.find(",", at)
            end = len(line) if end < 0 else end
            cells.append((line[at:end], False))
            at = end
        if at >= len(line):
            return cells
        at += 1  # the comma


def _resaved(table, number):
    """The table as a spreadsheet saves it again, each number cell (not
    quoted) made `number(text)`, ";" between cells, texts quoted."""
    lines = table.decode("utf-8-sig").split("\r\n")
    out = []
    for k, line in enumerate(lines):
        if not line:
            continue
        cells = []
        for text, quoted in _cells(line):
            if not quoted and text and k > 0:
                text = number(text)
            cells.append('"' + text.replace('"', '""') + '"' if quoted or ";" in text else text)
        out.append(";".join(cells))
    return ("\n".join(out) + "\n").encode("utf-8")


def _german(text):
    """A number as a spreadsheet in a German locale saves it as stored: 15
    significant digits, a decimal comma."""
    if re.fullmatch(r"-?[0-9]+", text):
        return text
    return ("%.15G" % float(text)).replace("INF", "inf").replace(".", ",")


def _misread(text):
    """A number as a spreadsheet that took "." for a thousands separator
    saves it."""
    return re.sub(r"\.([0-9]{3})(?![0-9])", r"\1", text) if re.fullmatch(r"-?[0-9]+\.[0-9]{3}", text) else text


@pytest.mark.skipif(TOOL is None, reason="no tovra tool (set TOVRA_TOOL)")
@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(data_sets, min_size=1, max_size=4))
def test_german_spreadsheet_saves_nothing_and_a_misread_is_refused(sets):
    with tempfile.TemporaryDirectory() as folder:
        _write_files(folder, sets)
        before = {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)}
        table = run_tool("table", "--excel", ".", cwd=folder, check=True).stdout
        with open(os.path.join(folder, "t.csv"), "wb") as f:
            f.write(_resaved(table, _german))
        out = run_tool("apply", "t.csv", cwd=folder)
        assert out.returncode == 0, out.stderr
        assert out.stdout.endswith(b"apply: 0 files written, %d unchanged\n" % len(sets)), out.stdout
        with open(os.path.join(folder, "t.csv"), "wb") as f:
            f.write(_resaved(table, _misread))
        out = run_tool("apply", "t.csv", cwd=folder)
        assert out.returncode == 1 and b'as a thousands separator' in out.stderr, out.stderr
        assert {n: open(os.path.join(folder, n), "rb").read() for n in before} == before
