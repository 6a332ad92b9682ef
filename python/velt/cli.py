"""The velt command: validate PDF files, folders of them, or a list on stdin, from the shell.

    velt FILE|FOLDER|-... [--profile P] [--json] [--lazy] [--max-failures-per-rule N]
         [--limit NAME=VALUE]... [--jobs N]
         [--glob PATTERN] [--output FILE] [--summary] [--summary-json FILE] [--no-progress]
         [--quiet]

Exit status: 0 when every file is compliant, 1 when any file is not, 2 when any file could not
be validated (an error; its message goes to stderr and the remaining files are still processed),
130 when interrupted (after the summary of what finished).
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import os
import sys
import threading
from typing import IO, Any, Iterator, Sequence

from velt import _inputs
from velt._batch import (
    check_arguments,
    error_record,
    ordered_map,
    path_text,
    record,
    usable_cores,
    validate_path,
)
from velt._enums import ValidationProfile
from velt._summary import Tally, render_text
from velt._velt import SafetyLimits, ValidationError

EXIT_COMPLIANT = 0
EXIT_NOT_COMPLIANT = 1
EXIT_ERROR = 2
EXIT_INTERRUPTED = 130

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
  keeps the order of the input. A file that cannot be read is an error for that
  file only, and the run goes on.

profiles (--profile):
{profiles}
  Longer forms are accepted too: PDF/A-2b, pdfa2b, PDFA_2B, PDF/UA-1, ua-1, ...
  Without --profile each file is validated against the profile its XMP metadata
  declares; a file that declares none is an error.

limits (--limit NAME=VALUE, repeatable; VALUE is an integer or "unlimited"):
  {'NAME':<{width}}  {'DEFAULT':>10}  BOUNDS
{limits}
  A file that exceeds a limit is an error, not a failed validation. --limit
  all=unlimited lifts every limit; use it only with trusted files.

output:
  Without --json, the text report of each file; with several files each report is
  preceded by a line "File: NAME" and followed by an empty line.
  With --json, one JSON document per line and file (JSON Lines), each with "file";
  a file that could not be validated gives
  {{"file": FILE, "error": {{"type": "ParseError", "message": ...}}}}.
  With --lazy, validation stops at the first failure and prints one line per file,
  "FILE: compliant" or "FILE: not compliant"; with --json as well,
  {{"file": FILE, "compliant": true|false}}.
  --output FILE writes the reports to FILE instead of stdout.
  Text printed to a terminal has its control characters written as \\u{{hex}}, so
  that a document cannot drive the terminal; JSON and redirected output are
  unchanged.
  On a terminal a progress bar runs on stderr (off with --no-progress or --quiet).
  After more than one file (always with --summary) a summary goes to stderr: the
  counts, errors by type, the speed and the rules that fail in the most files;
  --summary-json FILE writes it as one JSON document.

exit status:
  0 every file is compliant, 1 some file is not, 2 some file could not be validated
  (the message is printed on stderr and the other files are still processed),
  130 interrupted (Ctrl-C; the summary covers the files that finished).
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
    parser.add_argument(
        "--profile",
        metavar="P",
        help="the profile to validate against (see below); default: the declared one",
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


def _open_for_writing(path: str, option: str, parser: argparse.ArgumentParser) -> IO[str]:
    try:
        return open(path, "w", encoding="utf-8", errors="backslashreplace")
    except OSError as error:
        parser.error(f"{option} {path}: {error.strerror or error}")


def _json(data: Any) -> str:
    return json.dumps(data, ensure_ascii=False, separators=(",", ":"))


def _isatty(stream: IO[str] | None) -> bool:
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, ValueError):
        return False


class _Progress:
    """The progress bar on stderr: files done (of the total, once known), the speed, the time
    left and the outcomes so far. The total of a folder is counted by a background walk, so
    validation starts at once and the bar gets its total when the walk ends."""

    def __init__(self, stream: IO[str]):
        from tqdm import tqdm

        self._bar = tqdm(total=None, file=stream, unit=" files", dynamic_ncols=True,
                         leave=False, smoothing=0.05)
        self._total: int | None = None  # set by the counting thread

    def count_in_background(self, arguments: list[str], matches: _inputs.Matcher) -> None:
        def run() -> None:
            self._total = _inputs.count(arguments, matches)

        threading.Thread(target=run, name="velt-count", daemon=True).start()

    def advance(self, tally: Tally) -> None:
        if self._total is not None and self._bar.total is None:
            self._bar.total = self._total
        self._bar.set_postfix_str(
            f"{tally.compliant} compliant, {tally.not_compliant} not compliant, "
            f"{tally.error_count} errors", refresh=False)
        self._bar.update(1)

    def suspended(self, stream: IO[str]) -> contextlib.AbstractContextManager:
        """Clears the bar while other text goes to the same screen, then redraws it."""
        return self._bar.external_write_mode(file=stream)

    def close(self) -> None:
        self._bar.close()


class _Printer:
    """Writes reports to `out` (None: nowhere) and messages to `err`, escaping terminal-driving
    characters on terminals, and keeping the progress bar out of the way."""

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

    def text(self, text: str) -> None:
        if self.out is not None:
            self._write(self.out, terminal_safe(text) if self.escape_out else text,
                        self.escape_out)

    def json_line(self, text: str) -> None:
        if self.out is not None:
            self._write(self.out, text + "\n", self.escape_out)

    def message(self, text: str) -> None:
        self.flush()
        self._write(self.err, terminal_safe(text) if self.escape_err else text, True)
        self.err.flush()

    def flush(self) -> None:
        if self.out is not None:
            self.out.flush()

    def report(self, path: str, outcome: Any, args: argparse.Namespace, several: bool) -> bool:
        """Prints the result for one file; returns whether it is compliant."""
        if isinstance(outcome, bool):
            if args.json:
                self.json_line(_json(record(path, outcome)))
            else:
                verdict = "compliant" if outcome else "not compliant"
                self.text(f"{path_text(path)}: {verdict}\n")
            return outcome
        if args.json:
            self.json_line(outcome.to_json())
        else:
            self.text(f"File: {path_text(path)}\n{outcome}\n" if several else str(outcome))
        return outcome.is_compliant

    def error(self, path: str, error: BaseException, as_json: bool) -> None:
        entry = error_record(path, error)
        if as_json:
            self.json_line(_json(entry))
        self.message(f"velt: {entry['file']}: {entry['error']['message']}\n")


def main(argv: Sequence[str] | None = None) -> int:
    parser = _build_parser()
    args = parser.parse_args(argv)
    limits = _parse_limits(args.limit, parser)
    _check_profile(args.profile, parser)
    if args.max_failures_per_rule < 0:
        parser.error(f"--max-failures-per-rule must be 0 or more, not {args.max_failures_per_rule}")
    if args.jobs is not None and args.jobs < 1:
        parser.error(f"--jobs must be at least 1, not {args.jobs}")
    jobs = args.jobs or usable_cores()

    for stream in (sys.stdout, sys.stderr):
        # Messages are Unicode; never fail on a terminal that cannot show a character.
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")
    with contextlib.ExitStack() as files:
        out = None if args.quiet else sys.stdout
        if args.output:
            out = files.enter_context(_open_for_writing(args.output, "--output", parser))
        summary_json = None
        if args.summary_json:
            summary_json = files.enter_context(
                _open_for_writing(args.summary_json, "--summary-json", parser))
        return _run(args, limits, jobs, out, summary_json)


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


def _run(args: argparse.Namespace, limits: SafetyLimits, jobs: int, out: IO[str] | None,
         summary_json: IO[str] | None) -> int:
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
    status = EXIT_COMPLIANT

    def work(entry: tuple[str, OSError | None]) -> Any:
        path, error = entry
        if error is not None:
            return error
        return validate_path(path, args.profile, limits, args.lazy,
                             max_failures_per_rule=args.max_failures_per_rule)

    inputs = _inputs.expand(args.files, matches, _stdin)
    results: Iterator[Any] = ordered_map(work, inputs, jobs)
    interrupted = False
    try:
        with contextlib.closing(results):
            for (path, _), outcome in results:
                tally.add(outcome)
                if isinstance(outcome, BaseException):
                    printer.error(path, outcome, args.json)
                    status = EXIT_ERROR
                elif not printer.report(path, outcome, args, several):
                    if status == EXIT_COMPLIANT:
                        status = EXIT_NOT_COMPLIANT
                if progress is not None:
                    progress.advance(tally)
        printer.flush()
    except BrokenPipeError:
        # The reader went away (e.g. `velt *.pdf | head`): stop quietly, and keep Python from
        # complaining again when it flushes stdout at exit.
        if out is sys.stdout:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        return EXIT_ERROR if status == EXIT_ERROR else EXIT_NOT_COMPLIANT
    except KeyboardInterrupt:
        interrupted = True
    finally:
        if progress is not None:
            progress.close()

    summary = tally.to_dict(interrupted=interrupted)
    if args.summary or interrupted or (tally.files > 1 and not args.quiet):
        printer.progress = None
        printer.message(render_text(summary))
    if summary_json is not None:
        summary_json.write(json.dumps(summary, ensure_ascii=False) + "\n")
    return EXIT_INTERRUPTED if interrupted else status


if __name__ == "__main__":
    sys.exit(main())
