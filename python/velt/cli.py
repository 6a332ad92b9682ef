"""The velt command: validate PDF files from the shell.

    velt FILE... [--profile P] [--json] [--lazy] [--limit NAME=VALUE]...

Exit status: 0 when every file is compliant, 1 when any file is not, 2 when any file could not
be validated (an error; its message goes to stderr and the remaining files are still processed).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from typing import IO, Sequence

from velt._enums import ValidationProfile
from velt._velt import (
    SafetyLimits,
    ValidationError,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_pdf,
)

EXIT_COMPLIANT = 0
EXIT_NOT_COMPLIANT = 1
EXIT_ERROR = 2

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
  With --json, one JSON document per line and file.
  With --lazy, validation stops at the first failure and prints one line per file,
  "FILE: compliant" or "FILE: not compliant"; with --json as well,
  {{"file": FILE, "compliant": true|false}}.
  Text printed to a terminal has its control characters written as \\u{{hex}}, so
  that a document cannot drive the terminal; JSON and redirected output are
  unchanged.

exit status:
  0 every file is compliant, 1 some file is not, 2 some file could not be validated
  (the message is printed on stderr and the other files are still processed).
"""


def _build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="velt",
        description="Validate PDF files against PDF/A or PDF/UA.",
        epilog=_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("files", nargs="+", metavar="FILE", help="PDF files to validate")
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
        "--limit",
        action="append",
        default=[],
        metavar="NAME=VALUE",
        help="set a safety limit (see below)",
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
    # Profile names are parsed by the library, which rejects an unknown one before it reads
    # any input; asking it once here turns a typo into a usage error instead of one error per
    # file.
    if profile is None:
        return
    try:
        is_pdf_compliant_bytes(b"", profile=profile)
    except ValueError as error:
        parser.error(str(error))
    except ValidationError:
        pass


def _text_of_path(path: str) -> str:
    # Undecodable bytes of a file name (kept as surrogate escapes) shown as U+FFFD.
    return os.fsencode(path).decode("utf-8", "replace")


class _Printer:
    def __init__(self, out: IO[str], err: IO[str]):
        self.out = out
        self.err = err
        self.escape_out = _isatty(out)
        self.escape_err = _isatty(err)

    def text(self, text: str) -> None:
        self.out.write(terminal_safe(text) if self.escape_out else text)

    def json_line(self, text: str) -> None:
        self.out.write(text + "\n")

    def error(self, path: str, message: str) -> None:
        line = f"velt: {_text_of_path(path)}: {message}\n"
        self.out.flush()
        self.err.write(terminal_safe(line) if self.escape_err else line)
        self.err.flush()


def _isatty(stream: IO[str]) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


def _validate_one(path: str, args: argparse.Namespace, limits: SafetyLimits,
                  printer: _Printer, several: bool) -> bool:
    """Prints the result for one file; returns whether it is compliant."""
    if args.lazy:
        compliant = is_pdf_compliant(path, profile=args.profile, limits=limits)
        if args.json:
            record = {"file": _text_of_path(path), "compliant": compliant}
            printer.json_line(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
        else:
            verdict = "compliant" if compliant else "not compliant"
            printer.text(f"{_text_of_path(path)}: {verdict}\n")
        return compliant
    report = validate_pdf(path, profile=args.profile, limits=limits)
    if args.json:
        printer.json_line(report.to_json())
    else:
        if several:
            printer.text(f"File: {_text_of_path(path)}\n")
        printer.text(str(report))
        if several:
            printer.text("\n")
    return report.is_compliant


def main(argv: Sequence[str] | None = None) -> int:
    parser = _build_parser()
    args = parser.parse_args(argv)
    limits = _parse_limits(args.limit, parser)
    _check_profile(args.profile, parser)

    for stream in (sys.stdout, sys.stderr):
        # Messages are Unicode; never fail on a terminal that cannot show a character.
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")
    printer = _Printer(sys.stdout, sys.stderr)

    status = EXIT_COMPLIANT
    try:
        for path in args.files:
            try:
                compliant = _validate_one(path, args, limits, printer, len(args.files) > 1)
            except BrokenPipeError:
                raise
            except (ValidationError, OSError, ValueError, MemoryError) as error:
                printer.error(path, str(error))
                status = EXIT_ERROR
                continue
            if not compliant and status == EXIT_COMPLIANT:
                status = EXIT_NOT_COMPLIANT
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (e.g. `velt *.pdf | head`): stop quietly, and keep Python from
        # complaining again when it flushes stdout at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_ERROR if status == EXIT_ERROR else EXIT_NOT_COMPLIANT
    except KeyboardInterrupt:
        return 130
    return status


if __name__ == "__main__":
    sys.exit(main())
