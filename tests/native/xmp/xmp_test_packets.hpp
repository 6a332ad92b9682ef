/*
 * Builds complete XMP packet text for the metadata tests by wrapping a caller-supplied body inside
 * one rdf:Description that already binds the common prefixes. It also views any text as a byte
 * span for parsers that take raw bytes. packet() returns an owning string, but bytes_of only views
 * memory, so its span is valid only while the viewed text lives.
 */
#pragma once
// Small XMP packets written inline for the metadata tests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velt::xmp_test {

// A packet whose single rdf:Description holds `body`, with the usual prefixes bound.
inline std::string packet(std::string_view body, std::string_view description_attributes = "") {
  // The prefix stops inside the opening rdf:Description tag, leaving it unclosed so that extra
  // attributes can be appended before the closing ">".
  std::string text = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                     "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                     "<rdf:Description rdf:about=\"\""
                     " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                     " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                     " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
                     " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
                     " xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\""
                     " xmlns:stRef=\"http://ns.adobe.com/xap/1.0/sType/ResourceRef#\""
                     " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
                     " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
                     " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"";
  // The attributes are inserted verbatim, so they must begin with a space to stay apart from the
  // last xmlns declaration; the empty default leaves the tag unchanged.
  text += description_attributes;
  text += ">\n";
  text += body;
  // Closes the elements in the reverse order of opening, then ends the packet.
  text += "\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return text;
}

// The span owns nothing: built from a temporary std::string, it dangles once the full expression
// ends.
inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

} // namespace velt::xmp_test
