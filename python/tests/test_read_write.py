"""tovra.read, tovra.write and DataSet against the C++ library and the tool."""

import errno
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import pytest

import tovra
from conftest import EXAMPLE, TOOL, fixture_path, needs_tool, run_tool, tool_json, tool_write, write_lines

NAN, INF = float("nan"), float("inf")

# Data sets and what reading their file gives back (None: the same).
ROUND_TRIPS = {
    "example": (tovra.DataSet("Test", [7, -12], [1.5], ["abc"], [0.25]), None),
    "empty": (tovra.DataSet(), None),
    "full lists": (tovra.DataSet("H" * 79, list(range(-9997, -9992)), [i * 1000.000001 for i in range(170)],
                                 [f"text {i}" for i in range(10)], [-0.5 * i for i in range(15)]),
                   tovra.DataSet("H" * 79, list(range(-9997, -9992)), [round(i * 1000.000001, 6) for i in range(170)],
                                 [f"text {i}" for i in range(10)], [-0.5 * i for i in range(15)])),
    "ends and limits": (tovra.DataSet("", [-9997, 2**31 - 1], [-9997.77, INF, -0.0],
                                      ["", " "], [6e-7]),
                        tovra.DataSet("", [-9997, 2**31 - 1], [-9997.77, INF, -0.0], ["", " "], [1e-6])),
    "huge reals": (tovra.DataSet(dfeld=[1e241, 1.7976931348623157e308, 1e233, 123456789.123456]), None),
    "code page texts": (tovra.DataSet("Prüfstand Köln €", cfeld=["Größe", "tab\there", 'q"\\']), None),
    "rounded reals": (tovra.DataSet(dfeld=[0.1234567, 2.0000005, 1 / 3]),
                      tovra.DataSet(dfeld=[0.123457, 2.000001, 0.333333])),
}


# Reals with more than six decimals are written rounded, with a warning.
@pytest.mark.filterwarnings("ignore:.*is written with six decimals")
@pytest.mark.parametrize("name", ROUND_TRIPS)
def test_round_trip(tmp_path, name):
    ds, back = ROUND_TRIPS[name]
    target = tmp_path / "py.dat"
    tovra.write(target, ds)
    assert target.read_bytes() == tovra._file_bytes(ds)
    assert tovra.read(target) == (back or ds)


@needs_tool
@pytest.mark.filterwarnings("ignore:.*is written with six decimals")
@pytest.mark.parametrize("name", ROUND_TRIPS)
def test_bytes_and_json_as_the_tool(tmp_path, name):
    # The tool writes through the C++ library's writer: the same bytes;
    # and what it prints as JSON is to_dict().
    ds, _ = ROUND_TRIPS[name]
    target = tmp_path / "py.dat"
    tovra.write(target, ds)
    assert tool_write(tmp_path, ds.to_dict())[1] == target.read_bytes()
    assert tool_json(target) == tovra.read(target).to_dict()


@needs_tool
@pytest.mark.parametrize("fixture, encoding", [
    ("example.dat", "cp1252"), ("messy.dat", "cp1252"), ("full.dat", "cp1252"), ("cp850.dat", "cp850"),
])
def test_fixtures_as_tool_json(fixture, encoding):
    ds = tovra.read(fixture_path(fixture), encoding=encoding, strict=False)
    assert ds.to_dict() == tool_json(fixture_path(fixture), encoding)
    assert tovra.DataSet.from_dict(json.loads(json.dumps(ds.to_dict()))) == ds


def test_data_set_api():
    ds = tovra.read(EXAMPLE)
    assert ds == tovra.DataSet(kteil="Test", ifeld=[7, -12], dfeld=[1.5], cfeld=["abc"], pfeld=[0.25])
    assert eval(repr(ds), {"DataSet": tovra.DataSet}) == ds
    assert ds != tovra.DataSet("Test")
    host = ds.host_view()
    assert host.kteil == "Test "
    assert host.ifeld == [7, -12, 0, 0, 0] and host.cfeld == ["abc"] + ["END_OF_CFELD"] * 9
    assert len(host.dfeld) == 170 and host.dfeld[1:] == [0.0] * 169 and len(host.pfeld) == 15
    assert tovra.DataSet("x" * 79).host_view().kteil == "x" * 78 + " "
    # A NaN equals a NaN in the same slot, as the file holds the same.
    assert tovra.DataSet(dfeld=[NAN]) == tovra.DataSet(dfeld=[float("nan")])
    assert tovra.DataSet(pfeld=[NAN]).to_dict()["PFELD"] == ["nan"]
    assert tovra.DataSet.from_dict({"DFELD": ["inf", "-inf", 2], "IFELD": [3.0]}) == \
        tovra.DataSet(dfeld=[INF, -INF, 2.0], ifeld=[3])


@pytest.mark.parametrize("d, message", [
    ({"NOTES": []}, 'unknown key "NOTES"'),
    ({"IFELD": 7}, "IFELD: a list is expected"),
    ({"IFELD": [1.5]}, "IFELD[0]: an integer is expected"),
    ({"DFELD": ["x"]}, "DFELD[0]: a number"),
    ({"CFELD": [1]}, "CFELD[0]: a text is expected"),
    ({"KTEIL": 5}, "KTEIL: a text is expected"),
])
def test_from_dict_refuses(d, message):
    with pytest.raises(ValueError, match=message.replace("[", r"\[").replace("]", r"\]")):
        tovra.DataSet.from_dict(d)


def test_paths_of_every_kind(tmp_path):
    target = tmp_path / "ä path.dat"
    tovra.write(str(target), tovra.DataSet("p"))
    for p in (target, str(target), os.fsencode(target)):
        assert tovra.read(p).kteil == "p"
    with pytest.raises(ValueError, match="null byte"):
        tovra.read(str(target) + "\0x")


# ---------------------------------------------------------------- errors of a read

def test_read_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        tovra.read(tmp_path / "missing.dat")
    assert e.value.filename == str(tmp_path / "missing.dat") and e.value.errno == errno.ENOENT
    with pytest.raises(IsADirectoryError):
        tovra.read(tmp_path)
    # An error after the open: /proc/self/mem opens, and reading at its
    # start fails with EIO.
    with pytest.raises(OSError) as e:
        tovra.read("/proc/self/mem")
    assert e.value.errno == errno.EIO


def test_read_permission_denied(tmp_path):
    target = tovra_file(tmp_path / "secret.dat")
    target.chmod(0o600)
    # Root reads any file: the read runs as another user.
    code = f"import tovra\ntry:\n tovra.read({str(target)!r})\nexcept PermissionError as e:\n print(e.filename)"
    drop = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, preexec_fn=drop,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    if "No module named" in out.stderr:
        pytest.skip("the module cannot be imported by another user here")
    assert out.stdout.strip() == str(target), out.stderr


def tovra_file(path, ds=None):
    tovra.write(path, ds or tovra.DataSet("Test", [1]))
    return path


STOPS = {
    "6th IFELD": (["# KTEIL", "           T", "# IFELD"] + [f"IFELD({i:3d}) {i}" for i in range(6)] + ["# END "],
                  9, "IFELD", 5),
    "171st DFELD": (["# DFELD"] + [f"DFELD({i:3d}) 1.0" for i in range(171)], 172, "DFELD", 170),
    "11th CFELD": (["# CFELD"] + [f"CFELD({i:3d}) t" for i in range(11)], 12, "CFELD", 10),
    "16th PFELD": (["# PFELD"] + [f"DFELD({i:3d}) 2.0" for i in range(16)], 17, "PFELD", 15),
    "value before any header": (["IFELD(  0) 1", "# IFELD", "IFELD(  0) 2"], 1, None, None),
    "no data section": (["# NOTES", "           text", "# END "], None, None, None),
    "empty file": ([], None, None, None),
}


@pytest.mark.parametrize("name", STOPS)
def test_read_stopped(tmp_path, name):
    lines, line, section, slot = STOPS[name]
    target = write_lines(tmp_path / "stop.dat", *lines)
    with pytest.raises(tovra.ReadStopped) as e:
        tovra.read(target)
    stopped = e.value
    assert isinstance(stopped, tovra.Error) and isinstance(stopped, ValueError)
    assert (stopped.path, stopped.line, stopped.section, stopped.slot) == (str(target), line, section, slot)
    assert str(stopped).startswith(f"{target}:{line}:" if line else f"{target}: not a data file")
    if section:
        assert f"{section}[{slot}]" in str(stopped)
    # strict=False: what a host gets, with a warning.
    with pytest.warns(tovra.ReadStoppedWarning, match=str(stopped).split(":")[0]):
        ds = tovra.read(target, strict=False)
    assert ds == stopped.dataset
    if section == "IFELD":
        assert ds == tovra.DataSet("T", [0, 1, 2, 3, 4])


def test_read_of_a_stopped_file_as_a_host(tmp_path):
    # What follows the limit is not read, as in the library.
    target = write_lines(tmp_path / "s.dat", "# IFELD", *[f"IFELD({i:3d}) {i}" for i in range(6)],
                         "# DFELD", "DFELD(  0) 1.0")
    with pytest.warns(tovra.ReadStoppedWarning):
        assert tovra.read(target, strict=False) == tovra.DataSet("", [0, 1, 2, 3, 4])


# ---------------------------------------------------------------- errors of a write

WRITE_REFUSALS = [
    (tovra.DataSet(ifeld=[1] * 6), "IFELD: 6 entries, but IFELD has 5 slots"),
    (tovra.DataSet(dfeld=[0.0] * 171), "DFELD: 171 entries, but DFELD has 170 slots"),
    (tovra.DataSet(cfeld=["a"] * 11), "CFELD: 11 entries, but CFELD has 10 slots"),
    (tovra.DataSet(pfeld=[0.0] * 16), "PFELD: 16 entries, but PFELD has 15 slots"),
    (tovra.DataSet(ifeld=[1, -9998, 3]), "IFELD[1]: -9998 is below -9997: the writer would end the list here"),
    (tovra.DataSet(ifeld=[2**31]), "IFELD[0]: 2147483648 is outside the 32-bit range"),
    (tovra.DataSet(dfeld=[1.0, -9997.78]),
     "DFELD[1]: -9997.78 is below -9997.77 or NaN: the writer would end the list here"),
    (tovra.DataSet(dfeld=[-INF]), "DFELD[0]: -inf is below -9997.77 or NaN: the writer would end the list here"),
    (tovra.DataSet(pfeld=[NAN]), "PFELD[0]: nan is below -9997.77 or NaN: the writer would end the list here"),
    (tovra.DataSet(cfeld=["a", "END_OF_CFELD"]), 'CFELD[1]: "END_OF_CFELD": the writer would end the list here'),
    (tovra.DataSet(cfeld=["a", "END_OF_CFELD  "]),
     'CFELD[1]: reads back as "END_OF_CFELD" (trailing blanks are removed), which ends the list: '
     'a host that reads and saves the file loses the texts from here on'),
    (tovra.DataSet(dfeld=[10**400]), f"DFELD[0]: {10**400} is too large for a real (a 64-bit float)"),
    (tovra.DataSet(cfeld=[b"\x81"]), "CFELD[0]: byte 0x81 has no character in cp1252"),
    (tovra.DataSet("x" * 80), "KTEIL: text of 80 characters (bytes), at most 79 fit"),
    (tovra.DataSet(cfeld=["two\nlines"]), "CFELD[0]: text holds a line feed, which would end its line"),
    (tovra.DataSet(cfeld=["a\x1ab"]), "CFELD[0]: text holds the byte 0x1A, which ends a file for a reader"),
    (tovra.DataSet("a\0b"), "KTEIL: text holds a NUL, which ends it"),
    (tovra.DataSet("Prüfstand \u0100"), "KTEIL: character U+0100 (\u0100) is not in cp1252"),
]


@pytest.mark.parametrize("ds, message", WRITE_REFUSALS, ids=[m[:36] for _, m in WRITE_REFUSALS])
def test_write_refused(tmp_path, ds, message):
    target = tovra_file(tmp_path / "old.dat")
    before = target.read_bytes()
    with pytest.raises(tovra.Error) as e:
        tovra.write(target, ds)
    assert e.value.problems == [message] and str(e.value) == message
    assert target.read_bytes() == before


# (A NUL, a number beyond a double and bytes are no JSON of a data set.)
TOOL_REFUSALS = [c for c in WRITE_REFUSALS if not re.search("NUL|too large|byte 0x", c[1])]


@needs_tool
@pytest.mark.parametrize("ds, message", TOOL_REFUSALS, ids=[m[:36] for _, m in TOOL_REFUSALS])
def test_tool_refuses_the_same(tmp_path, ds, message):
    done, written = tool_write(tmp_path, ds.to_dict())
    assert done.returncode != 0 and written is None
    assert message.encode() in done.stderr


# Errors and warnings mixed: the tool and the module say the same, in the
# same order, from one set of rules.
SAME_REPORTS = [
    tovra.DataSet("head  ", [1, -9998] + [0] * 4, [0.1234567, 1e-9, -9997.78], ["ok", "END_OF_CFELD ", "a\rb"],
                  [NAN]),
    tovra.DataSet("x" * 80, cfeld=["two\nlines", "END_OF_CFELD", "tail  "], pfeld=[2.0000005]),
    tovra.DataSet("fine", [-9997], [6e-7], ["\x1a"], [0.5] * 16),
]


@needs_tool
@pytest.mark.parametrize("ds", SAME_REPORTS)
def test_tool_and_module_report_the_same(tmp_path, ds):
    done, written = tool_write(tmp_path, ds.to_dict())
    assert written is None
    tool = re.findall(r"^.*in\.json: (error|warning): (.*)$", done.stderr.decode(), re.M)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(tovra.Error) as e:
            tovra.write(tmp_path / "x.dat", ds)
    ours = [("warning", str(w.message)) for w in caught] + [("error", p) for p in e.value.problems]
    key = lambda item: (re.match(r"\w+", item[1]).group(), int((re.findall(r"\[(\d+)\]", item[1]) or [-1])[0]))
    assert sorted(ours, key=key) == sorted(tool, key=key)
    assert len(ours) >= 3


def test_one_rounding_warning_for_a_file(tmp_path):
    # 170 computed reals: one RoundingWarning naming the slots, which a
    # filter can silence; the file holds them with six decimals.
    ds = tovra.DataSet("computed", dfeld=[i / 7 for i in range(170)])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tovra.write(tmp_path / "x.dat", ds)
    assert [w.category for w in caught] == [tovra.RoundingWarning]
    message = str(caught[0].message)
    assert re.match(r"1\d\d reals written with six decimals \(DFELD\[1\], DFELD\[2\], ", message), message
    assert "DFELD[169]); DFELD[1]: 0.14285714285714285 is written with six decimals, as 0.142857" in message
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.simplefilter("ignore", tovra.RoundingWarning)
        tovra.write(tmp_path / "x.dat", ds)


def test_write_lists_every_problem(tmp_path):
    with pytest.raises(tovra.Error) as e:
        tovra.write(tmp_path / "x.dat", tovra.DataSet("a\nb", [-9998], cfeld=["x" * 80]))
    assert len(e.value.problems) == 3


@pytest.mark.parametrize("ds, warning, back", [
    (tovra.DataSet(cfeld=["blank "]), r"CFELD\[0\]: trailing blanks are removed when the file is read",
     tovra.DataSet(cfeld=["blank"])),
    (tovra.DataSet("a\rb"), r"KTEIL: text holds a carriage return: it stays in the text when read", None),
    (tovra.DataSet(pfeld=[4e-7]), r"PFELD\[0\]: 4e-07 is written as 0.000000: it reads back as 0",
     tovra.DataSet(pfeld=[0.0])),
])
def test_write_warns(tmp_path, ds, warning, back):
    with pytest.warns(UserWarning, match=warning):
        tovra.write(tmp_path / "x.dat", ds)
    assert tovra.read(tmp_path / "x.dat") == (back or ds)
    if TOOL:
        done, written = tool_write(tmp_path, ds.to_dict())
        assert written == (tmp_path / "x.dat").read_bytes()
        assert re.search(warning.encode(), done.stderr)


@pytest.mark.parametrize("ds, message", [
    (tovra.DataSet(ifeld=["1"]), r"IFELD\[0\]: an integer is expected, not str"),
    (tovra.DataSet(ifeld=[1.0]), r"IFELD\[0\]: an integer is expected, not float"),
    (tovra.DataSet(dfeld=["1.5"]), r"DFELD\[0\]: a number is expected, not str"),
    (tovra.DataSet(cfeld=[None]), r"CFELD\[0\]: a text is expected, not NoneType"),
    ("not a data set", "a DataSet is expected"),
])
def test_write_wrong_types(tmp_path, ds, message):
    with pytest.raises(TypeError, match=message):
        tovra.write(tmp_path / "x.dat", ds)


# A text or bytes where a list belongs would be taken apart into its
# characters; NumPy's bool_ is no integer, as bool is none.
@pytest.mark.parametrize("make, message", [
    (lambda: tovra.DataSet(cfeld="abc"), "CFELD: a list is expected, not str"),
    (lambda: tovra.DataSet(ifeld=b"\x01\x02"), "IFELD: a list is expected, not bytes"),
    (lambda: tovra.write("x.dat", tovra.DataSet(ifeld=[__import__("numpy").bool_(True)])),
     r"IFELD\[0\]: an integer is expected, not bool_"),
])
def test_lists_and_integers_of_the_wrong_type(tmp_path, make, message):
    with pytest.raises(TypeError, match=message):
        make()
    ds = tovra.DataSet()
    ds.pfeld = "1.5"
    with pytest.raises(TypeError, match="PFELD: a list is expected, not str"):
        tovra.write(tmp_path / "x.dat", ds)
    import numpy
    tovra.write(tmp_path / "x.dat", tovra.DataSet(ifeld=[numpy.int32(3)], dfeld=[numpy.float32(0.5)]))
    assert tovra.read(tmp_path / "x.dat") == tovra.DataSet(ifeld=[3], dfeld=[0.5])


def test_write_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        tovra.write(tmp_path / "no" / "such" / "dir.dat", tovra.DataSet())
    assert e.value.filename == str(tmp_path / "no" / "such" / "dir.dat")
    with pytest.raises(IsADirectoryError):
        tovra.write(tmp_path, tovra.DataSet())
    # A name ending in "/" names a folder, which a data file is not.
    with pytest.raises(NotADirectoryError):
        tovra.write(str(tmp_path / "b.dat") + "/", tovra.DataSet())
    with pytest.raises(IsADirectoryError):
        tovra.write(str(tmp_path) + "/", tovra.DataSet())
    assert not (tmp_path / "b.dat").exists()


def test_failed_save_keeps_the_old_file(tmp_path):
    # A file size limit below the new file's size: the save fails (EFBIG)
    # and the old, smaller file stays as it was.
    target = tovra_file(tmp_path / "old.dat")
    before = target.read_bytes()
    code = (
        "import resource, signal, sys, tovra\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        f"resource.setrlimit(resource.RLIMIT_FSIZE, ({len(before) + 10}, {len(before) + 10}))\n"
        "try:\n"
        f" tovra.write({str(target)!r}, tovra.DataSet('new', dfeld=[1.0] * 170))\n"
        "except OSError as e:\n"
        " print(e.errno, e.filename)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.stdout.split() == [str(errno.EFBIG), str(target)], out.stderr
    assert target.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.dat"]


# ---------------------------------------------------------------- code pages

@pytest.mark.parametrize("encoding, lacking", [("cp1252", 0x81), ("cp850", None), ("cp437", None),
                                               ("latin1", None)])
def test_code_page_tables_as_the_tool(tmp_path, encoding, lacking):
    # Every byte from 0x20 up in CFELD texts: Python's codec and the tool's
    # table give the same characters, and lack the same ones.
    table = tovra._decoding_table(encoding)
    known = [b for b in range(0x20, 0x100) if table[b] >= 0]
    chunks = [bytes(known[i:i + 60]) for i in range(0, len(known), 60)]
    target = write_lines(tmp_path / "all.dat", b"# CFELD", *[b"CFELD(%3d) " % i + c + b"." for i, c in enumerate(chunks)],
                         b"# END ")
    ds = tovra.read(target, encoding=encoding)
    assert ds.cfeld == [c.decode(encoding) + "." for c in chunks]
    if lacking is not None:
        assert table[lacking] == -1
        bad = write_lines(tmp_path / "bad.dat", b"# CFELD", b"CFELD(  0) x" + bytes([lacking]))
        with pytest.raises(UnicodeDecodeError, match=f"bad.dat:2: byte 0x{lacking:02X} has no character"):
            tovra.read(bad, encoding=encoding)
    if TOOL:
        assert tool_json(target, encoding)["CFELD"] == ds.cfeld


def test_encodings(tmp_path):
    ds = tovra.DataSet("Größe", cfeld=["½"])
    for name in ("cp850", "CP850", "ibm850", "850"):
        tovra.write(tmp_path / "a.dat", ds, encoding=name)
        assert tovra.read(tmp_path / "a.dat", encoding="cp850") == ds
    assert (tmp_path / "a.dat").read_bytes().count("Größe".encode("cp850")) == 1
    raw = tovra.read(tmp_path / "a.dat", encoding=None)
    assert raw == tovra.DataSet("Größe".encode("cp850"), cfeld=["½".encode("cp850")])
    tovra.write(tmp_path / "b.dat", raw, encoding=None)
    assert (tmp_path / "b.dat").read_bytes() == (tmp_path / "a.dat").read_bytes()
    for name in ("windows-1252", "iso-8859-1", "latin-1"):
        tovra.read(tmp_path / "a.dat", encoding=name)
    with pytest.raises(ValueError, match=r"unknown encoding 'utf8' \(known: cp1252, cp850, cp437, latin1\)"):
        tovra.read(tmp_path / "a.dat", encoding="utf8")
    with pytest.raises(tovra.Error, match=r"KTEIL: character U\+20AC \(€\) is not in latin1"):
        tovra.write(tmp_path / "c.dat", tovra.DataSet("5 €"), encoding="latin1")
    with pytest.raises(UnicodeDecodeError, match="cp850.dat:2: byte 0x81"):
        tovra.read(fixture_path("cp850.dat"))


# ---------------------------------------------------------------- the GIL

GIL_CHECK = """
import os, sys, threading, tovra
fifo = sys.argv[1]
results = []
reader = threading.Thread(target=lambda: results.append(tovra.{call}), daemon=True)
reader.start()
with open(fifo, "wb") as w:
    w.write(tovra._file_bytes(tovra.DataSet("through a pipe", [5])))
reader.join(20)
print(results[0].{attribute})
"""


@pytest.mark.parametrize("call, attribute, expected", [
    ("read(fifo)", "kteil", "through a pipe"),
    ("read_table([fifo])", "iloc[0, 2]", "5"),
])
def test_gil_released_while_reading(tmp_path, call, attribute, expected):
    # A read blocked in the open of a FIFO must leave the interpreter free:
    # the main thread opens the FIFO's other end and writes a data file.
    # Were the GIL held, the process would hang until the timeout.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    code = GIL_CHECK.format(call=call, attribute=attribute)
    out = subprocess.run([sys.executable, "-c", code, str(fifo)], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.stdout.strip() == expected, out.stderr


@needs_tool
def test_reals_shortest_as_repr(tmp_path):
    # 20,000 reals of six decimals: `tovra json` prints each as Python's
    # repr() prints what tovra.read gives, the shortest exact text.
    rng = random.Random(7)
    values = [round(rng.uniform(-9997, 1e6) * 10 ** -rng.randrange(0, 4), 6) for _ in range(20000)]
    values[:3] = [74.169829, -44.425732, 1e15]
    files = []
    for start in range(0, len(values), 185):
        chunk = values[start:start + 185]
        files.append(tmp_path / f"r{start:05d}.dat")
        tovra.write(files[-1], tovra.DataSet(dfeld=chunk[:170], pfeld=chunk[170:]))
    out = run_tool("json", *files, check=True).stdout.decode()
    shown = []
    for line in out.splitlines():
        row = json.loads(line, parse_float=str, parse_int=str)
        shown += row["DFELD"] + row["PFELD"]
    read = []
    for f in files:
        ds = tovra.read(f)
        read += ds.dfeld + ds.pfeld
    assert read == values
    assert shown == [repr(v) for v in read]
    assert [tovra._core.real_text(v) for v in read] == shown


def _wait_for_a_reader(fifo, child, seconds=30):
    # Opening a FIFO for writing without blocking succeeds only once a reader
    # has it open: then the child is in its read, wherever it was before
    # (a slow import of pandas, say). The writer stays open and writes
    # nothing, so the read blocks.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and child.poll() is None:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
        time.sleep(0.02)
    child.kill()
    pytest.fail("the child never opened the FIFO")


def test_a_read_gives_way_to_ctrl_c(tmp_path):
    # A FIFO whose writer keeps it open blocks the read, before any byte or
    # after a whole data file (the reader waits for the end line's line end,
    # then the rest is read for the misread look); Ctrl-C (SIGINT) ends it
    # with KeyboardInterrupt, as in read_table.
    whole = tovra._file_bytes(tovra.DataSet(ifeld=[1]))
    fifo = tmp_path / "fifo.dat"
    os.mkfifo(fifo)
    # Many files with the FIFO last: it is read by another thread than the
    # one Ctrl-C reaches.
    many = []
    for i in range(300):
        many.append(tmp_path / f"f{i:03d}.dat")
        many[-1].write_bytes(tovra._file_bytes(tovra.DataSet(ifeld=[i])))
    for call, files, written in (("tovra.read(sys.argv[1])", [fifo], b""), ("tovra.read(sys.argv[1])", [fifo], whole),
                                 ("tovra.read_table(sys.argv[1:])", [fifo], b""),
                                 ("tovra.read_table(sys.argv[1:])", [fifo], whole),
                                 ("tovra.read_table(sys.argv[1:])", many + [fifo], b"")):
        # The child's own Ctrl-C handling, whatever its parent ignores (a
        # shell's background job starts with SIGINT ignored).
        code = ("import signal, sys, tovra\n"
                "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
                "print('reading', flush=True)\n"
                f"try:\n    {call}\nexcept KeyboardInterrupt:\n    print('interrupted', flush=True)\n")
        child = subprocess.Popen([sys.executable, "-c", code, *map(str, files)], stdout=subprocess.PIPE, text=True,
                                 env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        assert child.stdout.readline() == "reading\n"
        writer = _wait_for_a_reader(fifo, child)
        try:
            os.write(writer, written)
            time.sleep(0.2)
            child.send_signal(signal.SIGINT)
            try:
                out, _ = child.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                pytest.fail(f"{call} went on after SIGINT")
        finally:
            os.close(writer)
        assert out == "interrupted\n" and child.returncode == 0


@pytest.mark.parametrize("lines, said", [
    ([b"# DFELD", b"DFELD(  0) -7114,848000", b"# END "], r'f\.dat:2: text after the number is ignored: ",848000"'),
    ([b"# IFELD", b"IFELD(\t0)\t443", b"# END "], r"f\.dat:2: label .* does not end in a blank"),
])
def test_misreads_are_said(tmp_path, lines, said):
    # A host reads these otherwise than they say: read and read_table warn,
    # strict="check" refuses, check() lists it; the data set is what a host gets.
    f = write_lines(tmp_path / "f.dat", *lines)
    with pytest.warns(tovra.MisreadWarning, match=said):
        ds = tovra.read(f)
    assert ds.dfeld == [-7114.0] or ds.ifeld == [43]
    with pytest.warns(tovra.MisreadWarning, match=said):
        tovra.read_table([f])
    for call in (lambda: tovra.read(f, strict="check"), lambda: tovra.read_table([f], strict="check")):
        with pytest.raises(tovra.Error, match=said):
            call()
    findings = tovra.check(f)
    assert any(x.error and re.search(said.split(": ", 1)[1], x.message) for x in findings)
    assert findings[0].line == 2
    # The same from a FIFO: read to its end for the look.
    fifo = tmp_path / "pipe.dat"
    os.mkfifo(fifo)
    writer = threading.Thread(target=fifo.write_bytes, args=(f.read_bytes(),))
    writer.start()
    with pytest.warns(tovra.MisreadWarning, match=said.replace(r"f\.dat", r"pipe\.dat")):
        tovra.read(fifo)
    writer.join()
