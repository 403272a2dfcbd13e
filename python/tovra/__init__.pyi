"""Types of the tovra package: reading and writing TOVRA data files."""

import os
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Union

import pandas

__version__: str

IFELD_SLOTS: int
DFELD_SLOTS: int
CFELD_SLOTS: int
PFELD_SLOTS: int
MAX_TEXT: int
CFELD_END: str

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# str, or bytes for data sets read with encoding=None.
Text = Union[str, bytes]


class Error(ValueError):
    problems: List[str]

    def __init__(self, message: str, problems: Optional[Iterable[str]] = ...) -> None: ...


class ReadStopped(Error):
    path: str
    line: Optional[int]
    section: Optional[str]
    slot: Optional[int]
    kk: int
    max_anz: int
    dataset: Optional["DataSet"]


class ReadStoppedWarning(UserWarning): ...
class MisreadWarning(UserWarning): ...
class RoundingWarning(UserWarning): ...


class Finding(NamedTuple):
    line: int
    error: bool
    message: str


def check(path: Path, *, encoding: Optional[str] = None) -> List[Finding]: ...


class HostView(NamedTuple):
    kteil: Text
    ifeld: List[int]
    dfeld: List[float]
    cfeld: List[Text]
    pfeld: List[float]


class DataSet:
    kteil: Text
    ifeld: List[int]
    dfeld: List[float]
    cfeld: List[Text]
    pfeld: List[float]

    def __init__(self, kteil: Text = ..., ifeld: Iterable[int] = ..., dfeld: Iterable[float] = ...,
                 cfeld: Iterable[Text] = ..., pfeld: Iterable[float] = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def to_dict(self) -> Dict[str, Any]: ...
    @classmethod
    def from_dict(cls, d: Dict[str, Any]) -> "DataSet": ...
    def host_view(self) -> HostView: ...
    def plot(self, *, slots: Union[None, str, List[str]] = None, diff: Union[None, Path, "DataSet"] = None,
             kind: Optional[str] = None, encoding: str = "cp1252") -> Any: ...  # a matplotlib Figure
    def _repr_html_(self) -> str: ...


def read(path: Path, *, encoding: Optional[str] = "cp1252", strict: bool = True) -> DataSet: ...


def write(path: Path, dataset: Union[DataSet, Dict[str, Any]], *, encoding: Optional[str] = "cp1252") -> None: ...


def read_table(paths: Union[Path, Iterable[Path]], *, host_view: bool = False, encoding: Optional[str] = "cp1252",
               strict: bool = True, progress: bool = False, pattern: str = "*.dat",
               recursive: bool = False) -> pandas.DataFrame: ...
def write_table(df: pandas.DataFrame, *, dir: Optional[Path] = None, dry_run: bool = False, create: bool = False,
                force: bool = False, encoding: str = "cp1252", anywhere: bool = False,
                overwrite: bool = False) -> Dict[str, List[str]]: ...
def to_excel(df: pandas.DataFrame, path: Path) -> None: ...
def read_excel(path: Path) -> pandas.DataFrame: ...
def plot(sources: Union[Path, DataSet, pandas.DataFrame, Iterable[Union[Path, DataSet]]], *,
         slots: Union[None, str, List[str]] = None, diff: Union[None, Path, DataSet] = None,
         kind: Optional[str] = None, encoding: str = "cp1252") -> Any: ...  # a matplotlib Figure
