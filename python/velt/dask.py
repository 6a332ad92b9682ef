"""Validating beyond one machine with Dask (the optional extra: pip install "velt[dask]").

    import json
    from distributed import Client
    import velt.dask

    client = Client("tcp://scheduler:8786")          # or a LocalCluster
    records = velt.dask.validate_bag(paths, profile="2b").persist()   # validated once
    records.map(json.dumps).to_textfiles("results/*.jsonl", last_endline=True)

Each partition of paths is validated on a worker, and each file gives the records the command
writes with --json: one per profile validated (a file that declares PDF/A and PDF/UA gives two
without a profile), with "file", "status", "profile", the report's data (or "compliant" with
lazy=True, or "error"), "seconds", "bytes" and "velt_version". The workers read the files
themselves, so the paths must name the same files on every worker (a shared file system or
mount).

A bag is a recipe, not a result: every .compute() runs it again. Persist the bag once when more
than one result is read from it (the records and an overview, say).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Iterable

try:
    import dask.bag as db
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        'velt.dask needs Dask: pip install "velt[dask]" (dask and distributed)'
    ) from error

import velt
from velt._batch import check_arguments, file_records, ordered_map, validate_file
from velt._velt import SafetyLimits

if TYPE_CHECKING:
    from velt._velt import _Path, _Profile

__all__ = ["validate_bag", "validate_partition"]

# Partitions per worker thread by default: enough that a slow partition does not leave the other
# threads idle at the end, few enough that scheduling costs nothing next to validation.
PARTITIONS_PER_THREAD = 4


def validate_partition(paths: Iterable[_Path], profile: _Profile = None,
                       limits: SafetyLimits | None = None, jobs: int = 1,
                       lazy: bool = False, default_profile: _Profile = None,
                       digest: bool = False) -> list[dict[str, Any]]:
    """The records of one partition of paths, in its order."""
    def work(path: _Path) -> Any:
        return validate_file(path, profile=profile, default_profile=default_profile,
                             limits=limits, lazy=lazy, digest=digest)

    return [entry for _, result in ordered_map(work, paths, max(1, jobs))
            for entry in file_records(result, velt.__version__)]


def _worker_threads() -> int | None:
    """The worker threads of the current distributed client, or None without one."""
    try:
        from distributed import get_client

        client = get_client()
    except (ImportError, ValueError):  # no distributed, or no client
        return None
    workers = client.scheduler_info().get("workers", {})
    return sum(int(w.get("nthreads", 1)) for w in workers.values()) or None


def validate_bag(paths: Iterable[_Path] | db.Bag, *, profile: _Profile = None,
                 limits: SafetyLimits | None = None, lazy: bool = False, jobs: int = 1,
                 default_profile: _Profile = None, digest: bool = False,
                 partition_size: int | None = None,
                 npartitions: int | None = None) -> db.Bag:
    """A Dask bag of records, those of each path in the order of the paths.

    `paths` is a bag of paths (kept as it is partitioned) or any sequence of them, made into a
    bag of `npartitions` partitions (or of `partition_size` paths each). By default there are
    four partitions per thread of the current distributed client's workers (Dask's own choice
    without a client), so that every worker gets work. Each partition is validated by one task
    on `jobs` threads: keep the default 1 and let Dask's worker threads give the parallelism, or
    raise it for workers with one thread and several cores. `digest` adds each file's SHA-256
    as "sha256". The profiles and limits are checked here, before any task is sent, and travel
    to the workers pickled.
    """
    check_arguments(profile, limits)
    check_arguments(default_profile, None)
    if isinstance(paths, db.Bag):
        bag = paths
    else:
        items = list(paths)
        if npartitions is None and partition_size is None:
            threads = _worker_threads()
            if threads is not None:
                npartitions = max(1, min(len(items), PARTITIONS_PER_THREAD * threads))
        bag = db.from_sequence(items, partition_size=partition_size, npartitions=npartitions)
    return bag.map_partitions(validate_partition, profile, limits, jobs, lazy, default_profile,
                              digest)
