// The filter chain of a stream: reads /Filter and /DecodeParms and pulls the data through one
// decoder per filter (src/pdf/filters), each bounded while it runs.
#include "pdf/decode.hpp"

#include "pdf/filters/filter.hpp"
#include "pdf/try.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace velt::pdf {
namespace {

enum class FilterKind : uint8_t {
  Flate,
  Lzw,
  AsciiHex,
  Ascii85,
  RunLength,
  Crypt,
  Image, // handed back undecoded: DCT, JPX, CCITTFax, JBIG2
};

struct FilterName {
  std::string_view name;
  FilterKind kind;
};

constexpr std::array<FilterName, 10> kFilters{{
    {"FlateDecode", FilterKind::Flate},
    {"LZWDecode", FilterKind::Lzw},
    {"ASCIIHexDecode", FilterKind::AsciiHex},
    {"ASCII85Decode", FilterKind::Ascii85},
    {"RunLengthDecode", FilterKind::RunLength},
    {"Crypt", FilterKind::Crypt},
    {"DCTDecode", FilterKind::Image},
    {"JPXDecode", FilterKind::Image},
    {"CCITTFaxDecode", FilterKind::Image},
    {"JBIG2Decode", FilterKind::Image},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAbbreviations{{
    {"AHx", "ASCIIHexDecode"},
    {"A85", "ASCII85Decode"},
    {"LZW", "LZWDecode"},
    {"Fl", "FlateDecode"},
    {"RL", "RunLengthDecode"},
    {"CCF", "CCITTFaxDecode"},
    {"DCT", "DCTDecode"},
}};

struct FilterStep {
  std::string name;
  FilterKind kind = FilterKind::Flate;
  const PdfDictionary *params = nullptr;
};

ReaderError chain_error(std::string detail) {
  return ReaderError{ReaderErrorCode::DecodeFailed, 0, std::move(detail)};
}

// Follows a reference (one level; the loader never stores a reference to a reference as the
// value of an object, and a chain would not be followed by viewers either).
const PdfObject *deref(const PdfObject *object, const DecodeOptions &options) {
  if (object == nullptr)
    return nullptr;
  if (const PdfObjectId *id = object->as_reference()) {
    if (options.resolver == nullptr || !*options.resolver)
      return nullptr;
    return (*options.resolver)(*id);
  }
  return object;
}

bool unresolvable(const PdfObject *object, const DecodeOptions &options) {
  return object != nullptr && object->as_reference() != nullptr &&
         (options.resolver == nullptr || !*options.resolver);
}

std::optional<FilterKind> kind_of(std::string_view name) {
  for (const FilterName &f : kFilters)
    if (f.name == name)
      return f.kind;
  return std::nullopt;
}

Result<FilterStep> make_step(const PdfObject *entry, const DecodeOptions &options) {
  const PdfObject *value = deref(entry, options);
  auto name = value != nullptr ? value->name_bytes() : std::nullopt;
  if (!name)
    return std::unexpected(chain_error("/Filter entry is not a name"));
  std::string_view full = *name;
  if (options.allow_abbreviations)
    if (auto expanded = expand_filter_abbreviation(full))
      full = *expanded;
  auto kind = kind_of(full);
  if (!kind)
    return std::unexpected(ReaderError{ReaderErrorCode::UnsupportedFilter, 0, std::string(*name)});
  return FilterStep{std::string(full), *kind, nullptr};
}

const PdfDictionary *params_of(const PdfObject *entry, const DecodeOptions &options) {
  const PdfObject *value = deref(entry, options);
  return value != nullptr ? value->as_dictionary() : nullptr;
}

Result<std::vector<FilterStep>> read_chain(const PdfObject *filter_entry,
                                           const PdfObject *parms_entry,
                                           const DecodeOptions &options) {
  std::vector<FilterStep> steps;
  // Without a resolver a reference cannot be told from a missing object; guessing "none" would
  // hand back wrongly decoded bytes as a success.
  if (unresolvable(filter_entry, options))
    return std::unexpected(chain_error("/Filter is a reference and no resolver was given"));
  if (unresolvable(parms_entry, options))
    return std::unexpected(chain_error("/DecodeParms is a reference and no resolver was given"));
  // A reference to a missing object is null: no filter.
  const PdfObject *filter = deref(filter_entry, options);
  if (filter == nullptr || filter->is_null())
    return steps;
  const PdfObject *parms = deref(parms_entry, options);

  if (const PdfArray *names = filter->as_array()) {
    steps.reserve(names->size());
    for (const PdfObject &entry : *names) {
      VELT_TRY(FilterStep step, make_step(&entry, options));
      steps.push_back(std::move(step));
    }
    if (parms != nullptr) {
      if (const PdfArray *list = parms->as_array()) {
        // A null or missing entry means default parameters for that filter.
        for (std::size_t i = 0; i < steps.size() && i < list->size(); ++i)
          steps[i].params = params_of(&(*list)[i], options);
      } else if (const PdfDictionary *single = parms->as_dictionary(); single && !steps.empty()) {
        // Some producers write one parameter dictionary for a filter array; it belongs to the
        // first filter (the one that was applied last when encoding).
        steps.front().params = single;
      }
    }
    return steps;
  }

  VELT_TRY(FilterStep step, make_step(filter, options));
  if (parms != nullptr) {
    if (const PdfDictionary *single = parms->as_dictionary())
      step.params = single;
    else if (const PdfArray *list = parms->as_array(); list && !list->empty())
      step.params = params_of(&list->front(), options); // a one-element array for one filter
  }
  steps.push_back(std::move(step));
  return steps;
}

// An integer parameter; `fallback` when absent or null.
Result<int64_t> int_param(const PdfDictionary *params, std::string_view key, int64_t fallback,
                          const DecodeOptions &options) {
  if (params == nullptr)
    return fallback;
  const PdfObject *value = deref(params->get(key), options);
  if (value == nullptr || value->is_null())
    return fallback;
  if (const PdfInteger *i = value->as_integer())
    return i->value;
  if (const bool *b = value->as_bool()) // /EarlyChange written as a boolean by some producers
    return *b ? 1 : 0;
  return std::unexpected(chain_error("/DecodeParms /" + std::string(key) + " is not an integer"));
}

Result<filters::PredictorParams> predictor_params(const PdfDictionary *params,
                                                  const DecodeOptions &options) {
  filters::PredictorParams p;
  VELT_TRY(p.predictor, int_param(params, "Predictor", 1, options));
  if (p.predictor == 1)
    return p;
  VELT_TRY(p.colors, int_param(params, "Colors", 1, options));
  VELT_TRY(p.bits_per_component, int_param(params, "BitsPerComponent", 8, options));
  VELT_TRY(p.columns, int_param(params, "Columns", 1, options));
  if (auto error = filters::check_predictor(p))
    return std::unexpected(std::move(*error));
  return p;
}

DecodeResult run_step(const FilterStep &step, std::span<const uint8_t> in, uint64_t bound,
                      const DecodeOptions &options) {
  DecodeResult failed;
  switch (step.kind) {
  case FilterKind::Flate:
  case FilterKind::Lzw: {
    auto predictor = predictor_params(step.params, options);
    if (!predictor) {
      failed.error = std::move(predictor.error());
      return failed;
    }
    // PNG rows carry a tag byte each that the predictor removes: let the filter's own output
    // be longer by those bytes, and bound the result after the predictor.
    uint64_t raw_bound = bound;
    if (predictor->predictor >= 10) {
      const uint64_t row_bytes = std::max<uint64_t>(
          1, (uint64_t(predictor->colors) * uint64_t(predictor->bits_per_component) *
                  uint64_t(predictor->columns) +
              7) /
                 8);
      const uint64_t tags = bound / row_bytes + 1;
      raw_bound = bound > std::numeric_limits<uint64_t>::max() - tags ? bound : bound + tags;
    }
    DecodeResult r;
    if (step.kind == FilterKind::Flate) {
      r = filters::flate_decode(in, raw_bound);
    } else {
      auto early = int_param(step.params, "EarlyChange", 1, options);
      if (!early) {
        failed.error = std::move(early.error());
        return failed;
      }
      r = filters::lzw_decode(in, raw_bound, *early != 0);
    }
    if (r.error && r.error->is_decode_bound()) {
      r.error->value = bound;
      return r;
    }
    // Partial output of damaged data still goes through the predictor, so that what a caller
    // gets is decoded data either way.
    if (auto error = filters::apply_predictor(r.data, *predictor); error && !r.error)
      r.error = std::move(error);
    if (r.data.size() > bound) {
      r.data.resize(static_cast<std::size_t>(bound));
      r.error = filters::output_exceeded(bound);
    }
    return r;
  }
  case FilterKind::AsciiHex:
    return filters::ascii_hex_decode(in, bound);
  case FilterKind::Ascii85:
    return filters::ascii85_decode(in, bound);
  case FilterKind::RunLength:
    return filters::run_length_decode(in, bound);
  case FilterKind::Crypt: {
    // Decryption is the loader's work; here only the identity crypt filter can pass.
    const PdfObject *name = step.params ? deref(step.params->get("Name"), options) : nullptr;
    auto n = name != nullptr ? name->name_bytes() : std::nullopt;
    if (name != nullptr && n != "Identity") {
      failed.error = ReaderError{ReaderErrorCode::UnsupportedFilter, 0,
                                 "Crypt /" + std::string(n.value_or("?"))};
      return failed;
    }
    if (in.size() > bound) {
      failed.error = filters::output_exceeded(bound);
      return failed;
    }
    return DecodeResult{std::vector<uint8_t>(in.begin(), in.end()), std::nullopt};
  }
  case FilterKind::Image:
    break; // handled by the chain
  }
  return failed;
}

uint64_t intermediate_bound(uint64_t bound) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (bound > (kMax - 4096) / 4)
    return kMax;
  return bound * 4 + 4096;
}

} // namespace

std::optional<std::string_view> expand_filter_abbreviation(std::string_view name) {
  for (const auto &[abbreviation, full] : kAbbreviations)
    if (abbreviation == name)
      return full;
  return std::nullopt;
}

DecodeResult decode_filters(std::span<const uint8_t> data, const PdfObject *filter,
                            const PdfObject *decode_parms, uint64_t max_output,
                            const DecodeOptions &options) {
  DecodeResult result;
  auto chain = read_chain(filter, decode_parms, options);
  if (!chain) {
    result.error = std::move(chain.error());
    result.chain_unreadable = true;
    return result;
  }

  std::vector<uint8_t> current;
  std::span<const uint8_t> input = data;
  bool owned = false;
  const std::size_t n = chain->size();
  for (std::size_t i = 0; i < n; ++i) {
    const FilterStep &step = (*chain)[i];
    if (step.kind == FilterKind::Image)
      break; // image data is handed back as it stands
    const bool last = i + 1 == n || (*chain)[i + 1].kind == FilterKind::Image;
    const uint64_t bound = last ? max_output : intermediate_bound(max_output);
    DecodeResult r = run_step(step, input, bound, options);
    if (r.error && r.error->is_decode_bound() && options.prefix_only) {
      r.error.reset(); // the data holds the bytes up to the bound: the prefix asked for
    } else if (r.error) {
      if (r.error->is_decode_bound()) {
        r.error->value = max_output;
        if (r.data.size() > max_output)
          r.data.resize(static_cast<std::size_t>(max_output));
        return r;
      }
      // Damaged data: the rest of the chain still runs over what decoded before the damage, so
      // the partial bytes are in their final form; the first error is the one reported.
      if (!result.error)
        result.error = std::move(r.error);
    }
    current = std::move(r.data);
    input = current;
    owned = true;
  }

  if (input.size() > max_output) { // undecoded data, or no filter at all
    if (!options.prefix_only) {
      result.error = filters::output_exceeded(max_output);
      return result;
    }
    if (owned)
      current.resize(static_cast<std::size_t>(max_output));
    else
      input = input.first(static_cast<std::size_t>(max_output));
  }
  result.data = owned ? std::move(current) : std::vector<uint8_t>(input.begin(), input.end());
  return result;
}

DecodeResult decode_inline_image_data(std::span<const uint8_t> data, const PdfDictionary &image,
                                      uint64_t max_output) {
  const PdfObject *filter = image.get("F");
  if (filter == nullptr)
    filter = image.get("Filter");
  const PdfObject *parms = image.get("DP");
  if (parms == nullptr)
    parms = image.get("DecodeParms");
  DecodeOptions options;
  options.allow_abbreviations = true;
  return decode_filters(data, filter, parms, max_output, options);
}

DecodeResult decode_stream_partial(const PdfStream &stream, uint64_t max_output,
                                   const DecodeOptions &options) {
  const PdfDictionary &dict = stream.dictionary;
  return decode_filters(stream.data, dict.get("Filter"), dict.get("DecodeParms"), max_output,
                        options);
}

Result<std::vector<uint8_t>> decode_stream(const PdfStream &stream, uint64_t max_output,
                                           const ObjectResolver &resolver) {
  DecodeOptions options;
  options.resolver = &resolver;
  DecodeResult r = decode_stream_partial(stream, max_output, options);
  if (r.error)
    return std::unexpected(std::move(*r.error));
  return std::move(r.data);
}

Result<std::vector<uint8_t>> decode_stream(const PdfStream &stream, uint64_t max_output) {
  DecodeResult r = decode_stream_partial(stream, max_output);
  if (r.error)
    return std::unexpected(std::move(*r.error));
  return std::move(r.data);
}

} // namespace velt::pdf
