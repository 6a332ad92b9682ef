#!/usr/bin/env python3
"""The interactive inspections' time and peak memory on generated documents:

    .venv/bin/python bench/bench_interactive.py [--scale 1.0]

1. a flat outline of 100,000 items, each with a forbidden action;
2. 100,000 widgets on one page, each looked up in the /ParentTree through /StructParent;
3. an XFA array that lists one stream 100,000 times (decoded and parsed once).

Each figure runs in a child process so that its peak resident memory is its own (it includes
building the PDF in Python); the time is the validation's alone. Never run as a test.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

from pdfbuilder import PdfString, pdfa_builder, pdfa_xmp  # noqa: E402


def flat_outline(n):
    builder = pdfa_builder()
    items = [builder.add({"Title": PdfString(b"x"), "A": {"S": "/Launch"}}) for _ in range(n)]
    for a, b in zip(items, items[1:]):
        builder.objects[a.number]["Next"] = b
    builder.catalog["Outlines"] = {"First": items[0], "Last": items[-1]}
    return builder.build(), "1b"


def tagged_widgets(n):
    builder = pdfa_builder(1, "A")
    builder.add_metadata(pdfa_xmp(None, None, pdfua_part=1, title="T"))
    page_ref = builder.objects[builder.pages_ref.number]["Kids"][0]
    form = builder.add({"Type": "/StructElem", "S": "/Form"})
    root = builder.add({"Type": "/StructTreeRoot", "K": [form]})
    builder.objects[form.number]["P"] = root
    builder.catalog["StructTreeRoot"] = root
    builder.catalog["MarkInfo"] = {"Marked": True}
    builder.catalog["Lang"] = PdfString(b"en")
    widgets, nums = [], []
    for i in range(n):
        widgets.append(builder.add({"Type": "/Annot", "Subtype": "/Widget", "F": 4,
                                    "Rect": [0, 0, 1, 1], "StructParent": i,
                                    "TU": PdfString(b"f"), "T": PdfString(b"f")}))
        nums += [i, form]
    builder.objects[root.number]["ParentTree"] = {"Nums": nums}
    builder.objects[page_ref.number]["Annots"] = widgets
    builder.catalog["AcroForm"] = {"Fields": widgets}
    return builder.build(), "ua1"


def xfa_array(n):
    builder = pdfa_builder()
    stream = builder.add_stream(b"<xdp><config>" + b"<a/>" * 1000 + b"</config></xdp>")
    builder.catalog["AcroForm"] = {"Fields": [], "XFA": [PdfString(b"p"), stream] * n}
    return builder.build(), "ua1"


def run(args):
    import velt
    make, n = args
    data, profile = make(n)
    start = time.perf_counter()
    report = velt.validate_pdf_bytes(data, profile=profile)
    elapsed = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    return elapsed, peak, len(data), len(report.failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    scale = parser.parse_args().scale
    figures = [("flat outline", flat_outline), ("widgets with /StructParent", tagged_widgets),
               ("XFA array of one stream", xfa_array)]
    ctx = multiprocessing.get_context("spawn")
    for name, make in figures:
        n = max(1, int(100_000 * scale))
        with ctx.Pool(1) as pool:
            elapsed, peak, size, failures = pool.apply(run, ((make, n),))
        print(f"{name:28} n={n:>7}  {elapsed * 1000:8.1f} ms  peak {peak:7.1f} MiB  "
              f"(file {size / 2**20:.1f} MiB, {failures} failures)")


if __name__ == "__main__":
    main()
