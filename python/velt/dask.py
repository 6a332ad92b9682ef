"""Validating beyond one machine with Dask (the optional extra: pip install "velt[dask]").

    import dask.bag as db
    from distributed import Client
    import velt.dask

    client = Client("tcp://scheduler:8786")          # or a LocalCluster
    records = velt.dask.validate_bag(paths, profile="2b")
    records.map(json.dumps).to_textfiles("results/*.jsonl")

Each partition of paths is validated on a worker with velt.validate_many, and each file becomes
one record of plain data, the same record the command writes with --json: the report's JSON form
with "file", {"file", "compliant"} with lazy=True, or {"file", "error": {"type", "message"}}. The
workers read the files themselves, so the paths must name the same files on every worker (a
shared file system or mount).
"""

from __future__ import annotations

from typing import Any, Iterable

try:
    import dask.bag as db
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        'velt.dask needs Dask: pip install "velt[dask]" (dask and distributed)'
    ) from error

from velt._batch import check_arguments, record, validate_many
from velt._velt import SafetyLimits

__all__ = ["validate_bag", "validate_partition"]


def validate_partition(paths: Iterable[Any], profile: Any = None,
                       limits: SafetyLimits | None = None, jobs: int = 1,
                       lazy: bool = False) -> list[dict[str, Any]]:
    """The records of one partition of paths, in its order."""
    return [record(path, outcome) for path, outcome in
            validate_many(paths, profile=profile, limits=limits, jobs=jobs, lazy=lazy)]


def validate_bag(paths: Iterable[Any] | db.Bag, *, profile: Any = None,
                 limits: SafetyLimits | None = None, lazy: bool = False, jobs: int = 1,
                 partition_size: int | None = None,
                 npartitions: int | None = None) -> db.Bag:
    """A Dask bag of records, one per path, in the order of the paths.

    `paths` is a bag of paths or any sequence of them (made into a bag with `partition_size`
    or `npartitions`; by default Dask's choice). Each partition is validated by one task on
    `jobs` threads: keep the default 1 and let Dask's worker threads give the parallelism, or
    raise it for workers with one thread and several cores. The profile and limits are checked
    here, before any task is sent, and travel to the workers pickled.
    """
    check_arguments(profile, limits)
    if isinstance(paths, db.Bag):
        bag = paths
    else:
        bag = db.from_sequence(list(paths), partition_size=partition_size,
                               npartitions=npartitions)
    return bag.map_partitions(validate_partition, profile, limits, jobs, lazy)
