"""The velt command as a pipeline step, through its real entry point: exit status, outputs that
are replaced only by a complete run, records with status, timing, size, hash and version, files
that are not regular, declared and default profiles, and SIGTERM."""

import hashlib
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import velt
from pdfbuilder import PdfBuilder, pdfa_builder, pdfa_xmp

PACKAGE_ROOT = Path(velt.__file__).absolute().parent.parent
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(
    [str(PACKAGE_ROOT)] + [p for p in [os.environ.get("PYTHONPATH")] if p]))


def velt_command(*argv, stdin=b"", cwd=None, timeout=120):
    done = subprocess.run([sys.executable, "-m", "velt", *map(str, argv)], input=stdin,
                          capture_output=True, env=ENV, cwd=cwd, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def both_declared() -> bytes:
    builder = PdfBuilder(version="1.7")
    builder.add_page()
    builder.add_metadata(pdfa_xmp(2, "B", pdfua_part=1))
    return builder.build()


@pytest.fixture
def folder(tmp_path):
    """ok.pdf (compliant PDF/A-1b), bad.pdf (not compliant), broken.pdf (no PDF), both.pdf
    (declares PDF/A-2b and PDF/UA-1), plain.pdf (declares nothing), each in its own folder
    too, so that a run can pick its mix."""
    files = {"ok": pdfa_builder().build(), "broken": b"not a PDF at all",
             "both": both_declared()}
    bad = pdfa_builder()
    bad.trailer.pop("ID")
    files["bad"] = bad.build()
    plain = PdfBuilder()
    plain.add_page()
    files["plain"] = plain.build()
    for name, data in files.items():
        (tmp_path / f"{name}.pdf").write_bytes(data)
    assert velt.is_pdf_compliant(tmp_path / "ok.pdf")
    assert not velt.is_pdf_compliant(tmp_path / "bad.pdf")
    return tmp_path


@pytest.mark.parametrize("names, options, status", [
    (["ok"], [], 0),
    (["ok", "bad"], [], 1),
    (["ok", "bad", "broken"], [], 3),
    (["bad"], ["--lazy"], 1),
    (["ok"], ["--limit", "max_input_size=10"], 3),
    (["plain"], [], 3),
    (["plain"], ["--default-profile", "1b"], 1),
    (["ok"], ["--profile", "PDF/A-9"], 2),
    (["ok"], ["--default-profile", "9z"], 2),
    (["ok"], ["--profile", "1b", "--default-profile", "1b"], 2),
    (["ok"], ["--jobs", "0"], 2),
])
def test_exit_status(folder, names, options, status):
    assert velt_command(*[folder / f"{n}.pdf" for n in names], *options)[0] == status


@pytest.mark.parametrize("argv, stdin, where", [
    (["{dir}/empty"], b"", "{dir}/empty"),
    (["{dir}", "--glob", "*.nomatch"], b"", "{dir} matching *.nomatch"),
    (["-"], b"\n\n", "standard input"),
])
def test_no_input_is_a_usage_error_that_touches_no_output(tmp_path, argv, stdin, where):
    (tmp_path / "empty").mkdir()
    (tmp_path / "a.pdf").write_bytes(b"")
    keep = tmp_path / "keep.jsonl"
    keep.write_text("earlier results\n")
    status, out, err = velt_command(*[a.format(dir=tmp_path) for a in argv], "--json",
                                    "--output", keep, stdin=stdin)
    assert (status, out) == (2, "")
    assert err == f"velt: no PDF files found in {where.format(dir=tmp_path)}\n"
    assert keep.read_text() == "earlier results\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.pdf", "empty", "keep.jsonl"]


def test_outputs_are_replaced_only_by_a_complete_run(folder, tmp_path):
    keep = tmp_path / "keep.jsonl"
    keep.write_text("earlier results\n")
    keep.chmod(0o640)
    before = sorted(p.name for p in tmp_path.iterdir())
    status, out, err = velt_command(folder / "ok.pdf", "--json", "--output", keep,
                                    "--summary-json", "/nonexistent/s.json")
    assert (status, out) == (2, "")
    assert "--summary-json /nonexistent/s.json: No such file or directory" in err
    assert keep.read_text() == "earlier results\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == before  # no temporary file left
    for bad in (["--summary-json", keep], ["--output", tmp_path]):
        status, _, err = velt_command(folder / "ok.pdf", "--output", keep, *bad)
        assert status == 2 and keep.read_text() == "earlier results\n", err
    # A complete run replaces both, keeping the mode of the file it replaces.
    summary = tmp_path / "s.json"
    status, out, _ = velt_command(folder / "ok.pdf", folder / "bad.pdf", "--json", "--output",
                                  keep, "--summary-json", summary)
    assert (status, out) == (1, "")
    assert [json.loads(line)["file"] for line in keep.read_text().splitlines()] == [
        str(folder / "ok.pdf"), str(folder / "bad.pdf")]
    assert json.loads(summary.read_text())["files"] == 2
    assert keep.stat().st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(before + ["s.json"])
    # Devices are written in place.
    assert velt_command(folder / "ok.pdf", "--output", os.devnull)[:2] == (0, "")


def test_json_records_carry_status_profile_timing_size_hash_and_version(folder):
    paths = [folder / n for n in ("ok.pdf", "bad.pdf", "broken.pdf", "both.pdf")]
    status, out, err = velt_command(*paths, "--json", "--hash", "--jobs", "2")
    assert status == 3
    records = [json.loads(line) for line in out.splitlines()]
    assert [(Path(r["file"]).name, r["status"], r["profile"]) for r in records] == [
        ("ok.pdf", "compliant", "1b"), ("bad.pdf", "not_compliant", "1b"),
        ("broken.pdf", "error", None), ("both.pdf", "not_compliant", "2b"),
        ("both.pdf", "not_compliant", "ua1")]
    for r in records:
        data = Path(r["file"]).read_bytes()
        assert list(r)[:3] == ["file", "status", "profile"]
        assert list(r)[-4:] == ["seconds", "bytes", "sha256", "velt_version"]
        assert (r["bytes"], r["sha256"], r["velt_version"]) == (
            len(data), hashlib.sha256(data).hexdigest(), velt.__version__)
        assert 0 <= r["seconds"] < 60
        if r["status"] != "error":
            report = velt.validate_pdf(r["file"], profile=r["profile"])
            assert {k: v for k, v in r.items() if k in report.to_dict()} == report.to_dict()
    assert records[2]["error"] == {
        "type": "ParseError",
        "message": "PDF parser rejected the input: no %PDF- header in the first 1024 bytes"}
    assert err.startswith(f"velt: {paths[2]}: PDF parser rejected the input")
    # Lazy records, and the declared profiles on their text lines.
    _, out, _ = velt_command(paths[3], "--json", "--lazy")
    assert [{k: r[k] for k in ("status", "profile", "compliant")}
            for r in map(json.loads, out.splitlines())] == [
        {"status": "not_compliant", "profile": p, "compliant": False} for p in ("2b", "ua1")]
    _, out, _ = velt_command(paths[3], paths[2], "--lazy")
    assert out.splitlines() == [
        f"{paths[3]} (PDF/A-2b): not compliant", f"{paths[3]} (PDF/UA-1): not compliant",
        f"{paths[2]}: error (ParseError): PDF parser rejected the input: no %PDF- header in "
        "the first 1024 bytes"]


def test_errors_appear_in_the_text_output(folder, tmp_path):
    report = tmp_path / "report.txt"
    status, _, err = velt_command(folder / "ok.pdf", folder / "broken.pdf", "--output", report)
    assert status == 3
    text = report.read_text()
    assert text.endswith(f"File: {folder / 'broken.pdf'}\nError (ParseError): PDF parser "
                         "rejected the input: no %PDF- header in the first 1024 bytes\n\n")
    assert text.startswith(f"File: {folder / 'ok.pdf'}\n{velt.validate_pdf(folder / 'ok.pdf')}")
    assert "velt: " in err


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_only_regular_files_are_read(folder):
    os.mkfifo(folder / "x.pdf")  # nothing ever writes to it: reading it would wait for ever
    status, out, err = velt_command(folder, "--glob", "[ox]*.pdf", "--json", timeout=60)
    assert status == 3
    records = [json.loads(line) for line in out.splitlines()]
    assert [(Path(r["file"]).name, r["status"]) for r in records] == [
        ("ok.pdf", "compliant"), ("x.pdf", "error")]
    assert records[1]["error"] == {"type": "OSError", "message": "not a regular file"}
    assert records[1]["bytes"] is None
    status, out, _ = velt_command(folder / "x.pdf", "--lazy", timeout=60)
    assert (status, out) == (3, f"{folder / 'x.pdf'}: error (OSError): not a regular file\n")


def test_version():
    status, out, _ = velt_command("--version")
    assert (status, out) == (0, f"velt {velt.__version__}\n")
    from importlib.metadata import version
    assert velt.__version__ == version("velt")


def test_help_documents_the_exit_status():
    status, out, _ = velt_command("--help")
    assert status == 0
    lines = [line.split(None, 1) for line in out[out.index("exit status:"):].splitlines()[1:]]
    assert [words[0] for words in lines if words and words[0].isdigit()] == [
        "0", "1", "2", "3", "130"]


@pytest.mark.skipif(not hasattr(signal, "SIGTERM"), reason="needs SIGTERM")
def test_sigterm_keeps_the_output_and_writes_the_summary(folder, tmp_path):
    keep = tmp_path / "keep.jsonl"
    keep.write_text("earlier results\n")
    child = subprocess.Popen([sys.executable, "-m", "velt", "-", "--json", "--output", keep],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=ENV)
    try:
        child.stdin.write(bytes(folder / "bad.pdf") + b"\n")
        child.stdin.flush()
        # The record is flushed to the partial file as soon as it is written.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            partial = list(tmp_path.glob("keep.jsonl.*.partial"))
            if partial and partial[0].read_text().endswith("\n"):
                break
            time.sleep(0.05)
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=60)
        err = child.stderr.read().decode()
    finally:
        child.kill()
        child.stdin.close()
    assert child.returncode == 143
    assert err.startswith("Summary (interrupted): 1 file in ")
    assert err.endswith(f"velt: interrupted; the output so far is in {partial[0]}\n")
    assert keep.read_text() == "earlier results\n"
    assert json.loads(partial[0].read_text())["file"] == str(folder / "bad.pdf")
