"""velt.dask on a distributed LocalCluster with two worker processes: the records equal those
made in this process, so reports, errors and limits cross the process boundary intact; and the
documented recipe validates each file once, on both workers, into parts that concatenate."""

import collections
import json
import sys
from pathlib import Path

import pytest

import velt

pytest.importorskip("dask.bag", reason="the optional extra velt[dask] is not installed")
distributed = pytest.importorskip("distributed")

import cloudpickle  # noqa: E402  (with distributed)

import velt.dask  # noqa: E402  (after the skip: it needs dask)

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def without_timing(records):
    return [{k: v for k, v in r.items() if k != "seconds"} for r in records]


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50,
                                  local_directory=tmp_path_factory.mktemp("dask")) as cluster, \
            distributed.Client(cluster, timeout=120) as client:
        yield client


@pytest.fixture
def paths(tmp_path):
    paths = [str(p) for p in sorted(EXAMPLES.glob("*.pdf"))]
    assert len(paths) >= 2
    return paths + [str(tmp_path / "missing.pdf"), paths[0]]


def test_validate_bag_on_two_worker_processes(client, paths):
    limits = velt.SafetyLimits(max_input_size=1 << 20)
    here = velt.dask.validate_partition(paths, "1b", limits)
    assert {"error", "rules"} <= {key for r in here for key in r}
    bag = velt.dask.validate_bag(paths, profile="1b", limits=limits, partition_size=1)
    assert without_timing(client.compute(bag).result(timeout=120)) == without_timing(here)
    lazy = client.compute(velt.dask.validate_bag(paths, profile="1b", lazy=True,
                                                 npartitions=2)).result(timeout=120)
    assert without_timing(lazy) == without_timing(
        velt.dask.validate_partition(paths, "1b", None, 1, True))


def count_validations():
    """Run on each worker: counts the files that velt.dask validates there."""
    counts = collections.Counter()
    validate_file = velt.dask.validate_file

    def counting(path, **options):
        counts[path] += 1
        return validate_file(path, **options)

    velt.dask.validate_file = counting
    velt.dask.validated = counts


def test_the_recipe_validates_each_file_once_on_both_workers(client, paths, tmp_path):
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    client.run(count_validations)
    paths = [str(tmp_path / f"{n}.pdf") for n in range(12)]
    for n, path in enumerate(paths):
        Path(path).write_bytes((EXAMPLES / "minimal-pdfa-1b.pdf").read_bytes() if n % 3 else b"")
    records = velt.dask.validate_bag(paths, profile="1b")
    assert records.npartitions >= 2 * 2  # a few per worker
    records = records.persist()
    records.map(json.dumps).to_textfiles(str(tmp_path / "part-*.jsonl"), last_endline=True)
    statuses = dict(records.pluck("status").frequencies().compute())
    per_worker = client.run(lambda: dict(velt.dask.validated))
    assert all(per_worker.values()), per_worker  # no worker was idle
    assert sum((collections.Counter(c) for c in per_worker.values()), collections.Counter()) == {
        path: 1 for path in paths}
    parts = sorted(tmp_path.glob("part-*.jsonl"), key=lambda p: int(p.stem.split("-")[1]))
    lines = "".join(p.read_text() for p in parts).splitlines()
    assert [json.loads(line)["file"] for line in lines] == paths
    assert statuses["error"] == 4 and sum(statuses.values()) == len(paths)
