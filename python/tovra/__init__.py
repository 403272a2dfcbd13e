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

from . import _core
from ._base import (  # noqa: F401
    Error, ReadStopped, ReadStoppedWarning, MisreadWarning, RoundingWarning, Finding, IFELD_SLOTS, DFELD_SLOTS,
    CFELD_SLOTS, PFELD_SLOTS, MAX_TEXT, CFELD_END, _CANNOT_OPEN, _READ, _READ_ERROR, _STOPPED)
from ._dataset import (  # noqa: F401
    DataSet, HostView, read, write, check, _code_page, _decoding_table, _file_bytes)
from ._plot import plot  # noqa: F401
from ._table import (  # noqa: F401
    read_table, write_table, to_excel, read_excel, _folder_files, _files, _said)

__version__ = _core.VERSION

__all__ = [
    "DataSet", "HostView", "Error", "ReadStopped", "ReadStoppedWarning", "MisreadWarning", "RoundingWarning", "Finding",
    "read", "write", "read_table", "write_table", "to_excel", "read_excel", "check", "plot",
    "IFELD_SLOTS", "DFELD_SLOTS", "CFELD_SLOTS", "PFELD_SLOTS",
]

# The classes are the package's: their names, reprs and pickles say
# tovra.DataSet, not the module that defines them.
for _cls in (DataSet, HostView, Error, ReadStopped, ReadStoppedWarning, MisreadWarning, RoundingWarning, Finding):
    _cls.__module__ = __name__
del _cls
