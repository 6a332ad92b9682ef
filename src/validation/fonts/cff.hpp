#pragma once
// Compact Font Format structure: our own reader of the header, INDEX and DICT data, enough to
// decide whether an embedded program (bare CFF, /FontFile3 /Type1C or /CIDFontType0C) is usable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "validation/content/content_support.hpp"

namespace velt::font_embedding {

// One DICT or charstring number: (value, bytes read). 30 (a real) is not read here; 29 and
// 255 are read as in DICTs (int32, 16.16).
[[nodiscard]] std::optional<std::pair<double, std::size_t>> cff_number(std::span<const uint8_t> bytes);

struct CffIndex {
  std::vector<std::span<const uint8_t>> entries;
  std::size_t end = 0; // the offset just after the INDEX
};

// An INDEX at `offset`: count, offSize 1-4, count + 1 non-decreasing offsets inside the data.
[[nodiscard]] std::optional<CffIndex> cff_index(std::span<const uint8_t> bytes, std::size_t offset);

using CffDict = std::map<uint16_t, std::vector<double>>;

// Operators (12 x as 1200 + x) to their last operand list; a real (30) is read to its value.
// Absent (malformed) for a reserved byte (22-27, 31, 255), an unterminated real or an operand
// cut short.
[[nodiscard]] std::optional<CffDict> cff_dict(std::span<const uint8_t> bytes);

// The last operand of `op` as an offset: a finite whole number from 0 up to SIZE_MAX.
[[nodiscard]] std::optional<std::size_t> cff_dict_offset(const CffDict &dict, uint16_t op);

// The FD index of a glyph from the FDSelect at `offset` (formats 0 and 3).
[[nodiscard]] std::optional<uint8_t> cff_fd_select(std::span<const uint8_t> bytes,
                                                   std::size_t offset, uint16_t glyph_id);

// The advance width a Type 2 charstring states, decided by its first operator: hmoveto or
// vmoveto with 2 numbers, rmoveto with 3, endchar with 1 or 5, a stem or mask operator with an
// odd count give nominal + the first number; other counts and operators give `default_width`.
// Absent when a subroutine call comes first or no operator ends the numbers.
[[nodiscard]] std::optional<double> cff_charstring_width(std::span<const uint8_t> charstring,
                                                         double nominal, double default_width);

// The structure of a CFF program, read once and kept: the charstrings, the per-glyph facts the
// checks look up, and the Private width values of each Font DICT.
struct ParsedCffProgram {
  std::vector<std::optional<std::string>> glyph_names; // per glyph id, from the charset
  std::array<uint16_t, 256> glyph_by_byte{};             // the program's own encoding; 0 = none
  std::map<std::string, uint16_t, std::less<>> glyph_by_name;
  std::map<uint16_t, uint16_t> glyph_by_cid; // CID-keyed programs only

  bool cid_keyed = false;
  std::vector<std::span<const uint8_t>> charstrings; // into the cached bytes
  std::optional<std::size_t> fd_select_offset;
  struct WidthValues {
    double default_width = 0;
    double nominal_width = 0;
    bool readable = true; // false: the Private DICT lies outside the data or is malformed
    // Glyph space to text space: the FontMatrix's first element (a CID-keyed program's FD
    // matrix combined with its Top DICT's), 0.001 by default.
    double scale = 0.001;
  };
  // CID-keyed programs: each glyph's Font DICT index from FDSelect (absent: unreadable).
  std::vector<std::optional<uint8_t>> fd_of_glyph;
  std::vector<WidthValues> font_dicts; // one for a name-keyed program (its Top DICT)
  // The Top DICT FontMatrix's first element, 0.001 without one.
  double scale = 0.001;

  [[nodiscard]] static std::optional<ParsedCffProgram> parse(std::span<const uint8_t> bytes);
};

// The width a glyph's charstring states under its Font DICT's Private values, in thousandths of
// text space (through the Font DICT's FontMatrix).
[[nodiscard]] std::optional<double> cff_cid_glyph_width(const ParsedCffProgram &program,
                                                        uint16_t glyph_id);
// The same, parsing `bytes` first (tests and one-off callers).
[[nodiscard]] std::optional<double> cff_cid_glyph_width(std::span<const uint8_t> bytes,
                                                        uint16_t glyph_id);

// One font library per validation call, its allocations capped; faces keep it alive.
class FreeTypeLibrary;
[[nodiscard]] std::shared_ptr<FreeTypeLibrary> make_freetype_library(uint64_t memory_cap);

// A /FontFile3 program, shared through the scanner's `cff_programs`. `parsed()` is computed
// once (absent for a program our reader rejects); the face opens once on first width.
struct CachedCffProgram {
  CachedCffProgram(SharedBytes bytes, std::shared_ptr<FreeTypeLibrary> library);
  ~CachedCffProgram();
  CachedCffProgram(const CachedCffProgram &) = delete;
  CachedCffProgram &operator=(const CachedCffProgram &) = delete;

  SharedBytes bytes;

  [[nodiscard]] const std::optional<ParsedCffProgram> &parsed();

private:
  friend std::optional<double> cff_type1_glyph_width(CachedCffProgram &cff, uint16_t glyph);
  std::optional<std::optional<ParsedCffProgram>> parsed_;
  std::shared_ptr<FreeTypeLibrary> library_;
  void *face_ = nullptr; // an FT_Face, opened from `bytes`
  bool face_tried_ = false;
};

// The advance width of a glyph of a name-keyed program, through the font library: the
// charstring's own advance (signed, unscaled design units) x scale x 1000. Absent when the
// library refuses the program or the glyph.
[[nodiscard]] std::optional<double> cff_type1_glyph_width(CachedCffProgram &cff, uint16_t glyph);

// Accepted as a CFF program: header major version 1 with its header size inside the data; the
// Name, Top DICT (at least one entry), String and Global Subr INDEXes in bounds; the Top DICT
// readable; the CharStrings INDEX (operator 17) in bounds with at least one glyph; a custom
// charset or encoding offset inside the data; each Private DICT inside the data and readable to
// its end (the Top DICT's, or for a CID-keyed program those of every FDArray Font DICT, which
// must be there with an FDSelect offset inside the data).
[[nodiscard]] bool valid_cff(std::span<const uint8_t> bytes);
// An OpenType program's `CFF ` table, where it has one, is accepted by valid_cff.
[[nodiscard]] bool valid_opentype_cff(std::span<const uint8_t> bytes);

} // namespace velt::font_embedding
