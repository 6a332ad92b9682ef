"""Writes the sample PDFs of this folder with the project's own test builder.

    python examples/make_examples.py
"""

from pathlib import Path
import sys

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "python"))

from pdfbuilder import PdfBuilder, PdfString, pdfa_xmp  # noqa: E402


def minimal_pdfa_1b() -> bytes:
    builder = PdfBuilder(version="1.4")
    builder.add_page(b"", resources={})
    builder.add_metadata(pdfa_xmp(part=1, conformance="B", title="velt sample"))
    file_id = PdfString(bytes.fromhex("5f1c0a2b3d4e5f60718293a4b5c6d7e8"), hexadecimal=True)
    builder.trailer["ID"] = [file_id, file_id]
    return builder.build()


def broken() -> bytes:
    # No binary comment, no metadata, no trailer ID, and data after the end-of-file marker.
    builder = PdfBuilder(version="1.4", binary_comment=None, suffix=b"\ntrailing junk\n")
    builder.add_page(b"BT /F1 12 Tf (Hello) Tj ET")
    return builder.build()


if __name__ == "__main__":
    (HERE / "minimal-pdfa-1b.pdf").write_bytes(minimal_pdfa_1b())
    (HERE / "broken.pdf").write_bytes(broken())
