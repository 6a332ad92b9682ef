"""PDF/A and PDF/UA conformance validation (native module)."""

import os
from typing import Any, ClassVar, final

from velt._enums import FailureCategory, ValidationProfile

# The path and profile types of the calls; velt._batch and velt.dask use them too.
_Profile = ValidationProfile | str | None
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def validate_pdf(
    path: _Path,
    *,
    profile: _Profile = None,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
    max_failures_per_rule: int = 1,
) -> ValidationReport: ...
def is_pdf_compliant(
    path: _Path,
    *,
    profile: _Profile = None,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
) -> bool: ...
def validate_pdf_bytes(
    data: bytes,
    *,
    profile: _Profile = None,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
    max_failures_per_rule: int = 1,
) -> ValidationReport: ...
def is_pdf_compliant_bytes(
    data: bytes,
    *,
    profile: _Profile = None,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
) -> bool: ...
def validate_declared(
    path_or_bytes: _Path | bytes,
    *,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
    max_failures_per_rule: int = 1,
) -> list[ValidationReport]: ...

# Private, for the command: validate_declared stopping at the first failure.
def _check_declared(
    path_or_bytes: _Path | bytes,
    *,
    limits: SafetyLimits | None = None,
    default_profile: _Profile = None,
    max_failures_per_rule: int = 1,
) -> list[tuple[ValidationProfile, bool]]: ...
# Private, for ValidationProfile's own parsing of names.
def _profile_code(text: str, /) -> str: ...
def _restore(cls: type, state: tuple[Any, ...], /) -> Any: ...
# Private, for debugging and tests (not re-exported by velt): the content summary as JSON.
def _content_summary(data: bytes, *, limits: SafetyLimits | None = None) -> str: ...

class ValidationError(Exception): ...
class ParseError(ValidationError): ...
class SafetyLimitError(ValidationError):
    # The SafetyLimits field whose bound the input crossed, e.g. "max_form_invocations".
    limit: str

class ProfileError(ValidationError): ...

@final
class PdfObjectId:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def object_number(self) -> int: ...
    @property
    def generation(self) -> int: ...

@final
class ValidationCounts:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def total(self) -> int: ...
    @property
    def passed(self) -> int: ...
    @property
    def failed(self) -> int: ...

@final
class ValidationCheckCounts:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def failed(self) -> int: ...

@final
class PdfDocument:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def version(self) -> str: ...
    @property
    def encrypted(self) -> bool: ...
    @property
    def page_count(self) -> int: ...
    @property
    def object_count(self) -> int: ...

@final
class ValidationFailure:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def rule_id(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def object_id(self) -> PdfObjectId | None: ...
    @property
    def page(self) -> int | None: ...
    @property
    def category(self) -> FailureCategory: ...
    def to_dict(self) -> dict[str, Any]: ...

@final
class ValidationReport:
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def profile(self) -> ValidationProfile: ...
    @property
    def is_compliant(self) -> bool: ...
    @property
    def rules(self) -> ValidationCounts: ...
    @property
    def checks(self) -> ValidationCheckCounts: ...
    @property
    def source(self) -> str | None: ...
    @property
    def document(self) -> PdfDocument: ...
    @property
    def failures(self) -> list[ValidationFailure]: ...
    def to_json(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

@final
class SafetyLimits:
    DEFAULT_MAX_INPUT_SIZE: ClassVar[int]
    DEFAULT_MAX_DECODED_STREAM_SIZE: ClassVar[int]
    DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE: ClassVar[int]
    DEFAULT_MAX_FORM_INVOCATIONS: ClassVar[int]
    DEFAULT_MAX_OBJECT_COUNT: ClassVar[int]
    DEFAULT_MAX_REFERENCE_DEPTH: ClassVar[int]
    DEFAULT_MAX_XREF_REVISIONS: ClassVar[int]
    DEFAULT_MAX_TABLE_SPAN: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_ROWS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_COLUMNS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_CELLS: ClassVar[int]
    DEFAULT_MAX_UNICODE_CMAP_MAPPINGS: ClassVar[int]

    max_input_size: int
    max_decoded_stream_size: int
    max_total_decoded_content_size: int
    max_form_invocations: int
    max_object_count: int
    max_reference_depth: int
    max_xref_revisions: int
    max_table_span: int
    max_table_grid_rows: int
    max_table_grid_columns: int
    max_table_grid_cells: int
    max_unicode_cmap_mappings: int

    def __init__(
        self,
        *,
        max_input_size: int | None = None,
        max_decoded_stream_size: int | None = None,
        max_total_decoded_content_size: int | None = None,
        max_form_invocations: int | None = None,
        max_object_count: int | None = None,
        max_reference_depth: int | None = None,
        max_xref_revisions: int | None = None,
        max_table_span: int | None = None,
        max_table_grid_rows: int | None = None,
        max_table_grid_columns: int | None = None,
        max_table_grid_cells: int | None = None,
        max_unicode_cmap_mappings: int | None = None,
    ) -> None: ...
    @staticmethod
    def unlimited() -> SafetyLimits: ...
