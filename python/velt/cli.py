"""The velt command: validate PDF files, folders of them, or a list on stdin, from the shell.

    velt FILE|FOLDER|-... [--profile P | --default-profile P] [--json] [--lazy] [--hash]
         [--max-failures-per-rule N] [--limit NAME=VALUE]... [--jobs N] [--glob PATTERN]
         [--output FILE] [--summary] [--summary-json FILE] [--no-progress] [--quiet] [--version]

Exit status: 0 every file compliant, 1 some file not compliant and none in error, 2 a usage
error (nothing was validated and no output was touched), 3 some file could not be validated
(its record says why; the other files are still processed), 130 after Ctrl-C and 143 after
SIGTERM (with the summary of what finished).
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import os
import signal
import stat
import sys
import tempfile
import threading
import time
from typing import IO, Any, Iterator, NoReturn, Sequence

import velt
from velt import _inputs
from velt._batch import (
    FileResult,
    check_arguments,
    error_record,
    file_records,
    ordered_map,
    path_text,
    status_of,
    usable_cores,
    validate_file,
)
from velt._enums import ValidationProfile
from velt._summary import Tally, render_text
from velt._velt import SafetyLimits

EXIT_COMPLIANT = 0
EXIT_NOT_COMPLIANT = 1
EXIT_USAGE = 2
EXIT_FILE_ERROR = 3
EXIT_INTERRUPTED = 128 + signal.SIGINT  # 130
EXIT_TERMINATED = 128 + signal.SIGTERM  # 143

# The limits in constructor order, with their meaning for --help.
_LIMITS: dict[str, str] = {
    "max_input_size": "bytes of input",
    "max_decoded_stream_size": "decoded bytes of one stream",
    "max_total_decoded_content_size": "decoded bytes of all content streams together",
    "max_form_invocations": "Form XObject executions",
    "max_object_count": "indirect objects; nodes of one tree walk",
    "max_reference_depth": "length of a chain of indirect references",
    "max_xref_revisions": "cross-reference sections followed",
    "max_table_span": "RowSpan/ColSpan of one table cell",
    "max_table_grid_rows": "rows of one table",
    "max_table_grid_columns": "columns of one table",
    "max_table_grid_cells": "cells of one table",
    "max_unicode_cmap_mappings": "mappings of one ToUnicode CMap",
}

_UNLIMITED = 2**64 - 1

# Characters that can drive or disguise terminal output: every C0/C1 control and DEL (ESC
# starts escape sequences, CR and BS overwrite what was printed), the bidirectional controls
# (they reorder what is shown) and the Unicode line separators. LF and TAB are layout.
_BIDI_CONTROLS = frozenset(
    "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"
)


def _needs_escape(ch: str) -> bool:
    code = ord(ch)
    if ch in "\n\t":
        return False
    return code < 0x20 or 0x7F <= code <= 0x9F or ch in _BIDI_CONTROLS or ch in "\u2028\u2029"


def terminal_safe(text: str) -> str:
    """text with every terminal-driving character written as \\u{hex}."""
    if not any(_needs_escape(ch) for ch in text):
        return text
    return "".join(f"\\u{{{ord(ch):x}}}" if _needs_escape(ch) else ch for ch in text)


def _epilog() -> str:
    profiles = "\n".join(
        f"  {p.value:<5} {p.display_name}" for p in ValidationProfile
    )
    width = max(len(name) for name in _LIMITS)
    limits = "\n".join(
        f"  {name:<{width}}  {getattr(SafetyLimits, 'DEFAULT_' + name.upper()):>10}  {meaning}"
        for name, meaning in _LIMITS.items()
    )
    return f"""\
files:
  A FOLDER is walked recursively in sorted order for *.pdf in any letter case
  (--glob PATTERN matches file names instead); symbolic links to folders are not
  followed. "-" reads one path per line from stdin: find ... | velt -
  Files are validated on --jobs threads (default: the usable cores); the output
  keeps the order of the input. Only regular files are read: anything else (a
  FIFO, a device) is an error "not a regular file". A file that cannot be read is
  an error for that file only, and the run goes on. No file at all is a usage
  error.

profiles (--profile, --default-profile):
{profiles}
  Longer forms are accepted too: PDF/A-2b, pdfa2b, PDFA_2B, PDF/UA-1, ua-1, ...
  Without --profile each file is validated against every profile its XMP
  metadata declares (a PDF/A profile, PDF/UA-1, or both: then one report each);
  a file that declares none is validated against --default-profile, or is an
  error without it.

limits (--limit NAME=VALUE, repeatable; VALUE is an integer or "unlimited"):
  {'NAME':<{width}}  {'DEFAULT':>10}  BOUNDS
{limits}
  A file that exceeds a limit is an error, not a failed validation; its message
  names the limit to raise. --limit all=unlimited lifts every limit; use it only
  with trusted files.

output:
  Without --json, the text report of each file; with several files (or profiles)
  each report is preceded by a line "File: NAME" and followed by an empty line. A
  file that could not be validated gives "Error (TYPE): MESSAGE" in its place.
  With --json, one JSON document per line, file and profile (JSON Lines), each
  with "file", "status" (compliant, not_compliant or error), "profile",
  "seconds", "bytes" and "velt_version" ("sha256" too with --hash); a file that
  could not be validated gives
  {{"file": FILE, "status": "error", ..., "error": {{"type": "ParseError",
  "message": ...}}}}, with "limit" in "error" for a limit error.
  With --lazy, validation stops at the first failure and prints one line per file,
  "FILE: compliant" or "FILE: not compliant"; with --json, "compliant" in place
  of the report.
  --output FILE and --summary-json FILE are checked before anything starts and
  written to a temporary file beside FILE, which replaces FILE only when the run
  completes: a failed or interrupted run leaves FILE as it was (an interrupted
  one says where its partial output is). Each record is flushed as it is written.
  Text printed to a terminal has its control characters written as \\u{{hex}}, so
  that a document cannot drive the terminal; JSON and redirected output are
  unchanged.
  On a terminal a progress bar runs on stderr (off with --no-progress or --quiet).
  After more than one file (always with --summary) a summary goes to stderr: the
  counts, errors by type, the speed and the rules that fail in the most files;
  --summary-json FILE writes it as one JSON document.

exit status:
  0   every file is compliant
  1   some file is not compliant, and none is in error
  2   usage error: a bad option, profile, limit or output path, or no input file
      (nothing is validated and no output is touched)
  3   some file could not be validated (a read error, a parse error, a limit);
      the other files are still processed
  130 interrupted by Ctrl-C (SIGINT), 143 by SIGTERM: the summary covers the
      files that finished
"""


def _build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="velt",
        description="Validate PDF files against PDF/A or PDF/UA.",
        epilog=_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "files", nargs="+", metavar="FILE",
        help="PDF files, folders to walk, or - for a list of paths on stdin",
    )
    parser.add_argument("--version", action="version", version=f"velt {velt.__version__}")
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument(
        "--profile",
        metavar="P",
        help="the profile to validate against (see below); default: each declared one",
    )
    choice.add_argument(
        "--default-profile",
        metavar="P",
        help="the profile for files that declare none (default: such a file is an error)",
    )
    parser.add_argument("--json", action="store_true", help="print JSON, one document per line")
    parser.add_argument(
        "--lazy", action="store_true", help="only say whether each file is compliant"
    )
    parser.add_argument(
        "--max-failures-per-rule", type=int, default=1, metavar="N",
        help="list up to N findings of each failing rule, each with its object and page "
        "(0: every one; default 1)",
    )
    parser.add_argument(
        "--hash", action="store_true", help="add each file's SHA-256 to its JSON records"
    )
    parser.add_argument(
        "--limit",
        action="append",
        default=[],
        metavar="NAME=VALUE",
        help="set a safety limit (see below)",
    )
    parser.add_argument(
        "-j", "--jobs", type=int, metavar="N",
        help="validate N files at once (default: the number of usable cores)",
    )
    parser.add_argument(
        "--glob", metavar="PATTERN",
        help="the file names to take from folders (default: *.pdf in any letter case)",
    )
    parser.add_argument(
        "-o", "--output", metavar="FILE", help="write the reports to FILE instead of stdout"
    )
    parser.add_argument(
        "--summary", action="store_true", help="print the summary even for a single file"
    )
    parser.add_argument(
        "--summary-json", metavar="FILE", help="write the summary to FILE as one JSON document"
    )
    parser.add_argument("--no-progress", action="store_true", help="show no progress bar")
    parser.add_argument(
        "-q", "--quiet", action="store_true",
        help="no reports on stdout, no progress bar, and no summary unless --summary is given; "
        "errors still go to stderr and --output still gets the reports",
    )
    return parser


def _parse_limits(entries: Sequence[str], parser: argparse.ArgumentParser) -> SafetyLimits:
    limits = SafetyLimits()
    for entry in entries:
        name, sep, value_text = entry.partition("=")
        name = name.strip().replace("-", "_")
        if not sep or (name not in _LIMITS and name != "all"):
            parser.error(f"--limit expects NAME=VALUE with NAME one of: all, {', '.join(_LIMITS)}")
        value_text = value_text.strip()
        if value_text.lower() == "unlimited":
            value = _UNLIMITED
        else:
            try:
                value = int(value_text, 10)
            except ValueError:
                parser.error(f"--limit {name}: {value_text!r} is not an integer or 'unlimited'")
            if not 0 <= value <= _UNLIMITED:
                parser.error(f"--limit {name}: {value} is outside 0..{_UNLIMITED}")
        for field in _LIMITS if name == "all" else (name,):
            setattr(limits, field, value)
    return limits


def _check_profile(profile: str | None, parser: argparse.ArgumentParser) -> None:
    # The library rejects an unknown profile name before it reads any input; asking it once here
    # turns a typo into a usage error instead of one error per file.
    try:
        check_arguments(profile, None)
    except ValueError as error:
        parser.error(str(error))


class _Output:
    """An output file that replaces its target only when the run completes.

    The text goes to a temporary file beside the target (same folder, so the final rename is
    atomic), which commit() renames over the target. A failed run removes it; an interrupted
    one keeps it and says where, so that finished work is not lost while the target keeps what
    it had. Something that is not a regular file (/dev/null, /dev/stdout, a FIFO) has nothing to
    replace and is written in place."""

    def __init__(self, path: str, umask: int):
        self.target = os.path.realpath(path)  # a link keeps pointing at the new file
        try:
            info: os.stat_result | None = os.stat(self.target)
        except FileNotFoundError:
            info = None
        self.partial: str | None = None
        if info is not None and stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(f"{path} is a folder")
        if info is not None and not stat.S_ISREG(info.st_mode):
            self.stream = open(self.target, "w", encoding="utf-8", errors="backslashreplace")
            return
        folder, name = os.path.split(self.target)
        fd, self.partial = tempfile.mkstemp(prefix=name + ".", suffix=".partial", dir=folder)
        try:
            # mkstemp makes the file private; the result gets the target's mode, or the usual
            # one for a new file.
            os.fchmod(fd, stat.S_IMODE(info.st_mode) if info is not None else 0o666 & ~umask)
            self.stream = open(fd, "w", encoding="utf-8", errors="backslashreplace")
        except BaseException:
            os.close(fd)
            os.unlink(self.partial)
            raise

    def commit(self) -> None:
        self.stream.close()
        if self.partial is not None:
            os.replace(self.partial, self.target)
            self.partial = None

    def discard(self) -> None:
        self.stream.close()
        if self.partial is not None:
            with contextlib.suppress(OSError):
                os.unlink(self.partial)
            self.partial = None

    def keep(self) -> str | None:
        """Closes the stream; the partial file's path, if the output was not written in
        place."""
        self.stream.close()
        return self.partial


class _Outputs:
    """--output and --summary-json, opened together before any file is validated."""

    def __init__(self, args: argparse.Namespace, parser: argparse.ArgumentParser):
        umask = os.umask(0)
        os.umask(umask)
        named = [(option, path) for option, path in
                 (("--output", args.output), ("--summary-json", args.summary_json)) if path]
        if len(named) == 2 and os.path.realpath(named[0][1]) == os.path.realpath(named[1][1]):
            parser.error("--output and --summary-json name the same file")
        self.opened: dict[str, _Output] = {}
        for option, path in named:
            try:
                self.opened[option] = _Output(path, umask)
            except OSError as error:
                self.discard()
                parser.error(f"{option} {path}: {error.strerror or error}")
        self.reports = self.opened.get("--output")
        self.summary = self.opened.get("--summary-json")

    def commit(self) -> None:
        for output in self.opened.values():
            output.commit()

    def discard(self) -> None:
        for output in self.opened.values():
            output.discard()

    def keep(self) -> list[str]:
        return [p for p in (output.keep() for output in self.opened.values()) if p is not None]


def _json(data: Any) -> str:
    return json.dumps(data, ensure_ascii=False, separators=(",", ":"))


def _isatty(stream: IO[str] | None) -> bool:
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, ValueError):
        return False


def _plural(n: int, word: str) -> str:
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


class _Progress:
    """The progress bar on stderr: files done (of the total, once known), the speed, the time
    left, the outcomes so far and the file being validated. The total of a folder is counted by
    a background walk, so validation starts at once and the bar gets its total when the walk
    ends; a list on stdin has no total, and the bar shows the count alone. A ticker redraws the
    bar twice a second, so that it moves while one slow file is validated."""

    _COUNTING = "{n_fmt}{unit} [{elapsed}{postfix}]"
    _TOTAL = "{percentage:3.0f}%|{bar}| {n_fmt}/{total_fmt} [{elapsed}<{remaining}{postfix}]"

    def __init__(self, stream: IO[str]):
        from tqdm import tqdm

        self._bar = tqdm(total=None, file=stream, dynamic_ncols=True, leave=False,
                         bar_format=self._COUNTING, unit=" files", mininterval=0.2)
        self._total: int | None = None  # set by the counting thread
        self._tally: Tally | None = None
        self._started = time.perf_counter()
        self._lock = threading.Lock()
        self._running: dict[int, str] = {}  # the files being validated, oldest first
        self._stop = threading.Event()
        self._ticker = threading.Thread(target=self._tick, name="velt-progress", daemon=True)
        self._ticker.start()

    def count_in_background(self, arguments: list[str], matches: _inputs.Matcher) -> None:
        def run() -> None:
            self._total = _inputs.count(arguments, matches)

        threading.Thread(target=run, name="velt-count", daemon=True).start()

    def started(self, key: int, path: Any) -> None:
        with self._lock:
            self._running[key] = terminal_safe(os.path.basename(path_text(path)))

    def finished(self, key: int) -> None:
        with self._lock:
            self._running.pop(key, None)

    def _postfix(self, done: int) -> str:
        parts = []
        tally = self._tally
        if tally is not None:
            parts.append(f"{tally.compliant} compliant, {tally.not_compliant} not compliant, "
                         f"{_plural(tally.error_count, 'error')}")
        if done:
            per_file = (time.perf_counter() - self._started) / done
            parts.append(f"{per_file:.2f} s/file" if per_file >= 1 else
                         f"{1 / per_file:.1f} files/s")
        with self._lock:
            current = next(iter(self._running.values()), None)
        if current is not None:
            parts.append(current if len(current) <= 40 else "…" + current[-39:])
        return ", ".join(parts)  # tqdm puts ", " before it

    def _redraw(self, refresh: bool, done: int | None = None) -> None:
        done = self._bar.n if done is None else done
        if self._total is not None and self._bar.total is None:
            self._bar.total = self._total
            self._bar.bar_format = self._TOTAL
        self._bar.unit = " file" if done == 1 else " files"
        self._bar.set_postfix_str(self._postfix(done), refresh=refresh)

    def _tick(self) -> None:
        while not self._stop.wait(0.5):
            self._redraw(refresh=True)

    def advance(self, tally: Tally) -> None:
        # The bar is drawn at most every mininterval by update() and by the ticker, not once
        # per file: thousands of small files a second would otherwise cost a draw each.
        self._tally = tally
        self._redraw(refresh=False, done=self._bar.n + 1)
        self._bar.update(1)

    def suspended(self, stream: IO[str]) -> contextlib.AbstractContextManager:
        """Clears the bar while other text goes to the same screen, then redraws it."""
        return self._bar.external_write_mode(file=stream)

    def close(self) -> None:
        self._stop.set()
        self._ticker.join()
        self._redraw(refresh=True)  # the final counts, however soon the run ended
        self._bar.close()


class _Printer:
    """Writes reports to `out` (None: nowhere) and messages to `err`, escaping terminal-driving
    characters on terminals, and keeping the progress bar out of the way. Every record is
    flushed as soon as it is written, so that a killed run loses at most the one being
    written."""

    def __init__(self, out: IO[str] | None, err: IO[str], progress: _Progress | None = None):
        self.out = out
        self.err = err
        self.escape_out = _isatty(out)
        self.escape_err = _isatty(err)
        self.progress = progress

    def _write(self, stream: IO[str], text: str, shares_screen: bool) -> None:
        if self.progress is not None and shares_screen:
            with self.progress.suspended(stream):
                stream.write(text)
                stream.flush()
        else:
            stream.write(text)
            stream.flush()

    def text(self, text: str) -> None:
        if self.out is not None:
            self._write(self.out, terminal_safe(text) if self.escape_out else text,
                        self.escape_out)

    def json_line(self, text: str) -> None:
        if self.out is not None:
            self._write(self.out, text + "\n", self.escape_out)

    def message(self, text: str) -> None:
        self._write(self.err, terminal_safe(text) if self.escape_err else text, True)

    def file(self, result: FileResult, args: argparse.Namespace, several: bool) -> None:
        """Prints the records of one file: its reports, verdicts or error."""
        if args.json:
            for entry in file_records(result, velt.__version__):
                self.json_line(_json(entry))
        else:
            several = several or len(result.outcomes) > 1
            for profile, outcome in result.outcomes:
                self.text(self._text(result.path, profile, outcome, args, several))
        for _, outcome in result.outcomes:
            if isinstance(outcome, BaseException):
                entry = error_record(result.path, outcome)
                self.message(f"velt: {entry['file']}: {entry['error']['message']}\n")

    @staticmethod
    def _text(path: Any, profile: ValidationProfile | None, outcome: Any,
              args: argparse.Namespace, several: bool) -> str:
        name = path_text(path)
        if isinstance(outcome, BaseException):
            error = error_record(path, outcome)["error"]
            line = f"Error ({error['type']}): {error['message']}\n"
            if args.lazy:
                return f"{name}: {line[0].lower()}{line[1:]}"
            return f"File: {name}\n{line}\n" if several else line
        if isinstance(outcome, bool):
            verdict = "compliant" if outcome else "not compliant"
            # Without --profile the line says which declared profile the verdict is for.
            shown = f" ({profile.display_name})" if profile is not None and not args.profile else ""
            return f"{name}{shown}: {verdict}\n"
        return f"File: {name}\n{outcome}\n" if several else str(outcome)


class _Terminated(KeyboardInterrupt):
    """SIGTERM, raised in the main thread: the run stops as after Ctrl-C."""


def _on_sigterm(signum: int, frame: Any) -> NoReturn:
    raise _Terminated


def main(argv: Sequence[str] | None = None) -> int:
    parser = _build_parser()
    args = parser.parse_args(argv)
    # Every option is checked before any output is touched.
    limits = _parse_limits(args.limit, parser)
    _check_profile(args.profile, parser)
    _check_profile(args.default_profile, parser)
    if args.max_failures_per_rule < 0:
        parser.error(f"--max-failures-per-rule must be 0 or more, not {args.max_failures_per_rule}")
    if args.jobs is not None and args.jobs < 1:
        parser.error(f"--jobs must be at least 1, not {args.jobs}")
    jobs = args.jobs or usable_cores()
    outputs = _Outputs(args, parser)

    for stream in (sys.stdout, sys.stderr):
        # Messages are Unicode; never fail on a terminal that cannot show a character.
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")
    # Signal handlers can only be set from the main thread; elsewhere (a caller's thread) the
    # process keeps its own.
    handlers = threading.current_thread() is threading.main_thread()
    previous = {number: signal.getsignal(number) for number in (signal.SIGINT, signal.SIGTERM)
                } if handlers else {}
    if handlers:
        signal.signal(signal.SIGTERM, _on_sigterm)
    try:
        return _run(args, limits, jobs, outputs, handlers)
    except BaseException:
        outputs.discard()
        raise
    finally:
        for number, handler in previous.items():
            if handler is not None:  # None: set outside Python, and cannot be put back
                signal.signal(number, handler)


def _stdin() -> IO[bytes]:
    # The paths are read on a background thread that may still wait for input when the command
    # ends (Ctrl-C on an open pipe or terminal). Through sys.stdin's buffered reader that thread
    # would hold the buffer's lock, and the interpreter aborts when it cannot take that lock at
    # shutdown; an unbuffered reader of the same descriptor holds no lock.
    stream = sys.stdin
    if stream is None:
        return io.BytesIO()
    try:
        fd = stream.fileno()
    except (AttributeError, OSError, ValueError):
        return getattr(stream, "buffer", io.BytesIO())  # an in-memory stdin
    return io.FileIO(fd, "rb", closefd=False)


def _where(args: argparse.Namespace) -> str:
    names = ", ".join("standard input" if a == _inputs.STDIN else path_text(a)
                      for a in args.files)
    return f"{names} matching {args.glob}" if args.glob else names


def _run(args: argparse.Namespace, limits: SafetyLimits, jobs: int, outputs: _Outputs,
         handlers: bool) -> int:
    out = outputs.reports.stream if outputs.reports else None if args.quiet else sys.stdout
    matches = _inputs.name_matcher(args.glob)
    progress = None
    # Not while paths are typed on the terminal: the bar would run through the typing.
    typed = _inputs.STDIN in args.files and _isatty(sys.stdin)
    if not (args.no_progress or args.quiet or typed) and _isatty(sys.stderr):
        progress = _Progress(sys.stderr)
        progress.count_in_background(args.files, matches)
    printer = _Printer(out, sys.stderr, progress)
    several = _inputs.names_many(args.files)
    tally = Tally()
    errors = not_compliant = False

    def work(entry: tuple[str, OSError | None]) -> FileResult:
        path, error = entry
        if error is not None:
            return FileResult(path, [(None, error)], 0.0, None, None)
        key = threading.get_ident()
        if progress is not None:
            progress.started(key, path)
        try:
            return validate_file(path, profile=args.profile, default_profile=args.default_profile,
                                 limits=limits, lazy=args.lazy, digest=args.hash,
                                 max_failures_per_rule=args.max_failures_per_rule)
        finally:
            if progress is not None:
                progress.finished(key)

    inputs = _inputs.expand(args.files, matches, _stdin)
    results: Iterator[tuple[Any, FileResult]] = ordered_map(work, inputs, jobs)
    signalled: KeyboardInterrupt | None = None
    try:
        with contextlib.closing(results):
            for _, result in results:
                tally.add_file(result.outcomes)
                printer.file(result, args, several)
                statuses = {status_of(outcome) for _, outcome in result.outcomes}
                errors |= "error" in statuses
                not_compliant |= "not_compliant" in statuses
                if progress is not None:
                    progress.advance(tally)
    except BrokenPipeError:
        # The reader went away (e.g. `velt *.pdf | head`): stop quietly, and keep Python from
        # complaining again when it flushes stdout at exit.
        if out is sys.stdout:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        outputs.discard()
        return EXIT_FILE_ERROR if errors else EXIT_NOT_COMPLIANT
    except KeyboardInterrupt as caught:  # Ctrl-C, or SIGTERM as _Terminated
        signalled = caught
        if handlers:
            # A second Ctrl-C must not cut the summary short with a traceback.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
    finally:
        if progress is not None:
            progress.close()

    printer.progress = None
    if tally.files == 0 and signalled is None:
        outputs.discard()
        printer.message(f"velt: no PDF files found in {_where(args)}\n")
        return EXIT_USAGE
    summary = tally.to_dict(interrupted=signalled is not None)
    if args.summary or signalled is not None or (tally.files > 1 and not args.quiet):
        printer.message(render_text(summary))
    if outputs.summary is not None:
        outputs.summary.stream.write(json.dumps(summary, ensure_ascii=False) + "\n")
    if signalled is not None:
        for partial in outputs.keep():
            printer.message(f"velt: interrupted; the output so far is in {partial}\n")
        return EXIT_TERMINATED if isinstance(signalled, _Terminated) else EXIT_INTERRUPTED
    outputs.commit()
    if errors:
        return EXIT_FILE_ERROR
    return EXIT_NOT_COMPLIANT if not_compliant else EXIT_COMPLIANT


def entry() -> NoReturn:
    """The console script. After an interruption, files still being validated on the worker
    threads are abandoned rather than awaited (a large one may take minutes)."""
    status = main()
    if status in (EXIT_INTERRUPTED, EXIT_TERMINATED):
        for stream in (sys.stdout, sys.stderr):
            with contextlib.suppress(Exception):
                stream.flush()
        os._exit(status)
    sys.exit(status)


if __name__ == "__main__":
    entry()
