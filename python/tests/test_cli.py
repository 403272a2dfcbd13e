"""python3 -m tovra prints what `tovra show` prints."""

import os
import re
import subprocess
import sys

import pytest

from conftest import EXAMPLE, ROOT, fixture_path, needs_tool, run_tool, write_lines


def python_show(*args, input=None, cwd=None):
    return subprocess.run([sys.executable, "-m", "tovra", *map(str, args)], input=input, capture_output=True,
                          cwd=cwd, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def without_kk(stderr):
    # KK is the address of the reader's buffer: another one in each process.
    return re.sub(rb"KK=-?\d+", b"KK=?", stderr)


@needs_tool
@pytest.mark.parametrize("args", [
    ["example.dat"], ["messy.dat"], ["full.dat"], ["cp850.dat"], ["--encoding", "cp850", "cp850.dat"],
    ["--encoding=latin1", "messy.dat"], ["limit.dat"], ["--force", "limit.dat"],
    ["example.dat", "messy.dat", "missing.dat", "limit.dat"], ["--force", "limit.dat", "example.dat"],
    ["odd.dat"], ["stopped-early.dat"], ["notes.dat"], ["--force", "notes.dat"], ["."],
    ["damaged.dat"], ["--force", "damaged.dat"], ["--strict", "--force", "damaged.dat"],
], ids=" ".join)
def test_as_tovra_show(tmp_path, args):
    for name in ("example.dat", "messy.dat", "full.dat", "cp850.dat", "limit.dat"):
        (tmp_path / name).write_bytes(fixture_path(name).read_bytes())
    # Control characters, quotes, a byte without a character, a real in
    # nlohmann/json's digits that are not the shortest.
    write_lines(tmp_path / "odd.dat", b"# KTEIL", b"           q\"\\ \x7f\x81\x9f\xa0\xff \x01",
                b"# DFELD", b"DFELD(  0) 208965.734289", b"DFELD(  1) 1e16", b"DFELD(  2) 0.0001",
                b"DFELD(  3) -0", b"DFELD(  4) nan", b"DFELD(  5) 1e-5", b"# CFELD", b"CFELD(  0)  \t ",
                b"# PFELD", b"DFELD(  0) 1e300", b"# END ")
    write_lines(tmp_path / "damaged.dat", b"# IFELD", b"IFELD(  0) 1", b"# DFELD", b"DFELD(  0) 2.")  # cut off
    write_lines(tmp_path / "stopped-early.dat", "IFELD(  0) 1", "# IFELD")
    write_lines(tmp_path / "notes.dat", "# NOTES", "           no data here")
    tool, ours = run_tool("show", *args, cwd=tmp_path), python_show(*args, cwd=tmp_path)
    assert ours.stdout == tool.stdout
    assert without_kk(ours.stderr) == without_kk(tool.stderr)
    assert ours.returncode == tool.returncode


def test_standard_input_and_arguments():
    data = EXAMPLE.read_bytes()
    out = python_show("-", input=data)
    assert out.returncode == 0 and out.stdout.startswith(b'KTEIL  "Test "\n')
    assert python_show("--encoding", "utf8", "x.dat").returncode == 2
    assert python_show().returncode == 2


def test_example_script(tmp_path):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "python" / "example.py"), str(tmp_path)],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                                                                  MPLBACKEND="Agg"))
    assert out.returncode == 0, out.stderr
    assert "3 files" in out.stdout


def test_import_is_light():
    # pandas and NumPy are imported by read_table only.
    code = "import sys, tovra; tovra.read(sys.argv[1]); print(sorted({'pandas', 'numpy'} & set(sys.modules)))"
    out = subprocess.run([sys.executable, "-c", code, str(EXAMPLE)], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.stdout.strip() == "[]", out.stderr
