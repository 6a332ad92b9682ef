"""The velt command over folders, stdin lists and several jobs: order, exit status, JSON Lines
records, the summary, --output, the progress bar and Ctrl-C."""

import io
import json
import os
import re
import signal
import subprocess
import sys
from collections import Counter
from pathlib import Path

import pytest

import velt
from pdfbuilder import PdfBuilder, pdfa_builder
from velt import _inputs
from test_cli import report_part, run


def failing_pdf() -> bytes:
    builder = PdfBuilder(binary_comment=None, suffix=b"\ntrailing junk\n")
    builder.add_page()
    return builder.build()


@pytest.fixture
def tree(tmp_path):
    """A folder with a nested folder, an upper-case extension, a file that is no PDF, an empty
    file, a broken symbolic link, a link back to the folder itself, and files to ignore."""
    root = tmp_path / "tree"
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "a.pdf").write_bytes(pdfa_builder().build())
    (root / "B.PDF").write_bytes(failing_pdf())
    (root / "notes.txt").write_bytes(failing_pdf())
    (root / "empty.pdf").write_bytes(b"")
    (root / "sub" / "c.pdf").write_bytes(b"this is not a PDF")
    (root / "sub" / "deeper" / "d.pdf").write_bytes(failing_pdf())
    os.symlink("nowhere.pdf", root / "dangling.pdf")
    os.symlink(root, root / "loop", target_is_directory=True)
    return root


# In walking order: sorted names, folders entered where they sort; links to folders skipped.
WALKED = ["B.PDF", "a.pdf", "dangling.pdf", "empty.pdf", "sub/c.pdf", "sub/deeper/d.pdf"]
ERRORS = {"dangling.pdf": "FileNotFoundError", "empty.pdf": "ParseError", "sub/c.pdf": "ParseError"}


def expected_records(root, names, profile="1b"):
    records = []
    for name in names:
        path = root / name
        if name in ERRORS:
            with pytest.raises(Exception) as caught:
                velt.validate_pdf(path, profile=profile)
            assert type(caught.value).__name__ == ERRORS[name]
            records.append({"file": str(path), "profile": profile,
                            "error": {"type": ERRORS[name], "message": str(caught.value)}})
        else:
            records.append(velt.validate_pdf(path, profile=profile).to_dict())
    return records


def summary_of(records):
    reports = [r for r in records if "error" not in r]
    rules = Counter(rule for r in reports for rule in {f["rule"] for f in r["failures"]})
    return {
        "files": len(records),
        "compliant": sum(r["compliant"] for r in reports),
        "not_compliant": sum(not r["compliant"] for r in reports),
        "errors": len(records) - len(reports),
        "errors_by_type": dict(sorted(Counter(r["error"]["type"] for r in records
                                              if "error" in r).items())),
        "top_failed_rules": [{"rule": rule, "files": n} for rule, n in
                             sorted(rules.items(), key=lambda i: (-i[1], i[0]))[:10]],
        "interrupted": False,
    }


def test_folder_as_json_lines_with_summary(tree, tmp_path, monkeypatch):
    summary_file = tmp_path / "summary.json"
    status, out, err = run([tree, "--profile", "1b", "--json", "--jobs", "2",
                            "--summary-json", summary_file], monkeypatch)
    records = [report_part(line) for line in out.splitlines()]
    expected = expected_records(tree, WALKED)
    assert records == expected
    assert status == 3
    summary = json.loads(summary_file.read_text())
    timing = {k: summary.pop(k) for k in ("seconds", "files_per_second")}
    assert summary == summary_of(expected)
    assert summary["top_failed_rules"] and all(v >= 0 for v in timing.values())
    # The text summary on stderr, after the error messages.
    lines = err.splitlines()
    assert lines[:3] == [f"velt: {tree / name}: {r['error']['message']}"
                         for name, r in zip(WALKED, expected) if "error" in r]
    assert lines[3].startswith("Summary: 6 files in ")
    assert lines[4:8] == [f"  compliant:      {summary['compliant']}",
                          f"  not compliant:  {summary['not_compliant']}",
                          "  errors:         3 (FileNotFoundError: 1, ParseError: 2)",
                          "  rules failing in the most files:"]
    top = summary["top_failed_rules"][0]
    unit = "files" if top["files"] > 1 else "file"
    assert lines[8].split() == [top["rule"], str(top["files"]), unit]


def test_exit_status_glob_and_text_output(tree, monkeypatch):
    status, out, err = run([tree, "--profile", "1b", "--glob", "a.*", "--jobs", "3"], monkeypatch)
    compliant = velt.is_pdf_compliant(tree / "a.pdf", profile="1b")
    assert status == (0 if compliant else 1)
    assert out == f"File: {tree / 'a.pdf'}\n{velt.validate_pdf(tree / 'a.pdf', profile='1b')}\n"
    assert err == ""  # one file: no summary unless asked
    status, _, err = run([tree, "--profile", "1b", "--glob", "*.PDF", "--summary"], monkeypatch)
    assert status == 1
    assert err.startswith("Summary: 1 file in ")


def test_paths_on_stdin_and_output_file(tree, tmp_path, monkeypatch):
    # A path given twice is validated twice; a folder on the list is walked.
    listed = [tree / "B.PDF", tree / "sub", tree / "B.PDF"]
    stdin = io.TextIOWrapper(io.BytesIO(b"".join(bytes(p) + b"\n" for p in listed) + b"\n"))
    monkeypatch.setattr(sys, "stdin", stdin)
    output = tmp_path / "out.jsonl"
    status, out, err = run(["-", "--profile", "1b", "--lazy", "--json", "--output", output],
                           monkeypatch)
    assert (status, out) == (3, "")
    records = [json.loads(line) for line in output.read_text().splitlines()]
    names = ["B.PDF", "sub/c.pdf", "sub/deeper/d.pdf", "B.PDF"]
    assert [r["file"] for r in records] == [str(tree / n) for n in names]
    assert records[1]["error"]["type"] == "ParseError"
    assert [r.get("compliant") for r in records] == [False, None, False, False]
    assert "Summary: 4 files in " in err
    # --quiet: nothing but the exit status (and error messages) unless a summary is asked for.
    status, out, err = run([tree / "sub" / "deeper", tree / "a.pdf", "--profile", "1b",
                            "--quiet"], monkeypatch)
    assert (status, out, err) == (1, "", "")


@pytest.mark.parametrize("argv, shown", [([], True), (["--no-progress"], False),
                                         (["--quiet"], False)])
def test_progress_bar_only_on_a_terminal(tree, monkeypatch, argv, shown):
    # The bar redraws itself with carriage returns; nothing else the command writes has one
    # (on a terminal, control characters in names and messages are escaped).
    argv = [tree / "sub", "--profile", "1b", "--lazy", *argv]
    _, _, err = run(argv, monkeypatch)
    assert "\r" not in err
    _, _, err = run(argv, monkeypatch, tty=True)
    assert ("\r" in err) == shown
    assert "velt: " in err  # the error message of c.pdf, shown with or without a bar


def test_progress_of_a_list_on_stdin_counts_without_a_total(tree, monkeypatch):
    listed = b"".join(bytes(tree / n) + b"\n" for n in ("B.PDF", "sub/c.pdf"))
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(listed)))
    _, _, err = run(["-", "--profile", "1b"], monkeypatch, tty=True)
    draws = err.split("\r")
    assert any(d.startswith("2 files [") and "1 not compliant, 1 error, " in d and "/s" in d
               for d in draws)
    # A speed such as "310.1 files/s" is no count of "1 files".
    assert not any("/?" in d or re.search(r"(?<![\d.])1 (errors|files)\b", d) for d in draws)


PACKAGE_ROOT = Path(velt.__file__).absolute().parent.parent


@pytest.mark.skipif(not hasattr(signal, "SIGINT"), reason="needs SIGINT")
def test_ctrl_c_prints_the_summary_and_exits_130(tree):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(PACKAGE_ROOT)] + [p for p in [os.environ.get("PYTHONPATH")] if p]))
    child = subprocess.Popen([sys.executable, "-m", "velt", "-", "--profile", "1b", "--json"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env,
                             # A background job of a non-interactive shell (a CI runner) starts
                             # with SIGINT ignored, and the child would inherit that.
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        child.stdin.write(bytes(tree / "B.PDF") + b"\n")
        child.stdin.flush()
        # The first record arrives while the command waits for more paths on the open pipe.
        first = json.loads(child.stdout.readline())
        child.send_signal(signal.SIGINT)
        # The pipe stays open until the command has exited: the thread still waiting for paths
        # must not keep it alive or break its shutdown.
        child.wait(timeout=60)
        out, err = child.stdout.read(), child.stderr.read()
    finally:
        child.kill()
        child.stdin.close()
    assert first["file"] == str(tree / "B.PDF")
    assert child.returncode == 130
    assert out == b""
    assert err.decode().startswith("Summary (interrupted): 1 file in ")


class Trickle:
    """A pipe that delivers a few bytes per read."""

    def __init__(self, data: bytes):
        self.data = data

    def read(self, size: int) -> bytes:
        chunk, self.data = self.data[:3], self.data[3:]
        return chunk


def test_stdin_lines_split_across_reads():
    data = b"a.pdf\r\n\nsub dir/b.pdf\n\xff.pdf\n\nlast.pdf"
    assert list(_inputs.stdin_paths(Trickle(data))) == [
        "a.pdf", "sub dir/b.pdf", os.fsdecode(b"\xff.pdf"), "last.pdf"]


def test_a_folder_that_cannot_be_listed_reads_like_a_file_that_cannot_be_read(tmp_path):
    missing = tmp_path / "gone"
    try:
        os.scandir(missing)
    except OSError as error:
        shown = _inputs.os_error(error)
    with pytest.raises(OSError) as raised:
        velt.validate_pdf(missing, profile="2b")
    assert (type(shown), str(shown), shown.errno) == (
        type(raised.value), str(raised.value), raised.value.errno)
    assert str(shown) == "No such file or directory"
