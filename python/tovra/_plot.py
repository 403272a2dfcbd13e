"""Pictures of data sets: the lists of a few data sets as values by slot,
a folder of them as a heatmap of slots by files, and a data set as an
HTML table in a notebook. Needs matplotlib (python3-matplotlib); nothing is
shown on a screen: plot() returns a Figure, drawn with the Agg backend.

Only the numeric lists are drawn (IFELD, DFELD, PFELD); the texts appear
where they name a data set (the head text in a legend) or a file (an
axis). A slot a data set does not fill is a gap, never a 0.
"""

from __future__ import annotations

import html
import math
import os
import re

from ._base import CFELD_SLOTS, DFELD_SLOTS, IFELD_SLOTS, PFELD_SLOTS
from ._dataset import DataSet, read

_NUMERIC = {"IFELD": IFELD_SLOTS, "DFELD": DFELD_SLOTS, "PFELD": PFELD_SLOTS}
_SLOT_RANGE = re.compile(r"^(?P<section>[A-Za-z]+)(?:\[(?:(?P<one>\d+)|(?P<start>\d*):(?P<stop>\d*))\])?$")

# Up to this many data sets are drawn as lines; more as a heatmap.
LINES_AT_MOST = 8
# File names are written on the heatmap's axis up to this many files.
_NAMES_AT_MOST = 60
# A heatmap row of pixels a data set up to this many; beyond, a row holds
# several (the most extreme value of each slot among them).
_ROWS_AT_MOST = 500


def _slot_columns(slots):
    """The (section, slot) pairs that the ranges in `slots` choose: "DFELD",
    "DFELD[3]", "DFELD[0:40]" (a half-open range, as Python's), or a list
    of them; None: every slot of IFELD, DFELD and PFELD."""
    if slots is None:
        slots = ["IFELD", "DFELD", "PFELD"]
    elif isinstance(slots, str):
        slots = [s for s in re.split(r"[,\s]+", slots) if s]
    chosen = []
    for wanted in slots:
        m = _SLOT_RANGE.match(wanted.strip())
        section = m.group("section").upper() if m else None
        if section in ("KTEIL", "CFELD"):
            raise ValueError(f"{wanted}: texts are not plotted (they name the data sets in the legend)")
        if section not in _NUMERIC:
            raise ValueError(f'{wanted}: a slot range such as "DFELD", "DFELD[3]" or "DFELD[0:40]" is expected')
        size = _NUMERIC[section]
        if m.group("one") is not None:
            first, stop = int(m.group("one")), int(m.group("one")) + 1
        else:
            first = int(m.group("start")) if m.group("start") else 0
            stop = int(m.group("stop")) if m.group("stop") else size
        if not 0 <= first < stop <= size:
            raise ValueError(f"{wanted}: {section} has the slots 0 to {size - 1}")
        chosen += [(section, i) for i in range(first, stop) if (section, i) not in chosen]
    return chosen


def _values(ds, section):
    values = {"IFELD": ds.ifeld, "DFELD": ds.dfeld, "PFELD": ds.pfeld}[section]
    return [float(v) for v in values]


def _rows(sources, encoding):
    """(names, labels, rows): a name (the file's, or "data set N"), a label
    (the head text, else the name) and {(section, slot): value} of each
    data set in `sources`: a DataSet, a path, a folder (its *.dat files) or
    a list of these, or a DataFrame from read_table."""
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - pandas comes with the package's tables
        pd = None
    if pd is not None and isinstance(sources, pd.DataFrame):
        return _frame_rows(sources)
    if isinstance(sources, (DataSet, str, bytes, os.PathLike)):
        sources = [sources]
    sources = list(sources)
    paths = [s for s in sources if not isinstance(s, DataSet)]
    folders = [p for p in paths if os.path.isdir(p)]
    if folders or len(paths) > LINES_AT_MOST:
        # Many files: listed, then read in one go, as a table.
        from ._table import _files, read_table

        if any(isinstance(s, DataSet) for s in sources):
            raise ValueError("a folder or many files are plotted without DataSets beside them")
        files = []
        for p in paths:
            files += _files(p) if os.path.isdir(p) else [os.fspath(p)]
        return _frame_rows(read_table(files, encoding=encoding))
    names, labels, rows = [], [], []
    for n, s in enumerate(sources):
        ds = s if isinstance(s, DataSet) else read(s, encoding=encoding)
        name = f"data set {n + 1}" if isinstance(s, DataSet) else os.fsdecode(s)
        names.append(name)
        labels.append(_label(ds.kteil, name))
        rows.append({(sec, i): v for sec in _NUMERIC for i, v in enumerate(_values(ds, sec))})
    return names, labels, rows


def _label(kteil, name):
    text = kteil.decode("latin1") if isinstance(kteil, bytes) else kteil
    text = (text or "").strip()
    return text if text else name


def _frame_rows(df):
    names = [os.fsdecode(n) for n in df.index]
    labels = [_label(k if isinstance(k, (str, bytes)) else "", n) for k, n in
              zip(df["KTEIL"] if "KTEIL" in df.columns else [""] * len(df), names)]
    columns = [(sec, i) for sec in _NUMERIC for i in range(_NUMERIC[sec]) if f"{sec}[{i}]" in df.columns]
    rows = [dict() for _ in names]
    for sec, i in columns:
        values = df[f"{sec}[{i}]"].astype("float64").to_numpy(na_value=math.nan)
        for row, v in zip(rows, values):
            if not math.isnan(v):
                row[(sec, i)] = float(v)
    return names, labels, rows


def _reference(diff, encoding):
    if diff is None:
        return None
    ds = diff if isinstance(diff, DataSet) else read(diff, encoding=encoding)
    return {(sec, i): v for sec in _NUMERIC for i, v in enumerate(_values(ds, sec))}


def scaled_across(values):
    """Each value of one slot scaled across the data sets: 0 the lowest, 1
    the highest; all alike 0.5; NaN (no value, or not a finite one) stays
    NaN. What the heatmap draws."""
    finite = [v for v in values if math.isfinite(v)]
    if not finite:
        return [math.nan] * len(values)
    low, high = min(finite), max(finite)
    if high == low:
        return [0.5 if math.isfinite(v) else math.nan for v in values]
    return [(v - low) / (high - low) if math.isfinite(v) else math.nan for v in values]


def plot(sources, *, slots=None, diff=None, kind=None, encoding="cp1252"):
    """A matplotlib Figure of data sets.

    `sources`: a DataSet, a path, a folder (its *.dat files), a list of
    these, or a DataFrame from tovra.read_table. `slots`: which slots, as
    "DFELD", "DFELD[3]", "DFELD[0:40]" or a list of them (default: every
    slot of IFELD, DFELD and PFELD). `diff`: a DataSet or a path whose
    values are taken from each data set's (a slot either leaves out is
    left out). `kind`: "lines" (each section's values by slot index, a
    line a data set, the head text in the legend) or "heatmap" (slots by
    data sets, each slot scaled across them, so that what stands out shows
    at once); by default lines for up to 8 data sets, else a heatmap.
    Slots a data set does not fill are gaps, not zeros.
    """
    from matplotlib.figure import Figure
    from matplotlib.ticker import MaxNLocator

    names, labels, rows = _rows(sources, encoding)
    if not rows:
        raise ValueError("nothing to plot: no data set")
    columns = _slot_columns(slots)
    if slots is None:
        # By default each list as far as any data set fills it.
        filled = {column for row in rows for column in row}
        columns = [c for c in columns if any((c[0], i) in filled for i in range(c[1], _NUMERIC[c[0]]))]
        if not columns:
            raise ValueError("nothing to plot: no data set fills a slot of IFELD, DFELD or PFELD")
    reference = _reference(diff, encoding)

    def value(row, column):
        v = row.get(column, math.nan)
        if reference is not None:
            v = v - reference[column] if column in reference else math.nan
        return v

    kind = kind or ("lines" if len(rows) <= LINES_AT_MOST else "heatmap")
    if kind not in ("lines", "heatmap"):
        raise ValueError(f'kind: "lines" or "heatmap", not {kind!r}')
    sections = [s for s in _NUMERIC if any(c[0] == s for c in columns)]
    what = " minus the reference" if reference is not None else ""

    if kind == "lines":
        fig = Figure(figsize=(9, 2.6 * len(sections) + 0.6), layout="constrained")
        for n, section in enumerate(sections):
            ax = fig.add_subplot(len(sections), 1, n + 1)
            slots_here = [c for c in columns if c[0] == section]
            x = [i for _, i in slots_here]
            for label, row in zip(labels, rows):
                ax.plot(x, [value(row, c) for c in slots_here], marker=".", linewidth=1, label=label)
            ax.set_title(section + what, loc="left", fontsize="medium")
            ax.set_xlabel("slot")
            ax.xaxis.set_major_locator(MaxNLocator(integer=True))
            ax.grid(True, alpha=0.3)
        fig.axes[0].legend(loc="best", fontsize="small")
        return fig

    matrix = [[value(row, c) for c in columns] for row in rows]
    scaled_columns = [scaled_across([r[j] for r in matrix]) for j in range(len(columns))]
    scaled = [[scaled_columns[j][n] for j in range(len(columns))] for n in range(len(rows))]
    import numpy as np

    data = np.array(scaled, dtype=float)
    per_row = 1
    if len(rows) > _ROWS_AT_MOST:
        # More data sets than the picture has rows of pixels: each row
        # shows a few, per slot the one furthest from the middle, so that a
        # data set that stands out is never averaged or dropped away.
        per_row = -(-len(rows) // _ROWS_AT_MOST)
        pad = per_row * (-(-len(rows) // per_row)) - len(rows)
        blocks = np.vstack([data, np.full((pad, data.shape[1]), np.nan)]).reshape(-1, per_row, data.shape[1])
        far = np.nan_to_num(np.abs(blocks - 0.5), nan=-1.0).argmax(axis=1)
        data = np.take_along_axis(blocks, far[:, None, :], axis=1)[:, 0, :]
    data = np.ma.masked_invalid(data)
    height = 2.0 + 0.16 * len(rows) if len(rows) <= _NAMES_AT_MOST else 8.0
    fig = Figure(figsize=(11, height), layout="constrained")
    ax = fig.add_subplot(1, 1, 1)
    import matplotlib

    cmap = matplotlib.colormaps["viridis"].copy()
    cmap.set_bad("#d9d9d9")
    image = ax.imshow(data, aspect="auto", interpolation="nearest", cmap=cmap, vmin=0, vmax=1)
    # The sections' first slots on the x axis.
    ticks, tick_labels = [], []
    for j, (section, i) in enumerate(columns):
        if j == 0 or columns[j - 1][0] != section or i % (10 if len(columns) <= 60 else 20) == 0:
            ticks.append(j)
            tick_labels.append(f"{section}[{i}]")
    ax.set_xticks(ticks, tick_labels, rotation=90, fontsize="x-small")
    if len(rows) <= _NAMES_AT_MOST:
        ax.set_yticks(range(len(rows)), [os.path.basename(n) or n for n in names], fontsize="x-small")
    else:
        ax.set_yticks([])
        ax.set_ylabel(f"{len(rows)} data sets" + (f", {per_row} a row (the most extreme of each slot)"
                                                  if per_row > 1 else ""))
    ax.set_title(f"{len(rows)} data sets{what}: each slot scaled across them", loc="left", fontsize="medium")
    fig.colorbar(image, ax=ax, label="0 lowest, 1 highest of the slot (grey: no value)")
    return fig


def dataset_html(ds):
    """A DataSet as an HTML table: the head text, then each list's slots
    that it fills, ten a row (what Jupyter shows of a DataSet)."""
    def cell(v):
        text = v.decode("latin1") if isinstance(v, bytes) else v if isinstance(v, str) else repr(v)
        return f"<td>{html.escape(text)}</td>"

    parts = ['<table class="tovra-dataset">',
             f'<tr><th>KTEIL</th><td colspan="10">{html.escape(_label(ds.kteil, ""))}</td></tr>']
    sizes = {"IFELD": IFELD_SLOTS, "DFELD": DFELD_SLOTS, "CFELD": CFELD_SLOTS, "PFELD": PFELD_SLOTS}
    for section, values in (("IFELD", ds.ifeld), ("DFELD", ds.dfeld), ("CFELD", ds.cfeld), ("PFELD", ds.pfeld)):
        if not values:
            parts.append(f'<tr><th>{section}</th><td colspan="10"><i>no slot filled '
                         f'(of {sizes[section]})</i></td></tr>')
            continue
        for start in range(0, len(values), 10):
            head = f"{section}[{start}:{min(start + 10, len(values))}]"
            parts.append(f"<tr><th>{head}</th>" + "".join(cell(v) for v in values[start:start + 10]) + "</tr>")
    parts.append("</table>")
    return "\n".join(parts)


def _plot_one(self, **options):
    """This data set as a matplotlib Figure: each list's values by slot,
    as tovra.plot draws them (which takes the same options)."""
    return plot(self, **options)


# A data set's pictures are given to the class here, so that the module of
# the data set knows nothing of pictures: DataSet.plot() and what Jupyter
# shows of a DataSet.
DataSet.plot = _plot_one
DataSet._repr_html_ = dataset_html
