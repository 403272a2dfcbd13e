"""The format's sizes, the outcomes of a read, and the errors and warnings
of the package."""

from __future__ import annotations

import os
import warnings
from typing import NamedTuple

from . import _core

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
