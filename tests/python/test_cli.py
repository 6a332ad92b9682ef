"""The velt command: output forms, exit status, errors, limits and terminal escaping."""

import io
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import velt
from velt import cli
from pdfbuilder import PdfBuilder, minimal_pdf


class Terminal(io.StringIO):
    def isatty(self):
        return True


def run(argv, monkeypatch, *, tty=False):
    out, err = (Terminal(), Terminal()) if tty else (io.StringIO(), io.StringIO())
    monkeypatch.setattr(sys, "stdout", out)
    monkeypatch.setattr(sys, "stderr", err)
    try:
        status = cli.main([str(a) for a in argv])
    except SystemExit as e:  # argparse usage errors and --help
        status = e.code
    return status, out.getvalue(), err.getvalue()


@pytest.fixture
def files(tmp_path):
    minimal = tmp_path / "minimal.pdf"
    minimal.write_bytes(minimal_pdf())
    broken = tmp_path / "broken.pdf"
    builder = PdfBuilder(binary_comment=None, suffix=b"\ntrailing junk\n")
    builder.add_page()
    broken.write_bytes(builder.build())
    return [minimal, broken]


# What the command adds to each JSON record; the rest is the report's own plain data.
ADDED = ("status", "seconds", "bytes", "velt_version")


def report_part(line):
    return {k: v for k, v in json.loads(line).items() if k not in ADDED}


def expected_status(paths, profile):
    compliant = [velt.is_pdf_compliant(p, profile=profile) for p in paths]
    return 0 if all(compliant) else 1


def test_text_reports(files, monkeypatch):
    status, out, err = run([files[0], "--profile", "1b"], monkeypatch)
    assert (status, err) == (expected_status(files[:1], "1b"), "")
    assert out == str(velt.validate_pdf(files[0], profile="1b"))
    status, out, err = run([*files, "--profile", "2b"], monkeypatch)
    assert status == expected_status(files, "2b")
    expected = "".join(f"File: {p}\n{velt.validate_pdf(p, profile='2b')}\n" for p in files)
    assert out == expected


def test_json_reports(files, monkeypatch):
    status, out, _ = run([*files, "--profile", "ua1", "--json"], monkeypatch)
    assert status == expected_status(files, "ua1")
    lines = out.splitlines()
    assert [report_part(line) for line in lines] == [
        velt.validate_pdf(p, profile="ua1").to_dict() for p in files]
    assert [json.loads(line)["file"] for line in lines] == [str(p) for p in files]


def test_lazy_verdicts(files, monkeypatch):
    verdicts = [velt.is_pdf_compliant(p, profile="1b") for p in files]
    status, out, _ = run([*files, "--profile", "1b", "--lazy"], monkeypatch)
    assert status == expected_status(files, "1b")
    assert out.splitlines() == [
        f"{p}: {'compliant' if v else 'not compliant'}" for p, v in zip(files, verdicts)
    ]
    status, out, _ = run([*files, "--profile", "1b", "--lazy", "--json"], monkeypatch)
    assert [report_part(line) for line in out.splitlines()] == [
        {"file": str(p), "profile": "1b", "compliant": v} for p, v in zip(files, verdicts)
    ]


def test_errors_are_reported_and_the_other_files_still_processed(files, tmp_path, monkeypatch):
    missing = tmp_path / "missing.pdf"
    empty = tmp_path / "empty.pdf"
    empty.write_bytes(b"")
    status, out, err = run([missing, files[0], empty, "--profile", "1b", "--lazy"], monkeypatch)
    assert status == 3
    missing_text = "No such file or directory"
    parse_text = "PDF parser rejected the input: no %PDF- header in the first 1024 bytes"
    assert err.splitlines()[:2] == [f"velt: {missing}: {missing_text}",
                                    f"velt: {empty}: {parse_text}"]
    assert err.splitlines()[2].startswith("Summary: 3 files in ")
    verdict = "compliant" if velt.is_pdf_compliant(files[0], profile="1b") else "not compliant"
    assert out.splitlines() == [f"{missing}: error (FileNotFoundError): {missing_text}",
                                f"{files[0]}: {verdict}",
                                f"{empty}: error (ParseError): {parse_text}"]
    # Without a profile, a document that declares none is an error too.
    status, _, err = run([files[0]], monkeypatch)
    assert status == 3
    assert "does not declare a PDF/A or PDF/UA validation profile" in err


def test_limits(files, monkeypatch):
    size = files[0].stat().st_size
    status, out, err = run([files[0], "--profile", "1b", "--limit", "max_input_size=10"],
                           monkeypatch)
    message = (f"input is {size} bytes, exceeding the 10-byte limit"
               " (raise it with max_input_size)")
    assert (status, out) == (3, f"Error (SafetyLimitError): {message}\n")
    assert err == f"velt: {files[0]}: {message}\n"
    for spec in ("all=unlimited", f"max-input-size={size}", "max_object_count=unlimited"):
        status, _, err = run([files[0], "--profile", "1b", "--limit", spec], monkeypatch)
        assert (status, err) == (expected_status(files[:1], "1b"), "")


@pytest.mark.parametrize(
    "argv, message",
    [(["--profile", "PDF/A-9"], "unknown validation profile: PDF/A-9"),
     (["--limit", "max_input_size"], "--limit expects NAME=VALUE"),
     (["--limit", "max_inputsize=1"], "--limit expects NAME=VALUE"),
     (["--limit", "max_input_size=ten"], "is not an integer"),
     (["--limit", "max_input_size=-1"], "is outside"),
     (["--limit", f"max_input_size={2**64}"], "is outside"),
     ([], "the following arguments are required: FILE")],
)
def test_usage_errors(argv, message, monkeypatch, files):
    status, out, err = run(([files[0]] if argv else []) + argv, monkeypatch)
    assert status == 2 and out == ""
    assert message in err


def test_help_explains_profiles_and_limits(monkeypatch):
    status, out, _ = run(["--help"], monkeypatch)
    assert status == 0
    for text in ["PDF/A-1b", "PDF/UA-1", "ua1", "--lazy", "exit status"]:
        assert text in out
    for name, value in [("max_input_size", "268435456"), ("max_table_span", "1024"),
                        ("max_unicode_cmap_mappings", "1000000")]:
        assert any(name in line and value in line for line in out.splitlines())


@pytest.mark.parametrize(
    "text, shown",
    [("plain \u00e9 text\n\tend", "plain \u00e9 text\n\tend"),
     ("\x1b[2J\x07\r\x08\x7f", "\\u{1b}[2J\\u{7}\\u{d}\\u{8}\\u{7f}"),
     ("\x9b31m", "\\u{9b}31m"),
     ("abc\u202edef\u2028", "abc\\u{202e}def\\u{2028}")],
)
def test_terminal_safe(text, shown):
    assert cli.terminal_safe(text) == shown


def test_control_characters_are_escaped_only_on_a_terminal(tmp_path, monkeypatch):
    hostile = tmp_path / "evil\x1b]0;owned\x07.pdf"
    hostile.write_bytes(minimal_pdf())
    missing = tmp_path / "gone\x1b[2J.pdf"
    argv = [hostile, missing, "--profile", "1b", "--lazy"]
    _, out, err = run(argv, monkeypatch, tty=True)
    assert "\x1b" not in out and "\x1b" not in err
    assert "evil\\u{1b}]0;owned\\u{7}.pdf: " in out
    assert "gone\\u{1b}[2J.pdf: No such file" in err
    _, out, _ = run(argv, monkeypatch, tty=False)
    assert f"{hostile}: " in out
    # JSON is never altered: its own escaping already makes it safe.
    _, out, _ = run(argv + ["--json"], monkeypatch, tty=True)
    assert json.loads(out.splitlines()[0])["file"] == str(hostile)


def test_python_dash_m(files):
    package_root = Path(velt.__file__).absolute().parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(package_root)] + [p for p in [os.environ.get("PYTHONPATH")] if p]))
    done = subprocess.run([sys.executable, "-m", "velt", str(files[0]), "--profile", "1b",
                           "--json"], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == expected_status(files[:1], "1b")
    assert done.stdout.endswith("\n")
    assert report_part(done.stdout) == velt.validate_pdf(files[0], profile="1b").to_dict()
