"""The enumerations of the velt package.

The extension module builds and reads these by value: a ValidationProfile member's value is the
profile's code ("1b" ... "ua1"), a FailureCategory member's value is "metadata" or
"conformance". Both are str enums, so a member compares equal to its code.
ValidationProfile("PDF/A-2b") accepts every name the validation calls accept.
"""

from __future__ import annotations

from enum import StrEnum

__all__ = ["FailureCategory", "ValidationProfile"]


class ValidationProfile(StrEnum):
    """The profile a document is validated against."""

    PDF_A_1B = "1b"
    PDF_A_1A = "1a"
    PDF_A_2B = "2b"
    PDF_A_2A = "2a"
    PDF_A_2U = "2u"
    PDF_A_3B = "3b"
    PDF_A_3A = "3a"
    PDF_A_3U = "3u"
    PDF_UA_1 = "ua1"

    @classmethod
    def _missing_(cls, value: object) -> ValidationProfile | None:
        # Any other spelling ("PDF/A-2b", "pdfa2b", "UA-1", ...) through the parser that the
        # validation calls use, so that the two never disagree about a name.
        if not isinstance(value, str):
            return None
        from velt._velt import _profile_code

        try:
            return cls(_profile_code(value))
        except ValueError:
            return None

    @property
    def display_name(self) -> str:
        """The profile's usual name, e.g. "PDF/A-2b" or "PDF/UA-1"."""
        if self.value.startswith("ua"):
            return "PDF/UA-" + self.value[2:]
        return "PDF/A-" + self.value


class FailureCategory(StrEnum):
    """The category of a failed rule."""

    METADATA = "metadata"
    CONFORMANCE = "conformance"
