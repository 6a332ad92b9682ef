#!/usr/bin/env python3
"""Writes every report of a folder of PDFs, and compares two such runs.

    python bench/compare_reports.py write FOLDER OUT.jsonl [--profiles 2b,ua1] [--jobs 2]
    python bench/compare_reports.py diff BEFORE.jsonl AFTER.jsonl [--show 20]

`write` validates every PDF under FOLDER (recursively, sorted) in every requested profile
(default: all) in both modes: the exhaustive JSON report and the lazy verdict. Each line is one
(file, profile) with both, or the error that either mode raised. Each file runs in a worker
process, so one slow file does not hold up the rest; the output is sorted.

`diff` prints the (file, profile) lines that differ, and per rule id how many failures
appeared or went away, the figure a change that should keep reports byte-identical
must show as zero. It exits 1 when anything differs.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import json
import sys
from pathlib import Path


def all_profiles() -> list[str]:
    import velt

    return [p.value for p in velt.ValidationProfile]


def validate_file(path: str, profiles: list[str]) -> list[str]:
    import velt

    data = Path(path).read_bytes()
    lines = []
    for profile in profiles:
        record: dict = {"file": path, "profile": profile}
        try:
            record["report"] = json.loads(velt.validate_pdf_bytes(data, profile=profile).to_json())
        except velt.ValidationError as error:
            record["error"] = [type(error).__name__, str(error)]
        try:
            record["lazy"] = velt.is_pdf_compliant_bytes(data, profile=profile)
        except velt.ValidationError as error:
            record["lazy_error"] = [type(error).__name__, str(error)]
        lines.append(json.dumps(record, sort_keys=True))
    return lines


def write(folder: Path, out: Path, profiles: list[str], jobs: int) -> int:
    files = sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()
                   and p.suffix.lower() == ".pdf")
    results: dict[str, list[str]] = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(validate_file, str(folder / f), profiles): f for f in files}
        for future in concurrent.futures.as_completed(futures):
            name = futures[future]
            try:
                lines = future.result()
            except Exception as error:  # a crashed worker: recorded, not fatal
                lines = [json.dumps({"file": str(folder / name), "crash": repr(error)})]
            # the folder prefix is dropped so that two folders of the same files compare
            results[name] = [line.replace(json.dumps(str(folder / name)),
                                          json.dumps(name)) for line in lines]
    with out.open("w") as handle:
        for name in sorted(results):
            for line in results[name]:
                handle.write(line + "\n")
    print(f"{len(files)} files x {len(profiles)} profiles written to {out}")
    return 0


def load(path: Path) -> dict[tuple[str, str], dict]:
    records = {}
    for line in path.read_text().splitlines():
        record = json.loads(line)
        records[(record["file"], record.get("profile", ""))] = record
    return records


def rule_counts(record: dict) -> collections.Counter:
    counts: collections.Counter = collections.Counter()
    for failure in (record.get("report") or {}).get("failures", []):
        counts[failure.get("rule")] += 1
    return counts


def diff(before: Path, after: Path, show: int) -> int:
    a, b = load(before), load(after)
    changed = [key for key in sorted(set(a) | set(b)) if a.get(key) != b.get(key)]
    gained: collections.Counter = collections.Counter()
    lost: collections.Counter = collections.Counter()
    for key in changed:
        delta = rule_counts(b.get(key, {}))
        delta.subtract(rule_counts(a.get(key, {})))
        for rule, n in delta.items():
            if n > 0:
                gained[rule] += n
            elif n < 0:
                lost[rule] -= n
    print(f"{len(a)} and {len(b)} (file, profile) records; {len(changed)} differ")
    for key in changed[:show]:
        print(f"  {key[0]} [{key[1]}]")
    for title, counter in (("appeared", gained), ("went away", lost)):
        if counter:
            print(f"failures that {title}, by rule:")
            for rule, n in counter.most_common():
                print(f"  {n:7d}  {rule}")
    return 1 if changed else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("write")
    w.add_argument("folder", type=Path)
    w.add_argument("out", type=Path)
    w.add_argument("--profiles", default="")
    w.add_argument("--jobs", type=int, default=2)
    d = sub.add_parser("diff")
    d.add_argument("before", type=Path)
    d.add_argument("after", type=Path)
    d.add_argument("--show", type=int, default=20)
    args = parser.parse_args()
    if args.command == "write":
        profiles = args.profiles.split(",") if args.profiles else all_profiles()
        return write(args.folder, args.out, profiles, args.jobs)
    return diff(args.before, args.after, args.show)


if __name__ == "__main__":
    sys.exit(main())
