#!/usr/bin/env python3
"""Speed of the velt command over a folder: files per second with --jobs 1 and --jobs N, the
speed-up, and the command's own overhead (ordering, JSON, progress bar) over bare validation.

    python bench/bench_batch.py [--files 500] [--pages 900] [--corpus DIR] [--jobs N]
                                [--profile 1b] [--repeat 2] [--keep DIR]

It writes --files generated PDFs of --pages pages each (about 5 ms of validation per file at
900 pages) into a temporary folder, and adds every PDF under --corpus (a real-world set from
bench/fetch_corpus.sh) when given. Then, with the files in the page cache:

  command   `velt FOLDER... --json --output /dev/null --no-progress --jobs J` as a child
            process, for J = 1 and J = N (default: the usable cores); best of --repeat runs
  serial    validate_pdf on every file in a plain loop in this process
  in-process  velt.cli.main with --jobs 1 and a progress bar on a (fake) terminal, so that
            the overhead is measured without the interpreter's start-up

Targets: a speed-up of at least 0.85 x N on N cores for files of 5 ms or more, and a command
overhead (in-process --jobs 1 against serial) below 5% on the real-world set.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

import velt  # noqa: E402
from velt import cli  # noqa: E402
from velt._batch import usable_cores  # noqa: E402
from velt._inputs import expand, name_matcher  # noqa: E402


def generate(folder: Path, files: int, pages: int) -> None:
    from pdfbuilder import pdfa_builder

    builder = pdfa_builder()
    for n in range(pages):
        builder.add_page(b"BT /F1 12 Tf 72 720 Td (page %d) Tj ET\n" % n * 20)
    data = builder.build()
    for n in range(files):
        (folder / f"generated-{n:05d}.pdf").write_bytes(data)


def files_of(folders: list[str]) -> list[str]:
    return [path for path, _ in expand(folders, name_matcher(None), lambda: io.BytesIO())]


# (wall seconds, CPU seconds of the whole process). CPU time is what the overhead is judged
# by: unlike wall time it hardly moves when other programs load the machine.
Timing = tuple[float, float]


def run_command(folders: list[str], jobs: int, profile: str) -> Timing:
    """Wall seconds and the child's CPU seconds: CPU over wall is the number of cores it kept
    busy, which shows whether the threads ran in parallel even when a loaded machine denies
    them the cores."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([sys.executable, "-m", "velt", *folders, "--profile", profile, "--json",
                    "--output", os.devnull, "--no-progress", "--jobs", str(jobs)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


class _Terminal(io.StringIO):
    def isatty(self) -> bool:
        return True


def run_in_process(folders: list[str], profile: str) -> Timing:
    start, cpu = time.perf_counter(), time.process_time()
    with contextlib.redirect_stderr(_Terminal()):
        cli.main([*folders, "--profile", profile, "--json", "--output", os.devnull,
                  "--summary", "--jobs", "1"])
    return time.perf_counter() - start, time.process_time() - cpu


def run_serial(paths: list[str], profile: str) -> Timing:
    start, cpu = time.perf_counter(), time.process_time()
    for path in paths:
        try:
            velt.validate_pdf(path, profile=profile)
        except (velt.ValidationError, OSError):
            pass
    return time.perf_counter() - start, time.process_time() - cpu


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=500)
    parser.add_argument("--pages", type=int, default=900)
    parser.add_argument("--corpus", help="a folder of real-world PDFs (bench/fetch_corpus.sh)")
    parser.add_argument("--jobs", type=int, default=usable_cores())
    parser.add_argument("--profile", default="1b")
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--keep", help="write the generated files here and keep them")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        folder = Path(args.keep) if args.keep else Path(
            stack.enter_context(tempfile.TemporaryDirectory(prefix="velt-batch-")))
        folder.mkdir(parents=True, exist_ok=True)
        generate(folder, args.files, args.pages)
        folders = [str(folder)] + ([args.corpus] if args.corpus else [])
        paths = files_of(folders)
        megabytes = sum(os.path.getsize(p) for p in paths) / 1e6
        run_serial(paths, args.profile)  # warms the page cache

        # Alternated, so that a change in the machine's load hits both alike; the best of each.
        serial_runs, in_process_runs = [], []
        for _ in range(args.repeat):
            serial_runs.append(run_serial(paths, args.profile))
            in_process_runs.append(run_in_process(folders, args.profile))
        serial = (min(t[0] for t in serial_runs), min(t[1] for t in serial_runs))
        in_process = (min(t[0] for t in in_process_runs), min(t[1] for t in in_process_runs))
        command = {jobs: min(run_command(folders, jobs, args.profile) for _ in range(args.repeat))
                   for jobs in sorted({1, args.jobs})}

    n = len(paths)
    print(f"files: {n} ({megabytes:.0f} MB), profile {args.profile}, "
          f"{usable_cores()} usable cores, load average {os.getloadavg()[0]:.1f}")
    print(f"serial validate_pdf loop: {n / serial[0]:8.1f} files/s "
          f"({serial[1] / n * 1000:.2f} ms CPU per file)")
    print(f"command in-process -j1:   {n / in_process[0]:8.1f} files/s "
          f"({in_process[1] / n * 1000:.2f} ms CPU per file; overhead over the loop: "
          f"{(in_process[1] - serial[1]) / serial[1] * 100:+.1f}% CPU, "
          f"{(in_process[0] - serial[0]) / serial[0] * 100:+.1f}% wall)")
    for jobs, (seconds, cpu) in command.items():
        print(f"command --jobs {jobs:<2}        {n / seconds:8.1f} files/s ({seconds:.2f} s, "
              f"{cpu / seconds:.2f} cores busy)")
    if args.jobs > 1:
        ratio = command[1][0] / command[args.jobs][0]
        print(f"speed-up --jobs {args.jobs} / --jobs 1: {ratio:.2f} "
              f"(target >= {0.85 * args.jobs:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
