"""Pictures of data sets: what the figures draw is the data sets' values
(read back from the Figure's artists), slots a data set does not fill are
gaps, the heatmap's scaling, the picture files, and the HTML of a
DataSet."""

import math
import os
import subprocess
import sys

import pytest

pytest.importorskip("matplotlib")
import tovra  # noqa: E402
from tovra._plot import scaled_across  # noqa: E402

A = tovra.DataSet("Lauf A", [1, 2], [1.0, 2.0, 3.0], ["a"], [0.5])
B = tovra.DataSet("Lauf <B>", [3], [1.5, 2.5], [], [0.25, 0.75])


def _same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (math.isnan(g) and math.isnan(w)) or g == w, (got, want)


def test_lines_draw_the_values_with_gaps_and_the_head_texts():
    fig = tovra.plot([A, B])
    titles = [ax.get_title(loc="left") for ax in fig.axes if ax.get_lines()]
    assert titles == ["IFELD", "DFELD", "PFELD"]
    nan = math.nan
    want = {"IFELD": ([1, 2], [3, nan]), "DFELD": ([1.0, 2.0, 3.0], [1.5, 2.5, nan]),
            "PFELD": ([0.5, nan], [0.25, 0.75])}
    for ax in fig.axes:
        lines = ax.get_lines()
        if not lines:
            continue
        a, b = want[ax.get_title(loc="left")]
        _same(list(lines[0].get_ydata()), a)
        _same(list(lines[1].get_ydata()), b)
        assert list(lines[0].get_xdata()) == list(range(len(a)))
    assert [t.get_text() for t in fig.axes[0].get_legend().get_texts()] == ["Lauf A", "Lauf <B>"]


def test_slots_and_differences_to_a_reference():
    fig = tovra.plot([A, B], slots="DFELD[1:3]", diff=tovra.DataSet(dfeld=[1.0, 1.0]))
    (ax,) = [ax for ax in fig.axes if ax.get_lines()]
    assert ax.get_title(loc="left") == "DFELD minus the reference"
    assert list(ax.get_lines()[0].get_xdata()) == [1, 2]
    _same(list(ax.get_lines()[0].get_ydata()), [1.0, math.nan])  # the reference fills no DFELD[2]
    _same(list(ax.get_lines()[1].get_ydata()), [1.5, math.nan])
    for bad in ("CFELD", "KTEIL", "DFELD[170]", "DFELD[5:2]", "XFELD"):
        with pytest.raises(ValueError):
            tovra.plot(A, slots=bad)


@pytest.mark.parametrize("values, scaled", [
    ([1.0, 3.0, 2.0], [0.0, 1.0, 0.5]),
    ([7.0, 7.0], [0.5, 0.5]),                          # all alike: the middle
    ([1.0, math.nan, 5.0], [0.0, math.nan, 1.0]),      # no value: a gap
    ([math.inf, 2.0, 4.0], [math.nan, 0.0, 1.0]),      # not finite: a gap, the rest scaled
    ([math.nan, math.nan], [math.nan, math.nan]),
])
def test_each_slot_scaled_across_the_data_sets(values, scaled):
    _same(scaled_across(values), scaled)


def test_the_heatmap_draws_the_scaled_slots(tmp_path):
    sets = [tovra.DataSet(f"r{i}", [i], [float(i), 10.0, float(i * i)][: 3 - (i == 2)]) for i in range(3)]
    for i, ds in enumerate(sets):
        tovra.write(tmp_path / f"r{i}.dat", ds)
    fig = tovra.plot(tmp_path, kind="heatmap")
    (image,) = fig.axes[0].get_images()
    import numpy as np

    drawn = np.ma.filled(image.get_array().astype(float), np.nan)
    want = [[0.0, 0.0, 0.5, 0.0], [0.5, 0.5, 0.5, 1.0], [1.0, 1.0, 0.5, math.nan]]
    for row, expected in zip(drawn.tolist(), want):
        _same(row, expected)
    assert [t.get_text() for t in fig.axes[0].get_yticklabels()] == ["r0.dat", "r1.dat", "r2.dat"]


@pytest.mark.parametrize("suffix, magic", [(".png", b"\x89PNG\r\n\x1a\n"), (".svg", b"<?xml"), (".pdf", b"%PDF")])
def test_the_command_writes_a_picture_of_the_kind_asked(tmp_path, suffix, magic):
    for name, ds in (("a.dat", A), ("b.dat", B)):
        tovra.write(tmp_path / name, ds)
    out = tmp_path / ("ab" + suffix)
    done = subprocess.run([sys.executable, "-m", "tovra", "plot", str(tmp_path / "a.dat"), str(tmp_path / "b.dat"),
                           "-o", str(out)], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    data = out.read_bytes()
    assert data.startswith(magic)
    if suffix == ".png":
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert (width, height) == (900, int(round((2.6 * 3 + 0.6) * 100)))
    assert [p for p in os.listdir(tmp_path) if p.startswith(".tovra-")] == []
    bad = subprocess.run([sys.executable, "-m", "tovra", "plot", str(tmp_path / "a.dat"), "-o",
                          str(tmp_path / "x.gif")], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert bad.returncode == 2 and not (tmp_path / "x.gif").exists()


def test_a_data_set_shows_itself_as_html():
    page = B._repr_html_()
    assert "Lauf &lt;B&gt;" in page and "<B>" not in page
    assert "<th>DFELD[0:2]</th><td>1.5</td><td>2.5</td>" in page
    assert "CFELD</th><td colspan=\"10\"><i>no slot filled (of 10)</i>" in page
    big = tovra.DataSet(dfeld=[float(i) for i in range(25)])._repr_html_()
    assert "<th>DFELD[20:25]</th>" in big
    assert B.plot().axes[0].get_lines()[0].get_ydata()[0] == 3
