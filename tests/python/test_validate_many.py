"""velt.validate_many (order, outcomes, streaming) and the pickling and plain-data forms of the
result objects."""

import copy
import itertools
import json
import pickle

import pytest

import velt
from velt import (
    ParseError,
    PdfDocument,
    PdfObjectId,
    SafetyLimits,
    ValidationCheckCounts,
    ValidationCounts,
    ValidationFailure,
    ValidationReport,
)
from velt._velt import _restore
from pdfbuilder import PdfBuilder, minimal_pdf, pdfa_xmp


def not_compliant_pdf() -> bytes:
    # PDF/A-1 metadata validated as PDF/A-2b: the finding names the metadata stream's object.
    builder = PdfBuilder()
    builder.add_page()
    builder.add_metadata(pdfa_xmp(part=1, conformance="B"))
    return builder.build()


@pytest.fixture
def paths(tmp_path):
    good = tmp_path / "good.pdf"
    good.write_bytes(minimal_pdf())
    failing = tmp_path / "failing.pdf"
    failing.write_bytes(not_compliant_pdf())
    empty = tmp_path / "empty.pdf"
    empty.write_bytes(b"")
    return {"good": good, "failing": failing, "empty": empty, "missing": tmp_path / "missing.pdf"}


def test_outcomes_come_in_input_order(paths):
    # Enough paths to fill the pool's window several times; repeats are validated each time.
    names = list(itertools.islice(itertools.cycle(["good", "failing", "empty", "missing"]), 41))
    given = [paths[n] for n in names]
    results = list(velt.validate_many(given, profile="2b", jobs=3))
    assert [p for p, _ in results] == given
    assert all(p is q for (p, _), q in zip(results, given))
    expected = {"good": velt.validate_pdf(paths["good"], profile="2b").to_json(),
                "failing": velt.validate_pdf(paths["failing"], profile="2b").to_json()}
    for name, (_, outcome) in zip(names, results):
        if name in expected:
            assert outcome.to_json() == expected[name]
        else:
            assert type(outcome) is {"empty": ParseError, "missing": FileNotFoundError}[name]
    lazy = list(velt.validate_many(given[:4], profile="2b", lazy=True))
    assert [o if isinstance(o, bool) else type(o) for _, o in lazy] == [
        velt.is_pdf_compliant(paths["good"], profile="2b"), False, ParseError, FileNotFoundError]


def test_arguments_are_checked_before_any_work():
    never = iter(())
    with pytest.raises(ValueError, match="unknown validation profile: PDF/A-9"):
        velt.validate_many(never, profile="PDF/A-9")
    with pytest.raises(TypeError):
        velt.validate_many(never, limits={"max_input_size": 1})
    for jobs in (0, -1, 1.5, True):
        with pytest.raises(ValueError, match="jobs must be a positive integer"):
            velt.validate_many(never, jobs=jobs)


def test_paths_are_streamed_not_collected(paths):
    # An endless path source: the pool reads only a bounded window ahead of the consumer.
    taken = []

    def endless():
        for n in itertools.count():
            taken.append(n)
            yield paths["good"]

    results = velt.validate_many(endless(), profile="1b", jobs=2)
    for _ in itertools.islice(results, 5):
        pass
    results.close()
    assert len(taken) < 5 + 4 * 2 + 2


# ---- plain data and pickling ---------------------------------------------------------------

def reports():
    return [velt.validate_pdf_bytes(minimal_pdf(), profile="1b"),
            velt.validate_pdf_bytes(not_compliant_pdf(), profile="2b"),
            velt.validate_pdf_bytes(not_compliant_pdf(), profile="ua1")]


def test_to_dict_is_the_json_form(paths):
    report = velt.validate_pdf(paths["failing"], profile="2b")
    assert any(f.object_id is not None for f in report.failures)
    for r in [report, *reports()]:
        assert r.to_dict() == json.loads(r.to_json())
        assert [f.to_dict() for f in r.failures] == r.to_dict()["failures"]
        assert list(r.to_dict()) == list(json.loads(r.to_json()))


def same(a, b):
    assert type(a) is type(b) and a is not b
    assert repr(a) == repr(b)


@pytest.mark.parametrize("protocol", [0, 2, pickle.HIGHEST_PROTOCOL])
def test_results_survive_pickle(paths, protocol):
    report = velt.validate_pdf(paths["failing"], profile="2b")
    for original in [report, *reports()]:
        restored = pickle.loads(pickle.dumps(original, protocol=protocol))
        same(restored, original)
        assert restored == original and hash(restored) == hash(original)
        assert restored.to_json() == original.to_json()
        assert str(restored) == str(original)
        assert restored.source == original.source and restored.profile == original.profile
        same(restored.document, original.document)
        same(restored.rules, original.rules)
        same(restored.checks, original.checks)
        for f, g in zip(restored.failures, original.failures, strict=True):
            same(f, g)
            assert (f.rule_id, f.message, f.category) == (g.rule_id, g.message, g.category)
            assert repr(f.object_id) == repr(g.object_id)
    for part in [report.failures[0], report.document, report.rules, report.checks,
                 report.failures[0].object_id, SafetyLimits(max_input_size=7),
                 SafetyLimits.unlimited()]:
        same(pickle.loads(pickle.dumps(part, protocol=protocol)), part)
        same(copy.deepcopy(part), part)
        if not isinstance(part, SafetyLimits):
            assert pickle.loads(pickle.dumps(part, protocol=protocol)) == part
    # Equal means equal in every field: another report, or the same one of another file, differs.
    first, second, third = reports()
    assert first != second and second != third and second == reports()[1]
    assert report != velt.validate_pdf_bytes(not_compliant_pdf(), profile="2b")  # no source
    assert len({first, second, third, reports()[0]}) == 3
    error = pickle.loads(pickle.dumps(ParseError("PDF parser rejected the input: x")))
    assert type(error) is ParseError and str(error) == "PDF parser rejected the input: x"


@pytest.mark.parametrize(
    "cls, state, error",
    [(PdfObjectId, (1,), TypeError),
     (PdfObjectId, (2**32, 0), OverflowError),
     (PdfObjectId, (1, 2**16), OverflowError),
     (PdfObjectId, (-1, 0), OverflowError),
     (PdfObjectId, ("1", 0), TypeError),
     (ValidationCounts, [1, 2, 3], TypeError),
     (ValidationCheckCounts, (2**64,), OverflowError),
     (PdfDocument, ("1.4", 1, 1, 1), TypeError),
     (ValidationFailure, ("R", "m", None, "style", None), ValueError),
     (ValidationFailure, ("R", "m", (1,), "metadata", None), TypeError),
     (ValidationFailure, ("R", "m", None, "metadata", -1), OverflowError),
     (ValidationReport, (None, "9z", True, (0, 0, 0), (0,), ("1.4", False, 1, 1), ()), ValueError),
     (ValidationReport, (None, "1b", True, (0, 0, 0), (0,), ("1.4", False, 1, 1), [0]), TypeError),
     (SafetyLimits, (1,) * 11, TypeError),
     (int, (), TypeError)],
)
def test_damaged_states_are_refused(cls, state, error):
    with pytest.raises(error):
        _restore(cls, state)
