"""Validating many files: the ordered thread pool behind velt.validate_many and the command.

The native calls release the GIL for the whole validation, so plain threads keep every core
busy; no process pool (and no pickling on the hot path) is needed on one machine.
"""

from __future__ import annotations

import os
import queue
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, Iterator, TypeVar

from velt._velt import (
    SafetyLimits,
    ValidationError,
    ValidationReport,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_pdf,
)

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


def validate_path(path: Any, profile: Any, limits: SafetyLimits | None, lazy: bool,
                  max_failures_per_rule: int = 1) -> Outcome:
    """The report (or, with lazy, the verdict) for one path, or the error that stopped it."""
    try:
        if lazy:
            return is_pdf_compliant(path, profile=profile, limits=limits)
        return validate_pdf(path, profile=profile, limits=limits,
                            max_failures_per_rule=max_failures_per_rule)
    except PER_FILE_ERRORS as error:
        return error


def path_text(path: Any) -> str:
    """A path as text for records and messages: bytes that are not UTF-8 become U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def error_record(path: Any, error: BaseException) -> dict[str, Any]:
    """The record of a file that could not be validated, in place of its report."""
    message = str(error) or type(error).__name__
    return {"file": path_text(path), "error": {"type": type(error).__name__, "message": message}}


def record(path: Any, outcome: Outcome) -> dict[str, Any]:
    """One outcome as plain data, as the command writes it in JSON Lines: the report's JSON
    form (with "file"), {"file", "compliant"} for a lazy verdict, or an error record."""
    if isinstance(outcome, BaseException):
        return error_record(path, outcome)
    if isinstance(outcome, bool):
        return {"file": path_text(path), "compliant": outcome}
    return outcome.to_dict()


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


def validate_many(
    paths: Iterable[Any],
    *,
    profile: Any = None,
    limits: SafetyLimits | None = None,
    jobs: int | None = None,
    lazy: bool = False,
) -> Iterator[tuple[Any, Outcome]]:
    """Validate many files on a thread pool; yield (path, outcome) in the order of `paths`.

    The outcome is the ValidationReport (with lazy=True, the bool verdict of is_pdf_compliant),
    or the exception that stopped that file: a velt.ValidationError, an OSError for a file that
    is missing or unreadable, ValueError for a path the system cannot take, or MemoryError.
    `paths` is read lazily, so it may be a generator over millions of paths. `jobs` defaults to
    the number of usable cores. The profile and limits are checked before anything starts: a bad
    one raises here, not once per file.
    """
    check_arguments(profile, limits)
    if jobs is None:
        jobs = usable_cores()
    elif not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1:
        raise ValueError(f"jobs must be a positive integer, not {jobs!r}")
    return ordered_map(lambda path: validate_path(path, profile, limits, lazy), paths, jobs)
