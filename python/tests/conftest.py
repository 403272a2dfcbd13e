"""Shared helpers of the tovra Python tests.

The tests import the tovra package as it is found (PYTHONPATH=<build>/python,
or an installed package). The `tovra` tool, when there is one, is the
reference: set TOVRA_TOOL to its path (test.sh does); else build/native's
is taken where it exists, and the tests that compare with the tool are
skipped without it.
"""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
EXAMPLE = ROOT / "examples" / "data" / "example.dat"


def fixture_path(name):
    """A file of tests/fixtures; example.dat is the example data file of
    examples/data, which the demo and the README show."""
    return EXAMPLE if name == "example.dat" else FIXTURES / name


def _tool_path():
    given = os.environ.get("TOVRA_TOOL")
    if given:
        if not os.access(given, os.X_OK):
            raise RuntimeError(f"TOVRA_TOOL={given} is no program")
        return os.path.abspath(given)
    built = ROOT / "build" / "native" / "tools" / "tovra"
    return str(built) if built.exists() else None


TOOL = _tool_path()
needs_tool = pytest.mark.skipif(TOOL is None, reason="no tovra tool (set TOVRA_TOOL)")


def run_tool(*args, input=None, check=False, cwd=None):
    """Runs the tool; a CompletedProcess with bytes."""
    return subprocess.run([TOOL, *map(str, args)], input=input, capture_output=True, check=check, cwd=cwd)


def tool_json(path, encoding="cp1252"):
    """json.loads of `tovra json`."""
    out = run_tool("json", "--force", "--encoding", encoding, path, check=True)
    return json.loads(out.stdout)


def tool_write(tmp_path, data, encoding="cp1252"):
    """`tovra write` of a dict shaped as `tovra json` prints it: the
    CompletedProcess and the bytes written (None when it refused)."""
    src = tmp_path / "in.json"
    src.write_text(json.dumps(data), encoding="utf-8")
    out = tmp_path / "tool.dat"
    out.unlink(missing_ok=True)
    done = run_tool("write", "--encoding", encoding, src, out)
    return done, out.read_bytes() if done.returncode == 0 else None


def write_lines(path, *lines, end=b"\r\n"):
    """A data file of the given lines (str in cp1252, or bytes)."""
    path.write_bytes(b"".join((l.encode("cp1252") if isinstance(l, str) else l) + end for l in lines))
    return path
