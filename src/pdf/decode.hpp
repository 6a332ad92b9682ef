#pragma once
// Stream decoding: the /Filter chain of a stream, with its output bounded while it runs.
//
// How a caller sees each outcome:
//   - success: `decode_stream` (document.hpp) returns the bytes.
//   - the bound: a filter stops as soon as its output would pass `max_output` bytes; the error is
//     `DecodedOutputExceeded` with `value` = `max_output` ("decoded output exceeded N bytes").
//     Output exactly at the bound is a success.
//   - damaged data (truncated or corrupt Flate, LZW, ASCII85, ...): `decode_stream` returns
//     `DecodeFailed`; `decode_stream_partial` returns the same error together with the bytes
//     that decoded before the damage, which is what a content reader wants to go on with.
//   - a filter we do not know: `UnsupportedFilter` with the filter name in `detail`.
//   - image filters (DCTDecode, JPXDecode, CCITTFaxDecode, JBIG2Decode): the data as it stands
//     before that filter is handed back undecoded and the chain stops there; it too never passes
//     the bound.
//
// Tolerated, because viewers show such streams: Flate data without the zlib header, with a wrong
// or missing Adler-32 checksum, or with bytes after its end; a missing end-of-data marker in
// ASCIIHexDecode, ASCII85Decode, RunLengthDecode and LZWDecode; a short last predictor row.
//
// Every stage of a chain is bounded, not only the last one, so a bomb in the first of two filters
// stops early too. Earlier stages may produce up to 4 * max_output + 4096 bytes (text encodings
// such as ASCIIHexDecode legitimately take more room than the data they carry); the error still
// names the caller's bound.
#include "pdf/document.hpp"
#include "pdf/error.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velt::pdf {

// Looks up an indirect object; nullptr when it is not there.
using ObjectResolver = std::function<const PdfObject *(PdfObjectId)>;

struct DecodeResult {
  std::vector<uint8_t> data; // all decoded bytes, or those decoded before `error`
  std::optional<ReaderError> error;
  // The /Filter chain could not be read (a filter we do not know, an entry that is no name):
  // no filter ran and `data` is empty. Damaged data leaves this false.
  bool chain_unreadable = false;
  [[nodiscard]] bool ok() const { return !error.has_value(); }
};

struct DecodeOptions {
  // Follows references in /Filter, /DecodeParms and the parameter values; without it a
  // reference there is an error.
  const ObjectResolver *resolver = nullptr;
  // Inline images may abbreviate filter names (AHx, A85, LZW, Fl, RL, CCF, DCT); streams may not.
  bool allow_abbreviations = false;
  // Only the first `max_output` bytes are wanted: the output is cut there and reaching the
  // bound is no error, with filters or without. Each stage stops at its bound, so a prefix of a
  // bomb costs what the prefix costs.
  bool prefix_only = false;
};

// The full filter name of an inline-image abbreviation ("Fl" -> "FlateDecode"), or nullopt when
// `name` is no abbreviation.
[[nodiscard]] std::optional<std::string_view> expand_filter_abbreviation(std::string_view name);

// Decodes `data` through the filters named by `filter` (a name or an array of names, or nullptr
// for none) with the parameters of `decode_parms` (a dictionary, or an array of dictionaries and
// nulls matching the filters, or nullptr).
[[nodiscard]] DecodeResult decode_filters(std::span<const uint8_t> data, const PdfObject *filter,
                                          const PdfObject *decode_parms, uint64_t max_output,
                                          const DecodeOptions &options = {});

// Inline image data (ISO 32000-1, 8.9.7) under the image dictionary's /F or /Filter and /DP or
// /DecodeParms, abbreviated filter names allowed. Image filters stop the chain as for streams.
[[nodiscard]] DecodeResult decode_inline_image_data(std::span<const uint8_t> data,
                                                    const PdfDictionary &image,
                                                    uint64_t max_output);

// The stream's /Filter and /DecodeParms applied to its data; keeps the partial output on error.
[[nodiscard]] DecodeResult decode_stream_partial(const PdfStream &stream, uint64_t max_output,
                                                 const DecodeOptions &options = {});

// As decode_stream, following references through `resolver`.
[[nodiscard]] Result<std::vector<uint8_t>>
decode_stream(const PdfStream &stream, uint64_t max_output, const ObjectResolver &resolver);

} // namespace velt::pdf
