"""A small writer of PDF files for tests, with correct offsets unless a test breaks them.

    b = PdfBuilder()
    page = b.add_page()                      # a catalog and a page tree come for free
    b.catalog["Lang"] = PdfString(b"en")
    data = b.build()

Values are written from Python: int, float, bool, None, bytes (a literal string), str (a name
when it starts with "/", else written verbatim), list (array), dict (dictionary, keys without
the slash), Ref (an indirect reference), PdfString (a string with explicit form), Raw (bytes
written as they are).
"""

from __future__ import annotations

import zlib
from dataclasses import dataclass, field


@dataclass(frozen=True)
class Ref:
    number: int
    generation: int = 0


@dataclass(frozen=True)
class PdfString:
    data: bytes
    hexadecimal: bool = False


@dataclass(frozen=True)
class Raw:
    data: bytes


def name(text: str) -> str:
    return "/" + text


def _escape_literal(data: bytes) -> bytes:
    out = bytearray(b"(")
    for byte in data:
        if byte in b"()\\":
            out += b"\\" + bytes([byte])
        elif byte == 0x0D:
            out += b"\\r"
        else:
            out.append(byte)
    out += b")"
    return bytes(out)


def serialize(value) -> bytes:
    if value is None:
        return b"null"
    if value is True:
        return b"true"
    if value is False:
        return b"false"
    if isinstance(value, int):
        return str(value).encode()
    if isinstance(value, float):
        text = f"{value:.6f}".rstrip("0")
        return (text + "0" if text.endswith(".") else text).encode()
    if isinstance(value, Ref):
        return f"{value.number} {value.generation} R".encode()
    if isinstance(value, Raw):
        return value.data
    if isinstance(value, PdfString):
        if value.hexadecimal:
            return b"<" + value.data.hex().upper().encode() + b">"
        return _escape_literal(value.data)
    if isinstance(value, bytes):
        return _escape_literal(value)
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, (list, tuple)):
        return b"[" + b" ".join(serialize(v) for v in value) + b"]"
    if isinstance(value, dict):
        parts = [b"<<"]
        for key, item in value.items():
            parts.append(b"/" + key.encode("latin-1") + b" " + serialize(item))
        parts.append(b">>")
        return b" ".join(parts)
    raise TypeError(f"cannot write {value!r} as a PDF value")


@dataclass
class Stream:
    dictionary: dict
    data: bytes
    # Written /Length; None means the true length.
    length: int | Ref | None = None
    # The bytes after the `stream` keyword, and between the data and `endstream`.
    keyword_eol: bytes = b"\n"
    data_eol: bytes = b"\n"


@dataclass
class PdfBuilder:
    version: str = "1.4"
    # The bytes before "%PDF-": a junk prefix shifts every offset.
    prefix: bytes = b""
    # The comment line after the header (binary marker).
    binary_comment: bytes | None = b"%\xe2\xe3\xcf\xd3"
    objects: dict[int, object] = field(default_factory=dict)
    trailer: dict = field(default_factory=dict)
    # Appended after %%EOF.
    suffix: bytes = b"\n"
    with_xref: bool = True
    # The bytes after the `xref` keyword, and between the two numbers of the subsection header.
    xref_eol: bytes = b"\n"
    subsection_separator: bytes = b" "
    # Objects written in the body but marked free in the cross-reference table, and objects
    # written but left out of it (dead objects).
    free: set[int] = field(default_factory=set)
    unlisted: set[int] = field(default_factory=set)

    def __post_init__(self):
        self.pages_ref = self.add({"Type": "/Pages", "Kids": [], "Count": 0})
        self.catalog = {"Type": "/Catalog", "Pages": self.pages_ref}
        self.catalog_ref = self.add(self.catalog)
        self.trailer["Root"] = self.catalog_ref

    # Objects -----------------------------------------------------------------
    def add(self, value) -> Ref:
        number = max(self.objects, default=0) + 1
        self.objects[number] = value
        return Ref(number)

    def set(self, ref: Ref, value) -> None:
        self.objects[ref.number] = value

    def add_stream(self, data: bytes, dictionary: dict | None = None, *, compress=False,
                   length: int | Ref | None = None, keyword_eol: bytes = b"\n",
                   data_eol: bytes = b"\n") -> Ref:
        dictionary = dict(dictionary or {})
        if compress:
            data = zlib.compress(data)
            dictionary.setdefault("Filter", "/FlateDecode")
        return self.add(Stream(dictionary, data, length, keyword_eol, data_eol))

    def add_page(self, content: bytes | None = b"", resources: dict | None = None,
                 **entries) -> Ref:
        page = {"Type": "/Page", "Parent": self.pages_ref, "MediaBox": [0, 0, 612, 792]}
        if resources is not None:
            page["Resources"] = resources
        if content is not None:
            page["Contents"] = self.add_stream(content)
        page.update(entries)
        ref = self.add(page)
        pages = self.objects[self.pages_ref.number]
        pages["Kids"].append(ref)
        pages["Count"] = len(pages["Kids"])
        return ref

    def add_metadata(self, xmp: bytes, **entries) -> Ref:
        ref = self.add_stream(xmp, {"Type": "/Metadata", "Subtype": "/XML", **entries})
        self.catalog["Metadata"] = ref
        return ref

    # Writing -----------------------------------------------------------------
    def _object_bytes(self, number: int, value) -> bytes:
        head = f"{number} 0 obj\n".encode()
        if isinstance(value, Stream):
            dictionary = dict(value.dictionary)
            dictionary["Length"] = len(value.data) if value.length is None else value.length
            return (head + serialize(dictionary) + b"\nstream" + value.keyword_eol + value.data
                    + value.data_eol + b"endstream\nendobj\n")
        return head + serialize(value) + b"\nendobj\n"

    def build(self) -> bytes:
        out = bytearray(self.prefix)
        out += f"%PDF-{self.version}\n".encode()
        if self.binary_comment is not None:
            out += self.binary_comment + b"\n"
        offsets: dict[int, int] = {}
        for number in sorted(self.objects):
            offsets[number] = len(out) - len(self.prefix)
            out += self._object_bytes(number, self.objects[number])
        size = max(self.objects, default=0) + 1
        trailer = {"Size": size, **self.trailer}
        if self.with_xref:
            xref_at = len(out) - len(self.prefix)
            out += b"xref" + self.xref_eol
            listed = [n for n in range(size) if n not in self.unlisted]
            for first, count in _runs(listed):
                out += str(first).encode() + self.subsection_separator + f"{count}\n".encode()
                for number in range(first, first + count):
                    if number in offsets and number not in self.free:
                        out += f"{offsets[number]:010d} 00000 n \n".encode()
                    else:
                        out += b"0000000000 65535 f \n"
            out += b"trailer\n" + serialize(trailer) + b"\n"
            out += f"startxref\n{xref_at}\n".encode()
        else:
            out += b"trailer\n" + serialize(trailer) + b"\n"
        out += b"%%EOF" + self.suffix
        return bytes(out)

    def build_with_object_stream(self, compressed: list) -> tuple[bytes, list[int]]:
        """The document with `compressed` values as objects inside one object stream, and a
        cross-reference stream instead of a table. Returns the bytes and the numbers of the
        compressed objects."""
        out = bytearray(f"%PDF-{self.version}\n".encode())
        if self.binary_comment is not None:
            out += self.binary_comment + b"\n"
        offsets: dict[int, int] = {}
        for number in sorted(self.objects):
            offsets[number] = len(out)
            out += self._object_bytes(number, self.objects[number])
        stream_number = max(self.objects, default=0) + 1
        numbers = [stream_number + 1 + i for i in range(len(compressed))]
        bodies, positions, at = [], [], 0
        for value in compressed:
            body = serialize(value) + b"\n"
            positions.append(at)
            bodies.append(body)
            at += len(body)
        index = b" ".join(b"%d %d" % pair for pair in zip(numbers, positions)) + b"\n"
        offsets[stream_number] = len(out)
        out += self._object_bytes(stream_number, Stream(
            {"Type": "/ObjStm", "N": len(compressed), "First": len(index)},
            index + b"".join(bodies)))
        xref_number = (numbers[-1] if numbers else stream_number) + 1
        offsets[xref_number] = len(out)
        rows = bytearray()
        for number in range(xref_number + 1):
            if number in offsets:
                rows += bytes([1]) + offsets[number].to_bytes(4, "big") + bytes(2)
            elif number in numbers:
                rows += bytes([2]) + stream_number.to_bytes(4, "big")
                rows += numbers.index(number).to_bytes(2, "big")
            else:
                rows += bytes([0, 0, 0, 0, 0, 0xFF, 0xFF])
        dictionary = {"Type": "/XRef", "Size": xref_number + 1, "W": [1, 4, 2], **self.trailer}
        out += self._object_bytes(xref_number, Stream(dictionary, bytes(rows)))
        out += f"startxref\n{offsets[xref_number]}\n%%EOF".encode() + self.suffix
        return bytes(out), numbers


def _runs(numbers: list[int]) -> list[tuple[int, int]]:
    """Consecutive runs of sorted numbers as (first, count): the cross-reference subsections."""
    runs: list[tuple[int, int]] = []
    for number in numbers:
        if runs and runs[-1][0] + runs[-1][1] == number:
            runs[-1] = (runs[-1][0], runs[-1][1] + 1)
        else:
            runs.append((number, 1))
    return runs


def incremental_update(data: bytes, objects: dict[int, object], trailer: dict) -> bytes:
    """`data` with one more revision appended: the given objects, a cross-reference table for
    them with /Prev pointing at the previous section, and `trailer` (Size is added)."""
    previous = int(data[data.rindex(b"startxref"):].split()[1])
    out = bytearray(data)
    offsets = {}
    writer = PdfBuilder.__new__(PdfBuilder)  # only for _object_bytes
    for number in sorted(objects):
        offsets[number] = len(out)
        out += writer._object_bytes(number, objects[number])
    xref_at = len(out)
    out += b"xref\n"
    for first, count in _runs(sorted(offsets)):
        out += f"{first} {count}\n".encode()
        for number in range(first, first + count):
            out += f"{offsets[number]:010d} 00000 n \n".encode()
    size = max([*objects, int(trailer.get("Size", 0)) - 1]) + 1
    out += b"trailer\n" + serialize({**trailer, "Size": size, "Prev": previous}) + b"\n"
    out += f"startxref\n{xref_at}\n%%EOF\n".encode()
    return bytes(out)


def minimal_pdf(version: str = "1.4") -> bytes:
    """A one-page document with no metadata at all."""
    builder = PdfBuilder(version=version)
    builder.add_page()
    return builder.build()


def pdfa_xmp(part: int | None = 1, conformance: str | None = "B", *, title: str | None = None,
             extra_description: str = "", pdfua_part: int | None = None) -> bytes:
    """An XMP packet with the PDF/A (and optionally PDF/UA) identification schema."""
    properties = []
    if part is not None:
        properties.append(f"<pdfaid:part>{part}</pdfaid:part>")
    if conformance is not None:
        properties.append(f"<pdfaid:conformance>{conformance}</pdfaid:conformance>")
    if pdfua_part is not None:
        properties.append(f"<pdfuaid:part>{pdfua_part}</pdfuaid:part>")
    if title is not None:
        properties.append(
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
            f"{title}</rdf:li></rdf:Alt></dc:title>")
    body = "\n      ".join(properties)
    packet = f"""<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <rdf:Description rdf:about=""
        xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"
        xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"
        xmlns:dc="http://purl.org/dc/elements/1.1/">
      {body}
    </rdf:Description>{extra_description}
  </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>"""
    return packet.encode("utf-8")


def pdfa_builder(part: int = 1, conformance: str = "B", version: str = "1.4") -> PdfBuilder:
    """A one-page document that passes the file-structure rules: binary comment, XMP metadata
    stream with the PDF/A identification, and a trailer ID."""
    builder = PdfBuilder(version=version)
    builder.add_page()
    builder.add_metadata(pdfa_xmp(part, conformance))
    file_id = PdfString(bytes(range(16)), hexadecimal=True)
    builder.trailer["ID"] = [file_id, file_id]
    return builder


def icc_profile(device_class: str = "mntr", color_space: str = "RGB ",
                version: tuple[int, int] = (2, 1)) -> bytes:
    """A 128-byte ICC profile header (ICC.1, 7.2) with no tag table: the checks read only the
    header. `device_class` and `color_space` are four-character signatures, written as Latin-1."""
    header = bytearray(128)
    header[0:4] = (128).to_bytes(4, "big")
    header[8] = version[0]
    header[9] = version[1] << 4
    header[12:16] = device_class.encode("latin-1")
    header[16:20] = color_space.encode("latin-1")
    header[36:40] = b"acsp"
    return bytes(header)
