"""The wheel of `make wheel`, installed into a fresh virtual environment that has nothing else:
no compiler or build tool on the path and no dependency but tqdm. It must validate the sample
PDFs through the command line and the API exactly as the development build does, with the
libraries it carries rather than the machine's.
"""

import io
import json
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest
from elftools.elf.elffile import ELFFile  # installed with auditwheel

import velt

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = sorted((ROOT / "examples").glob("*.pdf"))
# The C and C++ runtimes, which every manylinux system provides; the module may need no other
# library that the wheel does not carry.
RUNTIMES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
# Shared libraries the repair copies into the wheel; zlib and expat are linked statically.
CARRIED = ("libcrypto", "libfreetype")
# zlib's and expat's entry points: private to the module, so that nothing the interpreter loaded
# (CPython links the system's zlib and expat) can stand in for them.
PRIVATE = ("inflate", "deflate", "XML_")


@pytest.fixture(scope="module")
def wheel() -> Path:
    wheels = sorted((ROOT / "dist").glob("velt-*.whl"))
    assert len(wheels) == 1, f"expected the one wheel of `make wheel` in dist/, found {wheels}"
    return wheels[0]


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory):
    """Runs a command inside a fresh virtual environment with the wheel installed; PATH holds
    the environment's bin folder alone, so nothing can fall back on a build tool."""
    home = tmp_path_factory.mktemp("wheel")
    root = home / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(root)], check=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "LD_LIBRARY_PATH", "LD_PRELOAD")}
    env["PATH"] = str(root / "bin")

    def run(*args: str, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run([str(root / "bin" / args[0]), *args[1:]], cwd=home, env=env,
                              capture_output=True, text=True, check=check)

    run("python", "-m", "pip", "install", "-q", "--no-deps", str(wheel), "tqdm")
    run.root = root
    return run


def test_wheel_carries_every_library_beyond_the_runtimes(wheel):
    assert "manylinux" in wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        (module,) = [n for n in names if n.startswith("velt/_velt") and n.endswith(".so")]
        elf = ELFFile(io.BytesIO(archive.read(module)))
    carried = [Path(n).name for n in names if n.startswith("velt.libs/")]
    assert [lib for lib in CARRIED if not any(n.startswith(lib + "-") for n in carried)] == []

    needed = [tag.needed for tag in elf.get_section_by_name(".dynamic").iter_tags()
              if tag.entry.d_tag == "DT_NEEDED"]
    assert [n for n in needed if n not in RUNTIMES and n not in carried] == []
    exposed = [s.name for s in elf.get_section_by_name(".dynsym").iter_symbols()
               if s.name.startswith(PRIVATE)]
    assert exposed == []


def test_installed_module_maps_the_libraries_of_the_wheel(venv):
    probe = ("import velt, velt._velt\n"
             "print(velt.__file__)\n"
             "print('\\n'.join(sorted({l.split()[-1] for l in open('/proc/self/maps')"
             " if '.so' in l})))")
    package, *mapped = venv("python", "-c", probe).stdout.splitlines()
    assert Path(package).resolve().is_relative_to(venv.root.resolve())
    libs = Path(package).parent.parent / "velt.libs"
    missing = [lib for lib in CARRIED
               if not any(Path(m).parent == libs and Path(m).name.startswith(lib + "-")
                          for m in mapped)]
    assert missing == []


@pytest.mark.parametrize("sample", SAMPLES, ids=lambda p: p.name)
def test_installed_wheel_validates_the_samples_like_the_development_build(venv, sample):
    expected = velt.validate_pdf(sample, profile="1b")
    report = json.loads(expected.to_json())

    api = venv("python", "-c", "import sys, velt; "
               "print(velt.validate_pdf(sys.argv[1], profile='1b').to_json())", str(sample))
    assert json.loads(api.stdout) == report

    cli = venv("velt", str(sample), "--profile", "1b", "--json", "--no-progress", check=False)
    assert (cli.returncode, cli.stderr) == (0 if expected.is_compliant else 1, "")
    record = json.loads(cli.stdout)
    # The command's record is the report plus what it knows of the run.
    run = {key: record.pop(key) for key in ("status", "seconds", "bytes", "velt_version")}
    assert record == report
    assert run["status"] == ("compliant" if expected.is_compliant else "not_compliant")
    assert (run["bytes"], run["velt_version"]) == (sample.stat().st_size, velt.__version__)
