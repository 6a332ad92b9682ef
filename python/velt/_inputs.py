"""The files a command line names: plain paths, folders walked recursively, and `-` for a list of
paths on standard input. Everything is streamed, so a tree or a list of millions of files is
never held in memory at once.
"""

from __future__ import annotations

import errno
import fnmatch
import os
from typing import BinaryIO, Callable, Iterable, Iterator

STDIN = "-"

# A file name matcher: True for the names to validate.
Matcher = Callable[[str], bool]


def name_matcher(pattern: str | None) -> Matcher:
    """`*.pdf` in any letter case by default; a given pattern is matched as written."""
    if pattern is None:
        return lambda name: name.lower().endswith(".pdf")
    return lambda name: fnmatch.fnmatchcase(name, pattern)


def os_error(error: OSError) -> OSError:
    """The error in the form the validator gives for files, so that a folder that cannot be
    read is shown and counted like a file that cannot be read."""
    if error.errno is None:
        return error
    message = error.strerror or os.strerror(error.errno)
    shown = FileNotFoundError(message) if error.errno == errno.ENOENT else OSError(message)
    shown.errno = error.errno
    return shown


def _sorted_entries(folder: str) -> list[os.DirEntry]:
    with os.scandir(folder) as entries:
        return sorted(entries, key=lambda entry: entry.name)


def walk(folder: str, matches: Matcher) -> Iterator[tuple[str, OSError | None]]:
    """Yields (path, None) for each matching file under `folder` in sorted order, and
    (path, error) for each folder that cannot be listed. Symbolic links to folders are not
    followed (a link to a parent would loop); links to files are yielded like files, and a
    broken one fails when it is validated. An explicit stack instead of recursion: a deep tree
    cannot exhaust the interpreter's recursion limit."""
    try:
        stack = [iter(_sorted_entries(folder))]
    except OSError as error:
        yield folder, os_error(error)
        return
    while stack:
        entry = next(stack[-1], None)
        if entry is None:
            stack.pop()
            continue
        try:
            is_folder = entry.is_dir(follow_symlinks=False)
        except OSError:
            is_folder = False
        if not is_folder:
            if matches(entry.name):
                yield entry.path, None
            continue
        try:
            stack.append(iter(_sorted_entries(entry.path)))
        except OSError as error:
            yield entry.path, os_error(error)


# A "line" longer than this without a line end is cut and taken as a path (which then fails as
# too long), so that endless input without line ends cannot fill memory.
_MAX_LINE = 1 << 20


def stdin_paths(stream: BinaryIO) -> Iterator[str]:
    """One path per line; the line end (LF or CRLF) is not part of the path, empty lines are
    skipped, and bytes that are not UTF-8 are kept as the system keeps them in file names.

    Reads with plain read() calls rather than line iteration: on an unbuffered file that is
    one system call per chunk, and no buffer lock is held while a read waits, so a thread
    blocked here cannot stall the interpreter's shutdown."""
    pending = b""
    while True:
        chunk = stream.read(1 << 16)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        if len(pending) > _MAX_LINE:
            lines.append(pending)
            pending = b""
        for line in lines:
            yield from _path_of_line(line)
    yield from _path_of_line(pending)


def _path_of_line(line: bytes) -> Iterator[str]:
    if line.endswith(b"\r"):
        line = line[:-1]
    if line:
        yield os.fsdecode(line)


def _is_folder(path: str) -> bool:
    try:
        return os.path.isdir(path)
    except (OSError, ValueError):
        return False


def expand(arguments: Iterable[str], matches: Matcher,
           stdin: Callable[[], BinaryIO]) -> Iterator[tuple[str, OSError | None]]:
    """Every file the arguments name, in order: a folder is walked, `-` is replaced by the paths
    read from standard input (a folder among them is walked too), anything else is a file. A
    name given twice is validated twice."""
    for argument in arguments:
        for path in stdin_paths(stdin()) if argument == STDIN else (argument,):
            if _is_folder(path):
                yield from walk(path, matches)
            else:
                yield path, None


def count(arguments: Iterable[str], matches: Matcher) -> int | None:
    """The number of files `expand` will yield, or None when standard input is among them."""
    arguments = list(arguments)
    if STDIN in arguments:
        return None
    return sum(sum(1 for _ in walk(a, matches)) if _is_folder(a) else 1 for a in arguments)


def names_many(arguments: list[str]) -> bool:
    """Whether the arguments may stand for more than one file."""
    return len(arguments) > 1 or any(a == STDIN or _is_folder(a) for a in arguments)
