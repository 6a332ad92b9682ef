#!/usr/bin/env python3
"""No-crash and agreement sweep over a folder of PDFs.

    python bench/sweep.py FOLDER [--profiles 1b,ua1] [--timeout 60] [--jobs 2] [--json OUT]
    python bench/sweep.py --mutate SOURCE DEST [--files 200] [--copies 20] [--seed 1]

Every PDF under FOLDER is validated in every requested profile (default: all nine), in exhaustive
mode (validate_pdf_bytes) and in lazy mode (is_pdf_compliant_bytes). Each file runs in a child
process, so a crash (a signal, a sanitizer abort) or a hang (one validation longer than the
timeout) is caught and the child is restarted for the remaining validations of that file.

The summary lists crashes, hangs, errors by kind, lazy/exhaustive disagreements on validations
where neither mode raised, and the slowest files. An exhaustive limit error where lazy mode
already answered False is not a disagreement: lazy mode may stop before the limit is reached.

--mutate writes randomly damaged copies (bit flips, truncation, duplicated and deleted byte
ranges; with --in-place only bit flips and token overwrites that keep every offset) of a seeded random choice of the PDFs under SOURCE into DEST, for a second sweep.

For a sanitizer build, run it with the module staged as `make asan` does and the sanitizer
runtimes preloaded (see the Makefile's test-asan target); the children inherit the environment.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import json
import os
import re
import select
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]
MODES = ["exhaustive", "lazy"]


# ---- child side ------------------------------------------------------------------------------


def child(path: str, tasks: list[str]) -> int:
    import velt

    data = Path(path).read_bytes()
    out = sys.stdout
    for task in tasks:
        profile, mode = task.split(":")
        out.write(f"S {task}\n")
        out.flush()
        start = time.perf_counter()
        record: dict = {"task": task}
        try:
            if mode == "exhaustive":
                report = velt.validate_pdf_bytes(data, profile=profile)
                record["compliant"] = report.is_compliant
                record["failures"] = len(report.failures)
            else:
                record["compliant"] = velt.is_pdf_compliant_bytes(data, profile=profile)
        except velt.ValidationError as error:
            record["error"] = type(error).__name__
            record["message"] = str(error)
        except Exception as error:  # anything else is a binding bug worth seeing
            record["error"] = "unexpected " + type(error).__name__
            record["message"] = str(error)
        record["seconds"] = time.perf_counter() - start
        out.write("D " + json.dumps(record) + "\n")
        out.flush()
    return 0


# ---- mutants --------------------------------------------------------------------------------


# Overwrites that keep every byte offset, so that the cross-reference data stays usable and the
# damage reaches the object parser, the decoders and the inspections instead of the loader.
SPLICES = [b"<<", b">>", b"[", b"]", b"(", b")", b"<", b" R", b"/", b"%", b"\\", b"-1",
           b"0", b"99999999999999999999", b"1e308", b"stream", b"endobj", b"obj", b" 0 0 R"]


def mutate_in_place(data: bytes, rng) -> bytes:
    out = bytearray(data)
    n = len(out)
    for _ in range(rng.randint(1, 8)):
        i = rng.randrange(n)
        if rng.random() < 0.5:
            out[i] ^= 1 << rng.randrange(8)
        else:
            splice = rng.choice(SPLICES)[: n - i]
            out[i : i + len(splice)] = splice
    return bytes(out)


def mutate(data: bytes, rng) -> bytes:
    out = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        n = len(out)
        if n < 2:
            break
        kind = rng.choice(["flip", "flip", "truncate", "duplicate", "delete"])
        if kind == "flip":
            for _ in range(rng.randint(1, 16)):
                i = rng.randrange(n)
                out[i] ^= 1 << rng.randrange(8)
        elif kind == "truncate":
            del out[rng.randrange(1, n) :]
        else:
            i = rng.randrange(n)
            length = min(n - i, rng.choice([1, 8, 64, 512, 4096, 65536]))
            if kind == "duplicate":
                out[i:i] = out[i : i + length]
            else:
                del out[i : i + length]
    return bytes(out)


def write_mutants(
    source: str, dest: str, files: int, copies: int, seed: int, max_size: int, in_place: bool
) -> int:
    import random

    rng = random.Random(seed)
    pool = sorted(
        str(p)
        for p in Path(source).rglob("*")
        if p.is_file() and p.suffix.lower() == ".pdf" and p.stat().st_size <= max_size
    )
    chosen = rng.sample(pool, min(files, len(pool)))
    Path(dest).mkdir(parents=True, exist_ok=True)
    for n, path in enumerate(chosen):
        data = Path(path).read_bytes()
        for k in range(copies):
            name = f"{n:03d}_{k:02d}_{Path(path).stem[:40]}.pdf"
            damaged = mutate_in_place(data, rng) if in_place else mutate(data, rng)
            (Path(dest) / name).write_bytes(damaged)
    print(f"{len(chosen) * copies} mutants of {len(chosen)} files in {dest}")
    return 0


# ---- parent side -----------------------------------------------------------------------------


def sanitizer_excerpt(text: str) -> str:
    lines = text.splitlines()
    keep = [
        line
        for line in lines
        if "ERROR:" in line or "runtime error" in line or re.match(r"\s*#\d+ ", line)
    ]
    return "\n".join(keep[:14]) if keep else "\n".join(lines[-10:])


def run_file(path: str, tasks: list[str], timeout: float) -> dict:
    """Runs the tasks of one file; restarts the child after a crash or a hang."""
    results: dict[str, dict] = {}
    pending = list(tasks)
    while pending:
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(
                [sys.executable, __file__, "--child", path, *pending],
                stdout=subprocess.PIPE,
                stderr=err,
            )
            fd = proc.stdout.fileno()
            buffer = b""
            current = None
            deadline = None
            broke = None
            while True:
                wait = None if deadline is None else max(0.0, deadline - time.monotonic())
                ready, _, _ = select.select([fd], [], [], wait)
                if not ready:
                    broke = "hang"
                    proc.kill()
                    break
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    kind, _, rest = line.decode().partition(" ")
                    if kind == "S":
                        current = rest
                        deadline = time.monotonic() + timeout
                    elif kind == "D":
                        record = json.loads(rest)
                        results[record["task"]] = record
                        pending.remove(record["task"])
                        current = None
                        deadline = None
            code = proc.wait()
            proc.stdout.close()
            if broke == "hang":
                results[current] = {"task": current, "hang": True, "seconds": timeout}
                pending.remove(current)
                continue
            if code != 0 or pending:
                err.seek(0)
                text = err.read().decode(errors="replace")
                task = current if current is not None else pending[0]
                results[task] = {
                    "task": task,
                    "crash": f"exit status {code}",
                    "stderr": sanitizer_excerpt(text),
                }
                pending.remove(task)
    return {"path": path, "results": results}


def summarize(records: list[dict], profiles: list[str], total_seconds: float) -> dict:
    crashes, hangs, disagreements, error_mismatches = [], [], [], []
    errors = collections.Counter()
    per_file_seconds = []
    for rec in records:
        res = rec["results"]
        per_file_seconds.append((sum(r.get("seconds", 0.0) for r in res.values()), rec["path"]))
        for task, r in sorted(res.items()):
            if "crash" in r:
                crashes.append((rec["path"], task, r["crash"], r["stderr"]))
            if r.get("hang"):
                hangs.append((rec["path"], task))
            if "error" in r:
                # Numbers vary per file; the kind is the exception and the message's shape.
                shape = re.sub(r"\d+", "N", r["message"])
                shape = re.sub(r'"[^"]*"', '"…"', shape)[:100]
                errors[f"{r['error']}: {shape}"] += 1
        for profile in profiles:
            ex = res.get(f"{profile}:exhaustive")
            lz = res.get(f"{profile}:lazy")
            if not ex or not lz or "crash" in ex or "crash" in lz or ex.get("hang") or lz.get("hang"):
                continue
            ex_err, lz_err = "error" in ex, "error" in lz
            if not ex_err and not lz_err:
                if ex["compliant"] != lz["compliant"]:
                    disagreements.append(
                        (rec["path"], profile, f"exhaustive {ex['compliant']} lazy {lz['compliant']}")
                    )
            elif ex_err != lz_err:
                # Decided: exhaustive may raise a limit error where lazy already said False.
                if ex_err and ex["error"] == "SafetyLimitError" and lz.get("compliant") is False:
                    continue
                which = ex if ex_err else lz
                other = lz if ex_err else ex
                error_mismatches.append(
                    (
                        rec["path"],
                        profile,
                        f"{'exhaustive' if ex_err else 'lazy'} raised {which['error']}: "
                        f"{which['message'][:80]}; the other said {other.get('compliant')}",
                    )
                )
    per_file_seconds.sort(reverse=True)
    return {
        "files": len(records),
        "validations": sum(len(r["results"]) for r in records),
        "seconds": round(total_seconds, 1),
        "crashes": crashes,
        "hangs": hangs,
        "errors": errors.most_common(),
        "disagreements": disagreements,
        "error_mismatches": error_mismatches,
        "slowest": [(round(s, 2), p) for s, p in per_file_seconds[:10]],
    }


def print_summary(summary: dict) -> None:
    print(
        f"files {summary['files']}, validations {summary['validations']}, "
        f"{summary['seconds']} s wall"
    )
    print(f"crashes: {len(summary['crashes'])}")
    for path, task, how, excerpt in summary["crashes"]:
        print(f"  {path} [{task}] {how}\n    " + excerpt.replace("\n", "\n    "))
    print(f"hangs: {len(summary['hangs'])}")
    for path, task in summary["hangs"]:
        print(f"  {path} [{task}]")
    print(f"errors by kind: {sum(n for _, n in summary['errors'])}")
    for kind, n in summary["errors"]:
        print(f"  {n:6d}  {kind}")
    print(f"lazy/exhaustive disagreements (neither raised): {len(summary['disagreements'])}")
    for path, profile, what in summary["disagreements"]:
        print(f"  {path} [{profile}] {what}")
    print(f"one mode raised, the other answered: {len(summary['error_mismatches'])}")
    for path, profile, what in summary["error_mismatches"]:
        print(f"  {path} [{profile}] {what}")
    print("slowest files (seconds over all their validations):")
    for seconds, path in summary["slowest"]:
        print(f"  {seconds:8.2f}  {path}")


def main(argv: list[str]) -> int:
    if len(argv) > 1 and argv[1] == "--child":
        return child(argv[2], argv[3:])
    if len(argv) > 1 and argv[1] == "--mutate":
        parser = argparse.ArgumentParser(description="write damaged copies of PDFs")
        parser.add_argument("source")
        parser.add_argument("dest")
        parser.add_argument("--files", type=int, default=200)
        parser.add_argument("--copies", type=int, default=20)
        parser.add_argument("--seed", type=int, default=1)
        parser.add_argument("--max-size", type=int, default=1 << 20, help="skip larger sources")
        parser.add_argument(
            "--in-place", action="store_true", help="only damage that keeps every byte offset"
        )
        args = parser.parse_args(argv[2:])
        return write_mutants(
            args.source, args.dest, args.files, args.copies, args.seed, args.max_size,
            args.in_place,
        )
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--profiles", default=",".join(PROFILES))
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--json", help="write the full summary here")
    args = parser.parse_args(argv[1:])
    profiles = args.profiles.split(",")
    tasks = [f"{p}:{m}" for p in profiles for m in args.modes.split(",")]
    files = sorted(
        str(p) for p in Path(args.folder).rglob("*") if p.is_file() and p.suffix.lower() == ".pdf"
    )
    start = time.monotonic()
    records = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_file, f, tasks, args.timeout) for f in files]
        for n, future in enumerate(concurrent.futures.as_completed(futures), 1):
            record = future.result()
            records.append(record)
            # Say it at once: a long sweep may be stopped before its summary.
            for task, r in sorted(record["results"].items()):
                if "crash" in r or r.get("hang"):
                    what = r.get("crash", "hang")
                    print(f"!!! {record['path']} [{task}] {what}", file=sys.stderr, flush=True)
            if n % 50 == 0:
                print(f"... {n}/{len(files)}", file=sys.stderr, flush=True)
    summary = summarize(records, profiles, time.monotonic() - start)
    if args.json:
        Path(args.json).write_text(json.dumps({"summary": summary, "records": records}, indent=1))
    print_summary(summary)
    return 1 if summary["crashes"] or summary["hangs"] or summary["disagreements"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
