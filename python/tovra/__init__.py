"""Read and write TOVRA data files with the library's own core.

A data file holds one data set: the head text KTEIL and the lists IFELD (5
integers), DFELD (170 reals), CFELD (10 texts) and PFELD (15 reals). This
package reads and writes it with the same reader and writer as the host
library, so a script sees exactly what a host gets and saves the same bytes
with the same safe save.

    import tovra
    ds = tovra.read("run1.dat")            # a DataSet
    ds.dfeld[3] = 2.5
    tovra.write("run1.dat", ds)            # the library's safe save
    df = tovra.read_table("runs/")         # a folder as a pandas DataFrame

Texts are 8-bit bytes in the file; they are decoded and encoded with the
code page `encoding`: "cp1252" (the default), "cp850", "cp437" or "latin1"
(other spellings Python knows for these, such as "windows-1252" or
"iso-8859-1", are taken too). With encoding=None texts are bytes.
"""

from __future__ import annotations

import codecs
import errno
import functools
import math
import numbers
import os
import sys
import warnings
from typing import NamedTuple

from . import _core

__version__ = _core.VERSION

__all__ = [
    "DataSet", "HostView", "Error", "ReadStopped", "ReadStoppedWarning", "MisreadWarning", "RoundingWarning", "Finding",
    "read", "write", "read_table", "write_table", "check",
    "IFELD_SLOTS", "DFELD_SLOTS", "CFELD_SLOTS", "PFELD_SLOTS",
]

# The format's sizes, from the library itself.
_SECTIONS = tuple(name for name, _ in _core.SECTIONS)
_SLOTS = tuple(slots for _, slots in _core.SECTIONS)
IFELD_SLOTS, DFELD_SLOTS, CFELD_SLOTS, PFELD_SLOTS = _SLOTS[1:]
MAX_TEXT = _core.MAX_TEXT  # bytes of a text; a slot holds one more with its NUL
CFELD_END = _core.CFELD_END
_READ, _STOPPED, _CANNOT_OPEN, _READ_ERROR = range(4)


class Error(ValueError):
    """A data file or a data set that the library cannot take as it is.

    `problems` lists each problem found, one text each.
    """

    def __init__(self, message, problems=None):
        super().__init__(message)
        self.problems = list(problems) if problems is not None else [message]


class ReadStopped(Error):
    """The reader did not take the file whole as it is written.

    It stopped at a value line beyond a section's slots (the 6th IFELD
    value, say: `section` "IFELD", `slot` 5) or at a value line before any
    header (`section` and `slot` None), and read nothing after `line`; or
    the file has no header of the five sections at all, so that it is no
    data file (`line` None). `dataset` is what a host gets from the file;
    `kk` and `max_anz` are the numbers of the library's limit message
    ("Abbruch in KK=... wurde MaxAnz=... überschritten"), 0 where it shows none.
    """

    def __init__(self, message, *, path, line, section, slot, kk, max_anz, dataset):
        super().__init__(message)
        self._fields = dict(path=path, line=line, section=section, slot=slot, kk=kk, max_anz=max_anz,
                            dataset=dataset)
        self.path = path
        self.line = line
        self.section = section
        self.slot = slot
        self.kk = kk
        self.max_anz = max_anz
        self.dataset = dataset

    def __reduce__(self):
        # Pickled as made (for other processes: multiprocessing, dask).
        return _stopped_again, (str(self), self._fields)


def _stopped_again(message, fields):
    return ReadStopped(message, **fields)


class ReadStoppedWarning(UserWarning):
    """A file that the reader did not take whole was used all the same
    (read with strict=False), or skipped (read_table with strict=False)."""


class RoundingWarning(UserWarning):
    """Reals that the file holds with six decimals, as the format has them:
    one warning for each file written, naming its slots. Filter it with
    warnings.simplefilter("ignore", tovra.RoundingWarning)."""


# The validation's message for a real the file holds rounded.
_ROUNDED = " is written with six decimals, as "


def _rounding_warning(said, stacklevel, file=None):
    """One RoundingWarning for the (place, message) pairs of a file's
    rounded reals; returns the other pairs."""
    rounded = [(place, message) for place, message in said if _ROUNDED in message]
    if rounded:
        places = ", ".join(place for place, _ in rounded)
        first = f"{rounded[0][0]}: {rounded[0][1]}"
        count = f"{len(rounded)} real{'s' if len(rounded) > 1 else ''}"
        warnings.warn(f"{file + ': ' if file else ''}{count} written with six decimals ({places}); {first}",
                      RoundingWarning, stacklevel=stacklevel + 1)
    return [(place, message) for place, message in said if _ROUNDED not in message]


class MisreadWarning(UserWarning):
    """A file that a host reads otherwise than it says (a decimal comma, a
    label that moves the value, a byte order mark): an error that `tovra
    check` finds, read all the same. strict="check" makes it an Error."""


class Finding(NamedTuple):
    """One finding of check(): the line, whether it is an error (data a host
    loses or gets otherwise than the file says) or a warning, the text."""

    line: int
    error: bool
    message: str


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


def _misreads(shown, misreads, strict, stacklevel):
    """Warns of (strict="check": raises for) what the read of a file found a
    host reads otherwise than the file says: (line, message, damaged). A
    damaged file (cut off, line ends no writer makes) raises unless
    strict=False."""
    said = [f"{shown}:{line}: {message}" for line, message, _ in misreads]
    damage = [s for s, (_, _, damaged) in zip(said, misreads) if damaged]
    if said and strict == "check":
        raise Error("\n".join(said), said)
    if damage and strict:
        said = damage + [f"{shown}: the file is damaged (strict=False: what a host would get)"]
        raise Error("\n".join(said), said)
    for s in said:
        warnings.warn(s, MisreadWarning, stacklevel=stacklevel + 1)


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


def _stopped(shown, status, line, section, kk, max_anz, data_file, dataset):
    """The ReadStopped for a read that did not take the file whole, or None."""
    if status == _STOPPED and section >= 0:
        name, slots = _SECTIONS[section], _SLOTS[section]
        message = (f"{shown}:{line}: {name}[{slots}]: more values than the {slots} slots of {name}; "
                   f"the reader stops at this line and reads nothing after it")
        where = dict(line=line, section=name, slot=slots)
    elif status == _STOPPED:
        message = (f"{shown}:{line}: a value line before any header; "
                   f"the reader stops at this line and reads nothing after it")
        where = dict(line=line, section=None, slot=None)
    elif not data_file:
        message = (f'{shown}: not a data file: no "# KTEIL", "# IFELD", "# DFELD", "# CFELD" '
                   f'or "# PFELD" header')
        where = dict(line=None, section=None, slot=None)
        kk = max_anz = 0
    else:
        return None
    return ReadStopped(message, path=shown, kk=kk, max_anz=max_anz, dataset=dataset, **where)


def _os_error(err, shown):
    # OSError(errno, text, filename) gives FileNotFoundError and the like.
    return OSError(err, os.strerror(err), shown)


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


# ---------------------------------------------------------------- tables

def _folder_files(folder, pattern="*.dat", recursive=False):
    """(files, problems): the files of `folder` whose names match `pattern`
    (* and ?, as the tool matches them), by name (names starting with "."
    left out), and with `recursive` those of its subfolders, each folder
    listed once however many links lead to it; as `tovra` takes a folder.
    What cannot be listed, and a folder without a matching file, is a
    problem: an OSError naming it."""
    files, problems, seen = [], [], set()
    dot = b"." if isinstance(folder, bytes) else "."

    text_pattern = os.fsdecode(pattern)
    suffix = text_pattern[1:]
    if text_pattern.startswith("*") and not any(c in suffix for c in "*?["):
        # "*.dat": a plain end of the name, as the tool's matcher takes it.
        def matches(name):
            return os.fsdecode(name).endswith(suffix)
    else:
        def matches(name):
            return _core.match_name(text_pattern, os.fsdecode(name))

    def walk(d):
        try:
            st = os.stat(d)
            if (st.st_dev, st.st_ino) in seen:
                return
            seen.add((st.st_dev, st.st_ino))
            with os.scandir(d) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as e:
            problems.append(_Problem(e.errno, f"cannot list the folder: {e.strerror}", os.fsdecode(d)))
            return
        subfolders = []
        for e in entries:
            if e.name.startswith(dot):
                continue
            try:
                is_file, is_dir = e.is_file(), e.is_dir()
            except OSError as err:  # a link in a loop
                if matches(e.name):
                    problems.append(_Problem(err.errno, err.strerror, os.fsdecode(e.path)))
                continue
            if is_file and matches(e.name):
                files.append(os.path.join(d, e.name))
            elif is_dir:
                subfolders.append(os.path.join(d, e.name))
        if recursive:
            for sub in subfolders:
                walk(sub)

    walk(folder)
    if not files and not problems:
        problems.append(_Problem(errno.ENOENT, f"no file in the folder matches {os.fsdecode(pattern)}",
                                 os.fsdecode(folder)))
    return files, problems


def _Problem(err, text, name):
    """An OSError of a listing (FileNotFoundError and the like) naming what
    could not be listed."""
    return OSError(err, text, name)


def _said(problem):
    """A listing problem as the tool says it: "NAME: text"."""
    return f"{problem.filename}: {problem.strerror}"


def _files(paths, pattern="*.dat", recursive=False, strict=True):
    """The files of a folder (as _folder_files takes them), of a glob
    pattern (sorted; folders left out; a file reached through several
    folder links taken once), or of an iterable of paths (as given). What
    cannot be listed is left out with a warning."""
    import glob

    if isinstance(paths, (str, bytes, os.PathLike)):
        p = os.fspath(paths)
        if os.path.isdir(p):
            files, problems = _folder_files(p, pattern, recursive)
            # As a file that cannot be read: an error, or with strict=False
            # a warning and the others.
            if problems and (strict or not files):
                raise problems[0]
            for problem in problems:
                warnings.warn(f"skipped: {_said(problem)}", ReadStoppedWarning, stacklevel=3)
            return files
        if not os.path.lexists(p) and glob.has_magic(p):
            found = _unique(f for f in glob.glob(p, recursive=True) if not os.path.isdir(f))
            if not found:
                raise FileNotFoundError(2, "no file matches the pattern", os.fsdecode(p))
            return found
        return [p]
    return [os.fspath(p) for p in paths]


def _unique(files):
    """Sorted, each file once: where links to folders (a link to "." in a
    "**" pattern) reach a file by several paths, the shortest path stands for
    it (a file with several hard links in one folder keeps each name)."""
    chosen = {}
    for f in files:
        head, name = os.path.split(f)
        sep = os.sep.encode() if isinstance(f, bytes) else os.sep
        key = (os.path.realpath(head or os.curdir), name)
        if key not in chosen or (f.count(sep), f) < (chosen[key].count(sep), chosen[key]):
            chosen[key] = f
    return sorted(chosen.values())


def _columns():
    names = ["KTEIL"]
    for section, slots in zip(_SECTIONS[1:], _SLOTS[1:]):
        names += [f"{section}[{i}]" for i in range(slots)]
    return names


def read_table(paths, *, host_view=False, encoding="cp1252", strict=True, progress=False, pattern="*.dat",
               recursive=False):
    """Reads many data files into one pandas DataFrame, one row per file.

    `paths` is a folder (its files whose names match `pattern`, "*.dat"
    unless told otherwise, by name; hidden files left out; with
    recursive=True those of its subfolders too, each folder once), a glob
    pattern ("runs/**/*.dat"), or an iterable of paths. The index is the
    file path (named "file"); the columns are those of `tovra table`:
    version (a mark of the data set the file held when it was read, by
    which write_table tells a later save of the file from an edit), KTEIL, IFELD[0]..IFELD[4] (Int64), DFELD[0]..DFELD[169] (float64),
    CFELD[0]..CFELD[9] (string), PFELD[0]..PFELD[14] (float64). Slots the
    file did not fill are <NA> (NaN for reals), and KTEIL is <NA> without a
    head-text line; with host_view=True they hold what a host gets (0,
    "END_OF_CFELD", the head text with its blank). With encoding=None the
    texts are bytes (object columns).

    A file that cannot be read, that the reader does not take whole (see
    read()) or that holds a byte without a character raises, naming the
    file. What `tovra check` finds a host reads otherwise than a file says
    gives a MisreadWarning (strict="check": raises tovra.Error). With strict=False such files are skipped with one
    ReadStoppedWarning each and listed in df.attrs["skipped"].
    progress=True shows a progress line on standard error.

    The files are read by the library's core in threads, with the GIL
    released.
    """
    import numpy as np
    import pandas as pd

    cp = _code_page(encoding)
    files = _files(paths, pattern, recursive, strict)
    raws = [os.fsencode(f) for f in files]
    names = [os.fsdecode(r) for r in raws]
    table = _decoding_table(cp) if cp is not None else None
    threads = min(os.cpu_count() or 1, 8)

    if progress:
        parts = []
        step = 500
        for start in range(0, len(raws), step):
            parts.append(_core.read_many(raws[start:start + step], table, host_view, threads))
            print(f"\rread_table: {min(start + step, len(raws))} of {len(raws)} files", end="", file=sys.stderr,
                  flush=True)
        if raws:
            print(file=sys.stderr)
        r = _concat(parts, np) if parts else _core.read_many([], table, host_view, threads)
    else:
        r = _core.read_many(raws, table, host_view, threads)

    status = r["status"]
    failed = {}  # row -> exception
    for row, column, at, line, text in r["bad"]:
        if row not in failed:
            failed[row] = _decode_error(cp, text, at, names[row], line)
    bad_rows = np.flatnonzero((status != _READ) | ~r["data_file"])
    for row in bad_rows:
        row = int(row)
        if status[row] >= _CANNOT_OPEN:
            failed[row] = _os_error(int(r["errno"][row]), names[row])
        else:
            failed[row] = _stopped(names[row], int(status[row]), int(r["stop_line"][row]),
                                   int(r["stop_section"][row]), int(r["kk"][row]), int(r["max_anz"][row]),
                                   bool(r["data_file"][row]), None)
    # What a host reads otherwise than the file says, in the files read.
    misreads = {}
    for row, line, message, damaged in r["misreads"]:
        if row not in failed:
            misreads.setdefault(row, []).append((line, message, damaged))
    for row in sorted(misreads):
        _misreads(names[row], misreads[row], strict, 2)
    keep = np.ones(len(names), dtype=bool)
    skipped = []
    if failed:
        rows = sorted(failed)
        if strict:
            raise failed[rows[0]]
        for row in rows:
            warnings.warn(f"skipped: {failed[row]}", ReadStoppedWarning, stacklevel=2)
            skipped.append(names[row])
        keep[rows] = False

    filled = r["filled"][keep]
    ints = r["ints"][keep]
    reals = r["reals"][keep]
    texts = r["texts"]
    if failed:
        texts = [[t for t, k in zip(column, keep) if k] for column in texts]
    text_dtype = "string" if cp is not None else object

    versions = [v for v, k in zip(r["versions"], keep) if k] if failed else r["versions"]
    data = {"version": pd.array(versions, dtype="string"), "KTEIL": pd.array(texts[0], dtype=text_dtype)}
    for i in range(IFELD_SLOTS):
        values = ints[:, i].copy()
        mask = np.zeros(len(values), dtype=bool) if host_view else filled[:, 1] <= i
        data[f"IFELD[{i}]"] = pd.arrays.IntegerArray(values, mask)
    if not host_view:
        reals[:, :DFELD_SLOTS][np.arange(DFELD_SLOTS) >= filled[:, 2:3]] = np.nan
        reals[:, DFELD_SLOTS:][np.arange(PFELD_SLOTS) >= filled[:, 4:5]] = np.nan
    dfeld = pd.DataFrame(reals[:, :DFELD_SLOTS], columns=[f"DFELD[{i}]" for i in range(DFELD_SLOTS)], copy=False)
    pfeld = pd.DataFrame(reals[:, DFELD_SLOTS:], columns=[f"PFELD[{i}]" for i in range(PFELD_SLOTS)], copy=False)
    cfeld = {f"CFELD[{i}]": pd.array(texts[1 + i], dtype=text_dtype) for i in range(CFELD_SLOTS)}
    index = pd.Index([n for n, k in zip(names, keep) if k], name="file", dtype=object)
    frame = pd.concat([pd.DataFrame(data), dfeld, pd.DataFrame(cfeld), pfeld], axis=1)
    frame.index = index
    frame.attrs["skipped"] = skipped
    # The folder the rows' files lie in: write_table writes there, and
    # nowhere else, unless told.
    if len(index):
        frame.attrs["folder"] = os.path.commonpath([os.path.abspath(d) for d in {os.path.dirname(n) for n in index}])
    return frame


def _cell(place, v):
    """A DataFrame's cell as the text of a table's cell (None: empty)."""
    if v is None or type(v).__name__ == "NAType":
        return None
    if isinstance(v, bool) or type(v).__name__ == "bool_":
        raise TypeError(f"{place}: a number or a text is expected, not {type(v).__name__}")
    if isinstance(v, numbers.Integral):
        return str(int(v))
    if isinstance(v, numbers.Real):
        v = float(v)
        # An empty cell of a float column is NaN; a real NaN is the text "nan".
        return None if v != v else repr(v)
    if isinstance(v, str):
        return v
    raise TypeError(f"{place}: a number or a text is expected, not {type(v).__name__}")


def write_table(df, *, dir=None, dry_run=False, create=False, force=False, encoding="cp1252", anywhere=False,
                overwrite=False):
    """Writes the rows of a DataFrame shaped as read_table gives it back into
    their files, as `tovra apply` does with a table: the index (or a column
    "file") names each row's file (relative to `dir` where given). Columns
    are matched by name (KTEIL, IFELD[0], ...); a slot whose column is
    absent keeps the file's value; an empty cell (NaN, <NA>, None) ends its
    list and a value after it is refused; integers must be whole numbers
    (3.0 is 3, as pandas makes of an integer column with an empty cell); a
    real equal to the file's to 15 significant digits keeps the file's
    exact value (a spreadsheet keeps 15); a text that is the file's text
    read as a number ("815" for "0815") keeps the file's text, with a
    warning.

    Only regular files inside `dir` are written, links followed, unless
    anywhere=True; each file by one row. Without `dir`, names start from
    the current folder and the files are kept to the folder read_table
    read them from (df.attrs["folder"]), else to the current folder.
    A row whose "version" column (as read_table gives it) shows that its
    file changed since it was read is refused unless overwrite=True, so
    that a save made in between (a host's) is not undone.

    Every row is checked, and every new file written beside its target,
    before any file is replaced: tovra.Error lists every problem and
    nothing is written. A file that does not exist is refused unless
    create=True; a file not taken whole unless force=True; a file in which
    `tovra check` finds errors unless force=True or its row changes
    nothing. Files whose data set does not change are not written at all.
    Returns {path: ["SLOT: old -> new", ...]} for the files written (with
    dry_run=True: that would be). A save that fails when the new files are
    put in place raises OSError with the path; the files before it in the
    table are written, it and those after it are not.
    """
    cp = _code_page(encoding)
    if cp is None:
        raise ValueError("write_table needs a code page: texts are UTF-8 in a DataFrame")
    if "file" in df.columns:
        files = list(df["file"])
    elif df.index.name == "file":
        files = list(df.index)
    else:
        raise ValueError('no "file" column or index names the rows\' files')
    columns = [c for c in df.columns if c != "file"]
    rows = []
    for pos, (file, values) in enumerate(zip(files, df[columns].itertuples(index=False, name=None))):
        name = os.fsdecode(file) if isinstance(file, (str, bytes, os.PathLike)) else ""
        rows.append((name, pos + 1, [(str(c), _cell(f"{name}: {c}", v)) for c, v in zip(columns, values)]))
    within = "" if dir is not None else os.fsdecode(df.attrs.get("folder", ""))
    report = _core.apply_table(rows, os.fsdecode(dir) if dir is not None else "", dry_run, create, force, cp,
                               anywhere, overwrite, within)
    said = {}  # file -> [(place, message)] of its warnings
    for file, error, message in report["problems"]:
        if not error:
            place, _, rest = message.partition(": ")
            said.setdefault(file, []).append((place, rest) if rest else ("", message))
    for file, pairs in said.items():
        for place, message in _rounding_warning(pairs, 2, file):
            warnings.warn(f"{file}: {place + ': ' if place else ''}{message}", stacklevel=2)
    errors = [f"{file}: {message}" for file, error, message in report["problems"] if error]
    if errors:
        raise Error("\n".join(errors), errors)
    for path, _, written, err, tried in report["files"]:
        if not dry_run and not written and tried:
            raise _os_error(err, path)
    return {path: changes for path, changes, _, _, _ in report["files"]}


def _concat(parts, np):
    """One result of read_many from several."""
    out = {}
    for key in parts[0]:
        if key == "texts":
            out[key] = [sum((p[key][c] for p in parts), []) for c in range(1 + CFELD_SLOTS)]
        elif key == "versions":
            out[key] = sum((p[key] for p in parts), [])
        elif key in ("bad", "misreads"):  # lists of (row, ...)
            out[key], offset = [], 0
            for p in parts:
                out[key] += [(row + offset,) + tuple(rest) for row, *rest in p[key]]
                offset += len(p["status"])
        else:
            out[key] = np.concatenate([p[key] for p in parts])
    return out
