"""The overview at the end of a run: how many files were compliant, not compliant or errors (by
error type), how fast, and which rules fail in the most files."""

from __future__ import annotations

import collections
import time
from typing import Any, Iterable

TOP_RULES = 10


class Tally:
    """Counts outcomes as they arrive; holds no per-file data, so it stays small however many
    files a run has."""

    def __init__(self) -> None:
        self.started = time.perf_counter()
        self.files = 0
        self.compliant = 0
        self.not_compliant = 0
        self.errors: collections.Counter[str] = collections.Counter()
        self.rule_files: collections.Counter[str] = collections.Counter()

    def add_file(self, outcomes: Iterable[tuple[Any, Any]]) -> None:
        """Counts one file and its outcomes, one per profile validated."""
        self.files += 1
        for _, outcome in outcomes:
            self._add(outcome)

    def _add(self, outcome: Any) -> None:
        # A report, a lazy verdict (bool), or an exception.
        if isinstance(outcome, BaseException):
            self.errors[type(outcome).__name__] += 1
            return
        compliant = outcome if isinstance(outcome, bool) else outcome.is_compliant
        if compliant:
            self.compliant += 1
        else:
            self.not_compliant += 1
        if not isinstance(outcome, bool):
            # A rule counts once per file however often it fails there.
            self.rule_files.update({failure.rule_id for failure in outcome.failures})

    @property
    def error_count(self) -> int:
        return sum(self.errors.values())

    def top_rules(self) -> list[tuple[str, int]]:
        # Most files first; ties in rule id order, so that the list is deterministic.
        ranked = sorted(self.rule_files.items(), key=lambda item: (-item[1], item[0]))
        return ranked[:TOP_RULES]

    def to_dict(self, *, interrupted: bool = False) -> dict[str, Any]:
        seconds = time.perf_counter() - self.started
        return {
            "files": self.files,
            "compliant": self.compliant,
            "not_compliant": self.not_compliant,
            "errors": self.error_count,
            "errors_by_type": dict(sorted(self.errors.items())),
            "seconds": round(seconds, 3),
            "files_per_second": round(self.files / seconds, 1) if seconds > 0 else 0.0,
            "top_failed_rules": [{"rule": rule, "files": n} for rule, n in self.top_rules()],
            "interrupted": interrupted,
        }


def _files(n: int) -> str:
    return f"{n} file" if n == 1 else f"{n} files"


def render_text(summary: dict[str, Any]) -> str:
    """The summary as the command prints it on stderr."""
    head = "Summary (interrupted)" if summary["interrupted"] else "Summary"
    lines = [
        f"{head}: {_files(summary['files'])} in {summary['seconds']:.2f} s "
        f"({summary['files_per_second']:.1f} files/s)",
        f"  compliant:      {summary['compliant']}",
        f"  not compliant:  {summary['not_compliant']}",
    ]
    errors = f"  errors:         {summary['errors']}"
    if summary["errors_by_type"]:
        errors += " (" + ", ".join(f"{t}: {n}" for t, n in summary["errors_by_type"].items()) + ")"
    lines.append(errors)
    if summary["top_failed_rules"]:
        lines.append("  rules failing in the most files:")
        width = max(len(entry["rule"]) for entry in summary["top_failed_rules"])
        lines += [f"    {entry['rule']:<{width}}  {_files(entry['files'])}"
                  for entry in summary["top_failed_rules"]]
    return "\n".join(lines) + "\n"
