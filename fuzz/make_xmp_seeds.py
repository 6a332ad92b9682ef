#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_xmp into fuzz/seeds/xmp/ (run from anywhere).

Small packets that reach each stage of the parser: the packet header and its encodings, the
control-character repair, the RDF forms (attribute properties, parseType="Resource", rdf:value,
nested arrays, language alternatives), the identification schemas, the usual struct forms of
xmpMM:History and an extension schema with a structured value type.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "seeds" / "xmp"

NAMESPACES = (
    ' xmlns:dc="http://purl.org/dc/elements/1.1/"'
    ' xmlns:xmp="http://ns.adobe.com/xap/1.0/"'
    ' xmlns:pdf="http://ns.adobe.com/pdf/1.3/"'
    ' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"'
    ' xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"'
    ' xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#"'
    ' xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"'
    ' xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"'
    ' xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"'
    ' xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"'
    ' xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#"'
    ' xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#"'
    ' xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#"'
    ' xmlns:ex="http://example.com/ns/ex/"'
    ' xmlns:exDim="http://example.com/ns/exDim/"')


def packet(body, attributes="", header='begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"'):
    return (f'<?xpacket {header}?>\n'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
            '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
            f'<rdf:Description rdf:about=""{NAMESPACES}{attributes}>\n{body}\n'
            '</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>')


PDFA = ('<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>'
        '<pdfuaid:part>1</pdfuaid:part>')

DUBLIN_CORE = (
    '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Title</rdf:li>'
    '<rdf:li xml:lang="de">Titel</rdf:li></rdf:Alt></dc:title>'
    '<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>'
    '<dc:description><rdf:Alt><rdf:li xml:lang="en">no default</rdf:li></rdf:Alt></dc:description>'
    '<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>'
    '<xmp:CreateDate>2024-01-02T03:04:05+01:00</xmp:CreateDate>'
    '<xmp:ModifyDate>2024-01</xmp:ModifyDate>'
    '<pdf:Producer>seed</pdf:Producer><pdf:Keywords>a, b</pdf:Keywords>')

HISTORY = (
    '<xmpMM:History><rdf:Seq>'
    '<rdf:li rdf:parseType="Resource"><stEvt:action>created</stEvt:action>'
    '<stEvt:when>2024-01-02</stEvt:when></rdf:li>'
    '<rdf:li><rdf:Description stEvt:action="saved" stEvt:softwareAgent="x"/></rdf:li>'
    '<rdf:li stEvt:action="converted" stEvt:parameters="to PDF"/>'
    '</rdf:Seq></xmpMM:History>'
    '<xmpMM:DerivedFrom stRef:documentID="uuid:1" stRef:instanceID="uuid:2"/>'
    '<xmp:Rating rdf:parseType="Resource"><rdf:value>3</rdf:value></xmp:Rating>')

EXTENSION = '''<pdfaExtension:schemas><rdf:Bag>
 <rdf:li rdf:parseType="Resource">
  <pdfaSchema:schema>Example</pdfaSchema:schema>
  <pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>
  <pdfaSchema:prefix>ex</pdfaSchema:prefix>
  <pdfaSchema:property><rdf:Seq>
   <rdf:li rdf:parseType="Resource"><pdfaProperty:name>Size</pdfaProperty:name>
    <pdfaProperty:valueType>Bag Dimension</pdfaProperty:valueType>
    <pdfaProperty:category>external</pdfaProperty:category>
    <pdfaProperty:description>d</pdfaProperty:description></rdf:li>
  </rdf:Seq></pdfaSchema:property>
  <pdfaSchema:valueType><rdf:Seq>
   <rdf:li rdf:parseType="Resource"><pdfaType:type>Dimension</pdfaType:type>
    <pdfaType:namespaceURI>http://example.com/ns/exDim/</pdfaType:namespaceURI>
    <pdfaType:prefix>exDim</pdfaType:prefix><pdfaType:description>d</pdfaType:description>
    <pdfaType:field><rdf:Seq><rdf:li rdf:parseType="Resource">
     <pdfaField:name>w</pdfaField:name><pdfaField:valueType>Real</pdfaField:valueType>
     <pdfaField:description>d</pdfaField:description></rdf:li></rdf:Seq></pdfaType:field>
   </rdf:li>
  </rdf:Seq></pdfaSchema:valueType>
 </rdf:li>
</rdf:Bag></pdfaExtension:schemas>
<ex:Size><rdf:Bag><rdf:li rdf:parseType="Resource"><exDim:w>2.5</exDim:w></rdf:li>
</rdf:Bag></ex:Size>'''

SEEDS = {
    "minimal.xmp": packet("").encode(),
    "identification.xmp": packet(PDFA).encode(),
    "attributes.xmp": packet("", ' pdfaid:part="1" pdfaid:conformance="b" xmp:Label="l"').encode(),
    "dublin_core.xmp": packet(PDFA + DUBLIN_CORE).encode(),
    "history.xmp": packet(HISTORY).encode(),
    "extension.xmp": packet(EXTENSION).encode(),
    "header_bytes.xmp": packet(PDFA, header='begin="" bytes="4096" encoding="UTF-8"').encode(),
    "utf16le.xmp": packet(PDFA).encode("utf-16-le"),
    "utf16be_bom.xmp": packet(PDFA).encode("utf-16"),
    "control_chars.xmp": packet("<pdf:Producer>a\x01b\x0bc</pdf:Producer>" + PDFA).encode(),
    "cdata.xmp": packet("<pdf:Producer><![CDATA[x<y]]></pdf:Producer>").encode(),
    "no_packet.xmp": ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
                      'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                      '<rdf:Description/></rdf:RDF></x:xmpmeta>').encode(),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
