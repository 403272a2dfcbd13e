"""tovra.dask.read_table on a cluster of two worker processes."""

import pickle
import random

import pandas as pd
import pytest

import tovra

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
import tovra.dask  # noqa: E402  (needs dask)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  # Free ports: another run on the machine may hold 8787.
                                  scheduler_port=0, dashboard_address=":0") as cluster:
        with distributed.Client(cluster) as c:
            yield c


def make_files(folder, count):
    rng = random.Random(3)
    for i in range(count):
        ds = tovra.DataSet(f"run {i}", [i, rng.randint(-9997, 99)], [round(rng.uniform(-1e3, 1e3), 6)] * (i % 7),
                           [f"t{i}"] * (i % 3), [float(i)])
        (folder / f"run{i:04d}.dat").write_bytes(tovra._file_bytes(ds))


def test_the_same_as_read_table(tmp_path, client):
    make_files(tmp_path, 2000)
    ddf = tovra.dask.read_table(tmp_path, files_per_partition=300)
    assert ddf.npartitions == 7
    got = ddf.compute()
    want = tovra.read_table(tmp_path)
    pd.testing.assert_frame_equal(got, want)
    assert list(got.dtypes) == list(want.dtypes)


def test_errors_as_read_table(tmp_path, client):
    make_files(tmp_path, 20)
    files = sorted(str(p) for p in tmp_path.iterdir()) + [str(tmp_path / "missing.dat")]
    with pytest.raises(FileNotFoundError):
        tovra.dask.read_table(files, files_per_partition=5).compute()
    (tmp_path / "stopped.dat").write_bytes(b"IFELD(  0) 1\r\n")
    with pytest.raises(tovra.ReadStopped) as e:
        tovra.dask.read_table(tmp_path, files_per_partition=5).compute()
    assert e.value.line == 1
    back = pickle.loads(pickle.dumps(e.value))
    assert (type(back), str(back), back.path, back.line) == (tovra.ReadStopped, str(e.value), e.value.path, 1)
