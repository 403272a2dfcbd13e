"""One data set: DataSet, the code pages, read, check and write."""

from __future__ import annotations

import codecs
import errno
import functools
import math
import numbers
import os
import warnings
from typing import NamedTuple

from . import _core
from ._base import (
    CFELD_END, CFELD_SLOTS, DFELD_SLOTS, Error, Finding, IFELD_SLOTS, MAX_TEXT, PFELD_SLOTS, ReadStoppedWarning,
    _CANNOT_OPEN, _SECTIONS, _misreads, _os_error, _rounding_warning, _stopped)


class HostView(NamedTuple):
    """The five buffers as a host's read leaves them: every slot, 0 or
    "END_OF_CFELD" where the file filled none, the head text with the
    blank the reader appends."""

    kteil: str
    ifeld: list
    dfeld: list
    cfeld: list
    pfeld: list


def _reals_equal(a, b):
    return len(a) == len(b) and all(x == y or (x != x and y != y) for x, y in zip(a, b))


class DataSet:
    """One data set as a data file holds it.

    The lists hold the slots the file filled (each list ends where the
    writer ends it) and `kteil` is the head text as the file has it,
    without the blank that a host's read appends: the shape that
    `tovra json` prints. `host_view()` gives all slots as a host gets them.

    Attributes: kteil (str), ifeld (list of int), dfeld (list of float),
    cfeld (list of str), pfeld (list of float); bytes instead of str for
    texts read with encoding=None.
    """

    __slots__ = ("kteil", "ifeld", "dfeld", "cfeld", "pfeld")
    __hash__ = None

    def __init__(self, kteil="", ifeld=(), dfeld=(), cfeld=(), pfeld=()):
        self.kteil = kteil
        self.ifeld = _list("IFELD", ifeld)
        self.dfeld = _list("DFELD", dfeld)
        self.cfeld = _list("CFELD", cfeld)
        self.pfeld = _list("PFELD", pfeld)

    def __eq__(self, other):
        """Equal when every field is; a NaN equals a NaN in the same slot."""
        if not isinstance(other, DataSet):
            return NotImplemented
        return (self.kteil == other.kteil and self.ifeld == other.ifeld and self.cfeld == other.cfeld
                and _reals_equal(self.dfeld, other.dfeld) and _reals_equal(self.pfeld, other.pfeld))

    def __repr__(self):
        return (f"DataSet(kteil={self.kteil!r}, ifeld={self.ifeld!r}, dfeld={self.dfeld!r}, "
                f"cfeld={self.cfeld!r}, pfeld={self.pfeld!r})")

    def to_dict(self):
        """The data set as `tovra json` prints it (after json.loads): the keys
        KTEIL, IFELD, DFELD, CFELD, PFELD; reals that are no number as the
        strings "nan", "inf", "-inf"."""
        return {"KTEIL": self.kteil, "IFELD": list(self.ifeld), "DFELD": [_json_real(v) for v in self.dfeld],
                "CFELD": list(self.cfeld), "PFELD": [_json_real(v) for v in self.pfeld]}

    @classmethod
    def from_dict(cls, d):
        """A data set from a dict shaped as `tovra json` prints it (json.load
        of its output); missing keys are empty. Reals may be numbers or the
        strings "nan", "inf", "-inf". ValueError for other keys or shapes."""
        if not isinstance(d, dict):
            raise TypeError(f"a dict with the keys {', '.join(_SECTIONS)} is expected, not {type(d).__name__}")
        for key in d:
            if key not in _SECTIONS:
                raise ValueError(f'unknown key "{key}" (expected {", ".join(_SECTIONS)})')
        lists = {}
        for key in _SECTIONS[1:]:
            value = d.get(key, [])
            if not isinstance(value, (list, tuple)):
                raise ValueError(f"{key}: a list is expected")
            lists[key] = value
        kteil = d.get("KTEIL", "")
        if not isinstance(kteil, (str, bytes)):
            raise ValueError("KTEIL: a text is expected")

        def integer(i, v):
            if isinstance(v, float) and v.is_integer():
                return int(v)
            if isinstance(v, bool) or not isinstance(v, int):
                raise ValueError(f"IFELD[{i}]: an integer is expected")
            return v

        def real(key, i, v):
            if isinstance(v, str) and v in ("nan", "inf", "-inf"):
                return float(v)
            if isinstance(v, bool) or not isinstance(v, (int, float)):
                raise ValueError(f'{key}[{i}]: a number (or "inf", "-inf", "nan") is expected')
            return float(v)

        for i, v in enumerate(lists["CFELD"]):
            if not isinstance(v, (str, bytes)):
                raise ValueError(f"CFELD[{i}]: a text is expected")
        return cls(kteil,
                   [integer(i, v) for i, v in enumerate(lists["IFELD"])],
                   [real("DFELD", i, v) for i, v in enumerate(lists["DFELD"])],
                   list(lists["CFELD"]),
                   [real("PFELD", i, v) for i, v in enumerate(lists["PFELD"])])

    def host_view(self):
        """The five lists at full length as a host receives them from a file
        written from this data set: 0 and "END_OF_CFELD" in the slots the data
        set does not fill, the head text (at most 78 characters) with the
        blank the reader appends. Returns a HostView."""
        blank, end = (b" ", CFELD_END.encode()) if isinstance(self.kteil, bytes) else (" ", CFELD_END)

        def full(values, slots, fill):
            values = list(values)
            return values + [fill] * max(0, slots - len(values))

        return HostView(self.kteil[:MAX_TEXT - 1] + blank,
                        full(self.ifeld, IFELD_SLOTS, 0), full(self.dfeld, DFELD_SLOTS, 0.0),
                        full(self.cfeld, CFELD_SLOTS, end), full(self.pfeld, PFELD_SLOTS, 0.0))


def _json_real(v):
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return v


# ---------------------------------------------------------------- code pages

_CODE_PAGES = {"cp1252": "cp1252", "cp850": "cp850", "cp437": "cp437", "iso8859-1": "latin1"}


def _code_page(encoding):
    """The code page's name as the tool spells it, or None for bytes."""
    if encoding is None:
        return None
    try:
        name = codecs.lookup(encoding).name
    except (LookupError, TypeError):
        name = None
    if name not in _CODE_PAGES:
        raise ValueError(f"unknown encoding {encoding!r} (known: cp1252, cp850, cp437, latin1)")
    return _CODE_PAGES[name]


@functools.lru_cache(maxsize=None)
def _decoding_table(cp):
    """The character of each byte, -1 where the code page has none."""
    table = []
    for b in range(256):
        try:
            table.append(ord(bytes([b]).decode(cp)))
        except UnicodeDecodeError:
            table.append(-1)
    return table


def _decode(cp, text, path, line):
    if cp is None:
        return text
    try:
        return text.decode(cp)
    except UnicodeDecodeError as e:
        raise _decode_error(cp, text, e.start, path, line) from None


def _decode_error(cp, text, at, path, line):
    return UnicodeDecodeError(
        cp, text, at, at + 1,
        f"{path}:{line}: byte 0x{text[at]:02X} has no character in {cp} (pass the file's code page as encoding=)")


# ---------------------------------------------------------------- reading

def _path(path):
    """(bytes for the core, str for messages) of a str, bytes or PathLike."""
    raw = os.fsencode(path)
    return raw, os.fsdecode(raw)



def read(path, *, encoding="cp1252", strict=True):
    """Reads the data file at `path` (str, bytes or os.PathLike) with the
    library's reader and returns its DataSet: the slots the file filled and
    the head text as the file has it (host_view() gives what a host gets).

    Texts are decoded with the code page `encoding` ("cp1252", "cp850",
    "cp437", "latin1"; None gives bytes); a byte without a character there
    raises UnicodeDecodeError naming the file and line.

    Raises OSError (FileNotFoundError, PermissionError, IsADirectoryError,
    ...) with the path when the file cannot be opened or read. Raises
    ReadStopped when the reader does not take the file whole: a section
    with more values than slots or a value line before any header (the
    reader stops there), or no section header at all (no data file). With
    strict=False that gives a ReadStoppedWarning instead, and the data set
    that a host gets. What `tovra check` finds a host reads otherwise than
    the file says (a decimal comma, a label that moves the value, a byte
    order mark) gives a MisreadWarning naming the line; strict="check"
    raises tovra.Error for it. The GIL is released while the file is read.
    """
    cp = _code_page(encoding)
    raw, shown = _path(path)
    result = _core.read_file(raw)
    ds = _data_set(result, cp, shown, strict)
    _misreads(shown, result["misreads"], strict, 2)
    return ds


def _data_set(result, cp, shown, strict, stacklevel=3):
    status, err, head, lines = result["status"], result["errno"], result["head"], result["lines"]
    ifeld, dfeld, cfeld, pfeld = result["ifeld"], result["dfeld"], result["cfeld"], result["pfeld"]
    if status >= _CANNOT_OPEN:
        raise _os_error(err, shown)
    if head is None:
        head = b""
    ds = DataSet(_decode(cp, head, shown, lines[0]), ifeld, dfeld,
                 [_decode(cp, t, shown, lines[1 + i]) for i, t in enumerate(cfeld)], pfeld)
    stopped = _stopped(shown, status, result["stop_line"], result["stop_section"], result["kk"], result["max_anz"],
                       result["data_file"], ds)
    if stopped is not None:
        if strict:
            raise stopped
        warnings.warn(str(stopped), ReadStoppedWarning, stacklevel=stacklevel)
    return ds


# ---------------------------------------------------------------- writing

def _list(name, values):
    """A list of the data set as a list; a text, bytes or a mapping is no list
    of values (list("abc") would make three texts of it)."""
    if isinstance(values, (str, bytes, bytearray, memoryview, dict)) or not hasattr(values, "__iter__"):
        raise TypeError(f"{name}: a list is expected, not {type(values).__name__}")
    return list(values)


def _checked(dataset, cp):
    """The data set as the writer takes it, (head, ifeld, dfeld, cfeld,
    pfeld) with texts as bytes; Error listing every problem that keeps the
    writer from writing it as it stands, as `tovra write` refuses, and a
    warning for each change on the way into the file. TypeError for a value
    of the wrong type."""
    if isinstance(dataset, dict):
        dataset = DataSet.from_dict(dataset)
    if not isinstance(dataset, DataSet):
        raise TypeError(f"a DataSet is expected, not {type(dataset).__name__}")
    problems = []  # what the data set's values cannot be in a file at all

    def text(place, t):
        if isinstance(t, str):
            if cp is None:
                raise TypeError(f"{place}: texts are bytes with encoding=None")
            try:
                return t.encode(cp)
            except UnicodeEncodeError as e:
                c = t[e.start]
                shown = f" ({c})" if ord(c) >= 0xA0 else ""
                problems.append(f"{place}: character U+{ord(c):04X}{shown} is not in {cp}")
                return t.encode(cp, "replace")
        if isinstance(t, (bytes, bytearray)):
            b = bytes(t)
            if cp is not None:
                # Bytes are written as they are; read back with this code
                # page they must give a text.
                try:
                    b.decode(cp)
                except UnicodeDecodeError as e:
                    problems.append(f"{place}: byte 0x{b[e.start]:02X} has no character in {cp}")
            return b
        raise TypeError(f"{place}: a text is expected, not {type(t).__name__}")

    def integer(place, v):
        # bool and NumPy's bool_ are no integers here; NumPy's integers are.
        if isinstance(v, bool) or not isinstance(v, numbers.Integral):
            raise TypeError(f"{place}: an integer is expected, not {type(v).__name__}")
        v = int(v)
        if not -2**31 <= v < 2**31:
            problems.append(f"{place}: {v} is outside the 32-bit range")
            return 0
        return v

    def real(place, v):
        if isinstance(v, bool) or not isinstance(v, numbers.Real):
            raise TypeError(f"{place}: a number is expected, not {type(v).__name__}")
        try:
            return float(v)
        except OverflowError:
            problems.append(f"{place}: {v} is too large for a real (a 64-bit float)")
            return 0.0

    head = text("KTEIL", dataset.kteil)
    ifeld = [integer(f"IFELD[{i}]", v) for i, v in enumerate(_list("IFELD", dataset.ifeld))]
    dfeld = [real(f"DFELD[{i}]", v) for i, v in enumerate(_list("DFELD", dataset.dfeld))]
    cfeld = [text(f"CFELD[{i}]", t) for i, t in enumerate(_list("CFELD", dataset.cfeld))]
    pfeld = [real(f"PFELD[{i}]", v) for i, v in enumerate(_list("PFELD", dataset.pfeld))]
    values = (head, ifeld, dfeld, cfeld, pfeld)
    said = []
    for error, place, message in _core.validate(*values):
        if error:
            problems.append(f"{place}: {message}")
        else:
            said.append((place, message))
    # A file that is written gets one warning for its rounded reals; a
    # refused data set lists every slot beside its errors.
    for place, message in said if problems else _rounding_warning(said, 3):
        warnings.warn(f"{place}: {message}", stacklevel=3)
    if problems:
        raise Error("\n".join(problems), problems)
    return values


def write(path, dataset, *, encoding="cp1252"):
    """Writes `dataset` (a DataSet, or a dict as DataSet.from_dict takes it)
    into the data file at `path` with the library's safe save: the file
    holds afterwards either the whole new data set or, when the save
    fails, what it held before. Each list ends where the data set's list
    ends. Texts are encoded with the code page `encoding` (None: texts are
    bytes).

    Refused with tovra.Error (a ValueError), before anything is written, as
    `tovra write` refuses: a list longer than its slots, an integer outside
    32 bits, a value that the writer would take as the end of its list (an
    IFELD value below -9997, a real below -9997.77 or NaN, a text that is or
    reads back as "END_OF_CFELD"), a text longer than 79 bytes or holding a
    line feed, 0x1A or NUL, a character the code page lacks, bytes that it
    cannot read back, a number too large for a real. Written with a
    warning: a text ending in blanks (a reader removes them) or holding a
    carriage return, and a real that its six decimals change. Reals are
    written with six decimals ("%f"; those of about 1e234 and more exactly,
    in exponent form). TypeError for a value of the wrong type (a text
    where a list belongs, a bool where an integer does). A failed save
    raises OSError with the path.
    """
    cp = _code_page(encoding)
    values = _checked(dataset, cp)
    raw, shown = _path(path)
    code, err = _core.write_file(raw, *values)
    if code != 0:
        raise _os_error(err, shown)


def _file_bytes(dataset, *, encoding="cp1252"):
    """The bytes that write() puts into the file, checked as write() checks."""
    return _core.format_bytes(*_checked(dataset, _code_page(encoding)))



def check(path, *, encoding=None):
    """What `tovra check` finds in the data file at `path`: a list of
    Finding, sorted by line. With a code page (`encoding`) texts in messages
    are decoded and a byte the code page lacks is a finding. OSError when
    the file cannot be read."""
    raw, shown = _path(path)
    ok, why, findings = _core.check(raw, _code_page(encoding) if encoding is not None else None)
    if not ok:
        raise OSError(errno.EIO, why, shown)
    return [Finding(*f) for f in findings]
