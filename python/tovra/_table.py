"""Many data files as one pandas DataFrame and back: the files of a folder,
read_table and write_table."""

from __future__ import annotations

import errno
import numbers
import os
import sys
import warnings

from . import _core
from ._base import (
    CFELD_SLOTS, DFELD_SLOTS, Error, IFELD_SLOTS, PFELD_SLOTS, ReadStoppedWarning, _CANNOT_OPEN, _READ, _SECTIONS,
    _SLOTS, _misreads, _os_error, _rounding_warning, _stopped)
from ._dataset import (_code_page, _decode_error, _decoding_table)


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

    def look(d):
        """The files of `d` into `files`; its subfolders, in order."""
        try:
            st = os.stat(d)
            if (st.st_dev, st.st_ino) in seen:
                return []
            seen.add((st.st_dev, st.st_ino))
            with os.scandir(d) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as e:
            problems.append(_Problem(e.errno, f"cannot list the folder: {e.strerror}", os.fsdecode(d)))
            return []
        subfolders = []
        # The tool's matcher, asked once for the whole folder.
        matched = _core.match_names(text_pattern, [e.name for e in entries] if dot == "." else
                                    [os.fsdecode(e.name) for e in entries])
        for e, matches in zip(entries, matched):
            if e.name.startswith(dot):
                continue
            try:
                is_file, is_dir = e.is_file(), e.is_dir()
            except OSError as err:  # a link in a loop
                if matches:
                    problems.append(_Problem(err.errno, err.strerror, os.fsdecode(e.path)))
                continue
            if is_file and matches:
                files.append(e.path)  # os.path.join(d, e.name)
            elif is_dir:
                subfolders.append(e.path)
        return subfolders if recursive else []

    # Depth first, each folder's files before its subfolders', without
    # recursion: a tree of any depth.
    pending = [folder]
    while pending:
        pending.extend(reversed(look(pending.pop())))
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
    if all(type(f) is str for f in files):
        encoding, errors = sys.getfilesystemencoding(), sys.getfilesystemencodeerrors()
        raws = [f.encode(encoding, errors) for f in files]  # os.fsencode, without a call a name
        names = files
    else:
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

    # The arrays are this call's own: taken as they are where every row stays.
    filled, ints, reals = (r["filled"][keep], r["ints"][keep], r["reals"][keep]) if failed else (
        r["filled"], r["ints"], r["reals"])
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
    index = pd.Index([n for n, k in zip(names, keep) if k] if failed else names, name="file", dtype=object)
    frame = pd.concat([pd.DataFrame(data), dfeld, pd.DataFrame(cfeld), pfeld], axis=1)
    frame.index = index
    frame.attrs["skipped"] = skipped
    # The folder the rows' files lie in: write_table writes there, and
    # nowhere else, unless told.
    if len(index):
        # A name's part up to its last separator has the name's dirname, so
        # dirname is asked once a folder.
        heads = {n[:n.rfind(os.sep) + 1] for n in index} if os.altsep is None else index
        frame.attrs["folder"] = os.path.commonpath([os.path.abspath(d) for d in {os.path.dirname(h) for h in heads}])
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

    A DataFrame read from a table of `tovra table` (or written by
    to_excel) has a column "check": where a spreadsheet or a reader in
    another locale misread the numbers (4321125 for 4321.125) the whole
    table is refused; "4321,125" says a row's numbers have decimal commas
    ("12,5"), and they are read so. A text of the file that a spreadsheet
    took for a formula and computed ("=SUM(A1)" back as "0") is refused
    unless force=True. What many cells have alike is said in one warning.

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


def _fits_sheets(values, np):
    """Which reals a spreadsheet holds as numbers that come back as the same
    real (to 15 or 16 digits): not inf or -inf (nan stays an empty cell),
    not -0.0 (kept as 0), none beyond Excel's 9.99999999999999E+307 or
    below its smallest real 2.2250738585072014e-308 (kept as 0)."""
    a = np.abs(values)
    with np.errstate(invalid="ignore"):
        odd = np.isinf(values) | ((values == 0) & np.signbit(values)) | (a > 9.99999999999999e307) | (
            (a != 0) & (a < 2.2250738585072014e-308))
    return ~odd


def to_excel(df, path):
    """Writes a DataFrame shaped as read_table gives it into the xlsx
    spreadsheet `path`, so that write_table(read_excel(path)) takes every
    cell back exactly: texts as text cells (also those that begin with "="
    or read as error values such as "#N/A", which pandas' own to_excel
    stores as formulas and errors), reals a spreadsheet cannot hold as
    numbers (the largest reals, -0.0, inf, subnormals) as text cells of
    their exact value, and a column "check" of a known real by which write_table
    tells a table whose numbers were misread. The file is written whole or
    not at all (a new file renamed over `path`). Needs openpyxl."""
    import numpy as np

    sheet = df.copy()
    if _core.CHECK_COLUMN not in sheet.columns:
        sheet.insert(1 if "version" in sheet.columns else 0, _core.CHECK_COLUMN, float(_core.CHECK_CELL))
    for column in sheet.columns:
        if not (str(column).startswith(("DFELD[", "PFELD[")) and sheet[column].dtype.kind == "f"):
            continue
        values = sheet[column].to_numpy()
        fits = _fits_sheets(values, np)
        if not fits.all():
            cells = sheet[column].astype(object)
            cells[~fits] = [_core.real_text(v) for v in values[~fits]]
            sheet[column] = cells
    _write_whole(os.fspath(path), lambda tmp: (sheet.to_excel(tmp), _texts_stay_texts(tmp)))


def read_excel(path):
    """The rows of an xlsx spreadsheet (as to_excel writes it, edited) as a
    DataFrame for write_table: every cell as the sheet holds it (whole
    numbers as int, texts as str, "NA" and "null" too; an empty cell as
    None), the first column the "file" index. Unlike pandas' read_excel it
    reads a real beyond the range of a real (which openpyxl makes an
    infinity) and keeps texts that pandas would read as missing. Needs
    openpyxl."""
    import openpyxl
    import pandas as pd

    book = openpyxl.load_workbook(os.fspath(path), read_only=True)
    try:
        rows = book.active.iter_rows(values_only=True)
        header = next(rows, None)
        if header is None:
            raise ValueError(f"{os.fspath(path)}: an empty sheet")
        # A cell holding "" is an empty cell, as the sheet shows it.
        data = [[None if v == "" else v for v in row] for row in rows if any(v is not None for v in row)]
    finally:
        book.close()
    names = ["file" if i == 0 and h is None else str(h) for i, h in enumerate(header)]
    frame = pd.DataFrame(data, columns=names, dtype=object)
    return frame.set_index("file") if "file" in frame.columns else frame


def _texts_stay_texts(xlsx):
    """A text that begins with "=" is stored by pandas as a formula (which
    a spreadsheet computes, and which comes back without its text), one
    that reads as an error value ("#N/A", "#DIV/0!") as that error (which
    comes back missing): every such cell becomes a text cell again. The
    sheet holds no formula or error of its own."""
    import openpyxl

    book = openpyxl.load_workbook(xlsx)
    changed = False
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.data_type in ("f", "e"):
                    cell.data_type = "s"
                    changed = True
    if changed:
        book.save(xlsx)


def _write_whole(out, write):
    """Has `write(path)` make the file `out` whole or not at all: into a new
    file of a name nobody can guess beside it, flushed, then renamed over
    `out`, with the mode `out` had (else 0666 less the umask)."""
    import tempfile

    fd, tmp = tempfile.mkstemp(prefix=".tovra-", suffix=os.path.splitext(out)[1], dir=os.path.dirname(out) or ".")
    os.close(fd)
    try:
        write(tmp)
        try:
            mode = os.stat(out).st_mode & 0o7777
        except FileNotFoundError:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        os.chmod(tmp, mode)
        with open(tmp, "rb+") as f:
            os.fsync(f.fileno())
        os.replace(tmp, out)
    except BaseException:
        os.unlink(tmp)
        raise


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
