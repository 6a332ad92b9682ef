"""velt: PDF/A and PDF/UA conformance validation.

    import velt
    report = velt.validate_pdf("document.pdf", profile="2b")
    print(report)                   # the text report
    print(report.to_json())         # one line of JSON
    velt.is_pdf_compliant("document.pdf", profile=velt.ValidationProfile.PDF_A_2B)
    for path, outcome in velt.validate_many(paths, profile="2b", jobs=4):
        ...                         # a ValidationReport, or the exception for that file
    velt.validate_declared("document.pdf")  # one report per profile the document declares

All validation happens in the native module velt._velt, which releases the GIL while it works,
so validate_many runs on threads. Reports pickle, for multiprocessing and distributed engines;
velt.dask (with the optional extra velt[dask]) validates a Dask bag of paths on a cluster.
Inputs are untrusted: SafetyLimits bounds the work that one input can cause.
"""

__version__ = "0.1.0"

from velt._batch import validate_many
from velt._enums import FailureCategory, ValidationProfile
from velt._velt import (
    ParseError,
    PdfDocument,
    PdfObjectId,
    ProfileError,
    SafetyLimitError,
    SafetyLimits,
    ValidationCheckCounts,
    ValidationCounts,
    ValidationError,
    ValidationFailure,
    ValidationReport,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_declared,
    validate_pdf,
    validate_pdf_bytes,
)

__all__ = [
    "FailureCategory",
    "ParseError",
    "PdfDocument",
    "PdfObjectId",
    "ProfileError",
    "SafetyLimitError",
    "SafetyLimits",
    "ValidationCheckCounts",
    "ValidationCounts",
    "ValidationError",
    "ValidationFailure",
    "ValidationProfile",
    "ValidationReport",
    "is_pdf_compliant",
    "is_pdf_compliant_bytes",
    "__version__",
    "validate_declared",
    "validate_pdf",
    "validate_many",
    "validate_pdf_bytes",
]
