#pragma once
// The single decoders behind decode_filters (decode.hpp). Each takes the encoded bytes and the
// bound on its output and returns what it decoded, with an error when it stopped early. None of
// them ever holds more than `bound` bytes of output.
#include "pdf/decode.hpp"
#include "pdf/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velt::pdf::filters {

[[nodiscard]] inline ReaderError output_exceeded(uint64_t bound) {
  return ReaderError{ReaderErrorCode::DecodedOutputExceeded, bound, {}};
}

// `offset` is the position in the filter's input where the damage was seen.
[[nodiscard]] inline ReaderError decode_failed(uint64_t offset, std::string detail) {
  return ReaderError{ReaderErrorCode::DecodeFailed, offset, std::move(detail)};
}

// An initial capacity for an output expected to be about `estimate` bytes: never more than the
// bound allows, never a huge block taken on the word of the input alone.
[[nodiscard]] inline std::size_t initial_capacity(uint64_t estimate, uint64_t bound) {
  constexpr uint64_t kMaxInitial = uint64_t{64} << 20;
  uint64_t n = estimate < bound ? estimate : bound;
  return static_cast<std::size_t>(n < kMaxInitial ? n : kMaxInitial);
}

[[nodiscard]] DecodeResult flate_decode(std::span<const uint8_t> in, uint64_t bound);
[[nodiscard]] DecodeResult lzw_decode(std::span<const uint8_t> in, uint64_t bound,
                                      bool early_change);
[[nodiscard]] DecodeResult ascii_hex_decode(std::span<const uint8_t> in, uint64_t bound);
[[nodiscard]] DecodeResult ascii85_decode(std::span<const uint8_t> in, uint64_t bound);
[[nodiscard]] DecodeResult run_length_decode(std::span<const uint8_t> in, uint64_t bound);

// The /Predictor family of /DecodeParms for FlateDecode and LZWDecode.
struct PredictorParams {
  int64_t predictor = 1; // 1: none, 2: TIFF, 10-15: PNG
  int64_t colors = 1;
  int64_t bits_per_component = 8;
  int64_t columns = 1;
};

// Checks the parameters against what the predictors support; the error names the bad one.
[[nodiscard]] std::optional<ReaderError> check_predictor(const PredictorParams &params);

// Undoes the predictor in place (the output is never longer than the input). On a bad row tag
// `data` keeps the rows undone before it and the error is returned.
[[nodiscard]] std::optional<ReaderError> apply_predictor(std::vector<uint8_t> &data,
                                                         const PredictorParams &params);

} // namespace velt::pdf::filters
