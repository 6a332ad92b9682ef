"""Validating many files: the ordered thread pool behind velt.validate_many and the command.

The native calls release the GIL for the whole validation, so plain threads keep every core
busy; no process pool (and no pickling on the hot path) is needed on one machine.
"""

from __future__ import annotations

import hashlib
import os
import queue
import stat
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from typing import TYPE_CHECKING, Any, Callable, Iterable, Iterator, NamedTuple, TypeVar

from velt._enums import ValidationProfile
from velt._velt import (
    SafetyLimits,
    ValidationError,
    ValidationReport,
    _check_declared,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_declared,
    validate_pdf,
)

if TYPE_CHECKING:
    from velt._velt import _Path, _Profile

T = TypeVar("T")
R = TypeVar("R")

# What ends the validation of one file without ending the run: the library's own errors, the
# operating system's (a file that vanished or cannot be read), a path the system cannot take
# (ValueError: an embedded NUL) and a file too big for memory.
PER_FILE_ERRORS = (ValidationError, OSError, ValueError, MemoryError)

Outcome = ValidationReport | bool | BaseException


def usable_cores() -> int:
    """The cores this process may run on (its affinity mask where the system has one)."""
    count = getattr(os, "process_cpu_count", None)  # Python 3.13
    if count is not None:
        return count() or 1
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def validate_path(path: _Path, profile: _Profile, limits: SafetyLimits | None, lazy: bool,
                  default_profile: _Profile = None, max_failures_per_rule: int = 1) -> Outcome:
    """The report (or, with lazy, the verdict) for one path, or the error that stopped it."""
    try:
        if lazy:
            return is_pdf_compliant(path, profile=profile, limits=limits,
                                    default_profile=default_profile)
        return validate_pdf(path, profile=profile, limits=limits, default_profile=default_profile,
                            max_failures_per_rule=max_failures_per_rule)
    except PER_FILE_ERRORS as error:
        return error


def path_text(path: Any) -> str:
    """A path as text for records and messages: bytes that are not UTF-8 become U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def error_record(path: Any, error: BaseException) -> dict[str, Any]:
    """The record of a file that could not be validated, in place of its report. A limit error
    names the limit (the SafetyLimits field) to raise."""
    message = str(error) or type(error).__name__
    details: dict[str, Any] = {"type": type(error).__name__, "message": message}
    limit = getattr(error, "limit", None)
    if limit is not None:
        details["limit"] = limit
    return {"file": path_text(path), "error": details}


def record(path: Any, outcome: Outcome) -> dict[str, Any]:
    """One outcome as plain data: the report's JSON form (with "file"), {"file", "compliant"}
    for a lazy verdict, or an error record."""
    if isinstance(outcome, BaseException):
        return error_record(path, outcome)
    if isinstance(outcome, bool):
        return {"file": path_text(path), "compliant": outcome}
    return outcome.to_dict()


# ---- one file as the command and velt.dask see it ---------------------------------------------

NOT_REGULAR = "not a regular file"


class FileResult(NamedTuple):
    """Everything learnt about one file: an outcome per profile validated (one, or one per
    declared profile), the time it took, its size and, when asked for, its SHA-256."""

    path: Any
    outcomes: list[tuple[ValidationProfile | None, Outcome]]
    seconds: float
    size: int | None
    sha256: str | None


def _open_regular(path: Any, digest: bool) -> tuple[int | None, str | None]:
    """(size, SHA-256 or None) of a regular file; OSError "not a regular file" for anything
    else, found without blocking: opening a FIFO for reading waits for a writer, and reading
    it waits for ever. (None, None) when the file cannot be opened at all: the validator then
    reports that in its own words."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None, None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise OSError(NOT_REGULAR)
        if not digest:
            return info.st_size, None
        sha = hashlib.sha256()
        while chunk := os.read(fd, 1 << 20):
            sha.update(chunk)
        return info.st_size, sha.hexdigest()
    finally:
        os.close(fd)


def validate_file(path: Any, *, profile: _Profile = None, default_profile: _Profile = None,
                  limits: SafetyLimits | None = None, lazy: bool = False,
                  digest: bool = False, max_failures_per_rule: int = 1) -> FileResult:
    """Validates one file as the command does: only a regular file is read; without a profile
    every profile the file declares is validated (see validate_declared)."""
    start = time.perf_counter()
    given = ValidationProfile(profile) if profile is not None else None
    size = sha256 = None
    outcomes: list[tuple[ValidationProfile | None, Outcome]]
    try:
        size, sha256 = _open_regular(path, digest)
        if given is not None and lazy:
            outcomes = [(given, is_pdf_compliant(path, profile=given, limits=limits))]
        elif given is not None:
            outcomes = [(given, validate_pdf(path, profile=given, limits=limits,
                                             max_failures_per_rule=max_failures_per_rule))]
        elif lazy:
            outcomes = list(_check_declared(path, limits=limits, default_profile=default_profile))
        else:
            outcomes = [(report.profile, report) for report in
                        validate_declared(path, limits=limits, default_profile=default_profile,
                                          max_failures_per_rule=max_failures_per_rule)]
    except PER_FILE_ERRORS as error:
        outcomes = [(given, error)]
    return FileResult(path, outcomes, time.perf_counter() - start, size, sha256)


def status_of(outcome: Outcome) -> str:
    if isinstance(outcome, BaseException):
        return "error"
    compliant = outcome if isinstance(outcome, bool) else outcome.is_compliant
    return "compliant" if compliant else "not_compliant"


def file_records(result: FileResult, version: str) -> list[dict[str, Any]]:
    """The JSON Lines records of one file, one per outcome: "file", "status" (compliant,
    not_compliant or error), "profile" (a code, or null for an error before any profile was
    settled), the outcome's own data, then "seconds" (the whole file, all its profiles),
    "bytes", "sha256" (when asked for) and "velt_version"."""
    records = []
    for profile, outcome in result.outcomes:
        data = record(result.path, outcome)
        entry: dict[str, Any] = {"file": data.pop("file", path_text(result.path)),
                                 "status": status_of(outcome),
                                 "profile": data.pop("profile", None) or
                                 (profile.value if profile is not None else None)}
        entry.update(data)
        entry["seconds"] = round(result.seconds, 4)
        entry["bytes"] = result.size
        if result.sha256 is not None:
            entry["sha256"] = result.sha256
        entry["velt_version"] = version
        records.append(entry)
    return records


def check_arguments(profile: Any, limits: Any) -> None:
    """Raises the error every call would raise for a bad profile or limits, before any work."""
    try:
        is_pdf_compliant_bytes(b"", profile=profile, limits=limits)
    except ValidationError:
        pass  # the profile was accepted; the empty input is what failed


_END = object()


class _Failed:
    """Carries an exception raised while reading the inputs to the consuming thread."""

    def __init__(self, error: BaseException):
        self.error = error


def ordered_map(work: Callable[[T], R], items: Iterable[T], jobs: int) -> Iterator[tuple[T, R]]:
    """Yields (item, work(item)) in the order of `items`, running `work` on `jobs` threads.

    A feeder thread reads `items` lazily and keeps at most a small window of them in flight, so
    memory does not grow with the number of items, and a slow or endless input (a pipe) does not
    hold back results that are ready. Closing the generator (or an exception in the consumer
    that closes it) cancels everything not yet started; running calls finish on their own.
    """
    jobs = max(1, jobs)
    window = 4 * jobs
    slots = threading.Semaphore(window)
    pending: queue.SimpleQueue[Any] = queue.SimpleQueue()
    stop = threading.Event()
    pool = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="velt-worker")

    def feed() -> None:
        try:
            for item in items:
                slots.acquire()
                if stop.is_set():
                    return
                pending.put((item, pool.submit(work, item)))
        except BaseException as error:  # handed to the consumer, which re-raises it
            if not stop.is_set():
                pending.put(_Failed(error))
            return
        pending.put(_END)

    # A daemon thread: it may be blocked reading a pipe that never closes, which must not keep
    # the process alive after the consumer has gone.
    feeder = threading.Thread(target=feed, name="velt-feeder", daemon=True)
    feeder.start()
    try:
        while True:
            entry = pending.get()
            if entry is _END:
                return
            if isinstance(entry, _Failed):
                raise entry.error
            item, future = entry
            result = future.result()
            slots.release()
            yield item, result
    finally:
        stop.set()
        slots.release()  # wakes a feeder waiting for a slot, which then sees `stop`
        pool.shutdown(wait=False, cancel_futures=True)


P = TypeVar("P", bound="_Path")


def validate_many(
    paths: Iterable[P],
    *,
    profile: _Profile = None,
    limits: SafetyLimits | None = None,
    jobs: int | None = None,
    lazy: bool = False,
    default_profile: _Profile = None,
    max_failures_per_rule: int = 1,
) -> Iterator[tuple[P, Outcome]]:
    """Validate many files on a thread pool; yield (path, outcome) in the order of `paths`.

    The outcome is the ValidationReport (with lazy=True, the bool verdict of is_pdf_compliant),
    or the exception that stopped that file: a velt.ValidationError, an OSError for a file that
    is missing or unreadable, ValueError for a path the system cannot take, or MemoryError.
    `paths` is read lazily, so it may be a generator over millions of paths. `jobs` defaults to
    the number of usable cores. `default_profile` is the profile of a file that declares none;
    a file that declares two profiles is a ProfileError here (velt.validate_declared gives a
    report for each). `max_failures_per_rule` is validate_pdf's. The profiles, limits and
    max_failures_per_rule are checked before anything starts: a bad one raises here, not once
    per file.
    """
    check_arguments(profile, limits)
    check_arguments(default_profile, None)
    if not isinstance(max_failures_per_rule, int) or isinstance(max_failures_per_rule, bool):
        raise TypeError("max_failures_per_rule must be an int, not "
                        f"{type(max_failures_per_rule).__name__}")
    if max_failures_per_rule < 0:
        raise ValueError("max_failures_per_rule must be 0 (every finding) or a positive int")
    if jobs is None:
        jobs = usable_cores()
    elif not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1:
        raise ValueError(f"jobs must be a positive integer, not {jobs!r}")
    return ordered_map(lambda path: validate_path(path, profile, limits, lazy, default_profile,
                                                  max_failures_per_rule),
                       paths, jobs)
