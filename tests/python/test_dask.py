"""velt.dask on a distributed LocalCluster with two worker processes: the records equal the
serial ones, so reports, errors and limits cross the process boundary intact."""

from pathlib import Path

import pytest

import velt
from velt._batch import record

pytest.importorskip("dask.bag", reason="the optional extra velt[dask] is not installed")
distributed = pytest.importorskip("distributed")

import velt.dask  # noqa: E402  (after the skip: it needs dask)

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def test_validate_bag_on_two_worker_processes(tmp_path):
    paths = [str(p) for p in sorted(EXAMPLES.glob("*.pdf"))]
    assert len(paths) >= 2
    paths += [str(tmp_path / "missing.pdf"), paths[0]]
    limits = velt.SafetyLimits(max_input_size=1 << 20)
    serial = [record(p, o) for p, o in velt.validate_many(paths, profile="1b", limits=limits)]
    assert {"error", "rules"} <= {key for r in serial for key in r}

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50,
                                  local_directory=tmp_path / "dask") as cluster, \
            distributed.Client(cluster, timeout=120) as client:
        bag = velt.dask.validate_bag(paths, profile="1b", limits=limits, partition_size=1)
        records = client.compute(bag).result(timeout=120)
        lazy = client.compute(velt.dask.validate_bag(paths, profile="1b", lazy=True,
                                                     npartitions=2)).result(timeout=120)
    assert records == serial
    assert lazy == [record(p, o) for p, o in velt.validate_many(paths, profile="1b", lazy=True)]
