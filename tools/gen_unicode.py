#!/usr/bin/env python3
"""Generate src/validation/core/unicode_tables.cpp from Python's unicodedata.

The validator classifies characters (debug quoting, digits, white space) and changes
their case without any runtime dependency. This script writes those facts as compact
constant tables: sorted range tables searched by binary search, never one entry per
code point. Run it with the Python whose Unicode version the tables should carry:

    python3 tools/gen_unicode.py > src/validation/core/unicode_tables.cpp
    python3 tools/gen_unicode.py --check src/validation/core/unicode_tables.cpp

(--check exits with status 1 when the committed file differs from what it would write.)
The output depends only on unicodedata.unidata_version, which the file records.
"""

import sys
import unicodedata

MAX = 0x110000

# The order of velt::unicode::GeneralCategory.
CATEGORIES = [
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs",
    "Co", "Cn",
]

# unicodedata has no Grapheme_Extend. Grapheme_Extend = Mn + Me + Other_Grapheme_Extend,
# and Other_Grapheme_Extend is this list from PropList.txt of the Unicode version below.
OTHER_GRAPHEME_EXTEND_VERSION = "14.0.0"
OTHER_GRAPHEME_EXTEND = [
    (0x09BE, 0x09BE), (0x09D7, 0x09D7), (0x0B3E, 0x0B3E), (0x0B57, 0x0B57),
    (0x0BBE, 0x0BBE), (0x0BD7, 0x0BD7), (0x0CC2, 0x0CC2), (0x0CD5, 0x0CD6),
    (0x0D3E, 0x0D3E), (0x0D57, 0x0D57), (0x0DCF, 0x0DCF), (0x0DDF, 0x0DDF),
    (0x1B35, 0x1B35), (0x200C, 0x200C), (0x302E, 0x302F), (0xFF9E, 0xFF9F),
    (0x1133E, 0x1133E), (0x11357, 0x11357), (0x114B0, 0x114B0), (0x114BD, 0x114BD),
    (0x115AF, 0x115AF), (0x11930, 0x11930), (0x1D165, 0x1D165), (0x1D16E, 0x1D172),
    (0xE0020, 0xE007F),
]

# The White_Space property (PropList.txt). It has not changed since Unicode 6.3; the
# generator only checks it against str.isspace(), which adds the information
# separators U+001C..U+001F. unicode.cpp carries the list itself.
WHITE_SPACE = [
    (0x0009, 0x000D), (0x0020, 0x0020), (0x0085, 0x0085), (0x00A0, 0x00A0),
    (0x1680, 0x1680), (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F),
    (0x205F, 0x205F), (0x3000, 0x3000),
]


def in_ranges(c, ranges):
    return any(a <= c <= b for a, b in ranges)


def bounds(predicate):
    """Boundaries [b0, b1) [b2, b3) ... of the code points where predicate holds."""
    out = []
    inside = False
    for c in range(MAX):
        p = predicate(c)
        if p != inside:
            out.append(c)
            inside = p
    if inside:
        out.append(MAX)
    return out


def category_runs(cats):
    runs = []
    for c in range(MAX):
        if c == 0 or cats[c] != cats[c - 1]:
            runs.append((c << 5) | CATEGORIES.index(cats[c]))
    return runs


def case_tables(mapping):
    """Single-character mappings as runs (first, count, stride, delta); longer ones apart."""
    single = []
    special = []
    for c in range(MAX):
        ch = chr(c)
        m = mapping(ch)
        if m == ch:
            continue
        if len(m) == 1:
            single.append((c, ord(m) - c))
        else:
            assert len(m) <= 3, hex(c)
            special.append([c] + [ord(x) for x in m] + [0] * (3 - len(m)))
    runs = []
    i = 0
    while i < len(single):
        first, delta = single[i]
        count = 1
        stride = 1
        if i + 1 < len(single):
            nxt, nd = single[i + 1]
            if nd == delta and nxt - first in (1, 2):
                stride = nxt - first
        while (i + count < len(single) and count < 0xFFFF
               and single[i + count][0] == first + count * stride
               and single[i + count][1] == delta):
            count += 1
        runs.append((first, count, stride, delta))
        i += count
    return runs, special


def probe_sigma_context():
    """Case_Ignorable and Cased, as str.lower() uses them for the final sigma.

    unicodedata does not expose either property, but str.lower() applies them: a capital
    sigma lowers to the final form when a cased character precedes it (skipping case-
    ignorable ones) and no cased character follows it (likewise). Probing str.lower()
    therefore gives exactly the sets that reproduce it.
    """
    ignorable = []
    cased = []
    for c in range(MAX):
        if 0xD800 <= c <= 0xDFFF:
            ignorable.append(False)
            cased.append(False)
            continue
        ch = chr(c)
        # Skipped when ignorable, then "A" is cased: final form. Otherwise the final
        # form appears only when ch is cased.
        either = ("A" + ch + "\u03a3").lower()[-1] == "\u03c2"
        # A digit before ch is neither cased nor ignorable.
        cased_not_ignorable = ("1" + ch + "\u03a3").lower()[-1] == "\u03c2"
        ignorable.append(either and not cased_not_ignorable)
        cased.append(cased_not_ignorable)
    return ignorable, cased


def check_white_space():
    for c in range(MAX):
        expected = chr(c).isspace() and not 0x1C <= c <= 0x1F
        assert expected == in_ranges(c, WHITE_SPACE), hex(c)


def check_digits(cats):
    run_start = None
    for c in range(MAX):
        if cats[c] == "Nd":
            if run_start is None:
                run_start = c
            # The lookup reads a digit's value as its distance from the start of its
            # run of Nd characters, modulo 10.
            assert unicodedata.decimal(chr(c)) == (c - run_start) % 10, hex(c)
        else:
            run_start = None


def emit_u32(name, values, per_line=8):
    lines = [f"constexpr uint32_t {name}[] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(f"0x{v:x}" for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit_runs(name, runs, per_line=4):
    lines = [f"constexpr std::array<int32_t, 3> {name}[] = {{"]
    items = [f"{{0x{f:x}, {(n << 2) | s}, {d}}}" for f, n, s, d in runs]
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit_special(name, special, per_line=3):
    lines = [f"constexpr std::array<char32_t, 4> {name}[] = {{"]
    items = ["{" + ", ".join(f"0x{v:x}" for v in row) + "}" for row in special]
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    """The text of unicode_tables.cpp."""
    version = unicodedata.unidata_version
    if version != OTHER_GRAPHEME_EXTEND_VERSION:
        sys.exit(f"unicodedata is Unicode {version}; update OTHER_GRAPHEME_EXTEND "
                 f"(written for {OTHER_GRAPHEME_EXTEND_VERSION}) first")
    cats = [unicodedata.category(chr(c)) for c in range(MAX)]
    check_white_space()
    check_digits(cats)

    gc_runs = category_runs(cats)
    grapheme_extend = bounds(
        lambda c: cats[c] in ("Mn", "Me") or in_ranges(c, OTHER_GRAPHEME_EXTEND))
    digits = bounds(lambda c: cats[c] == "Nd")
    ignorable, cased = probe_sigma_context()
    ignorable_bounds = bounds(lambda c: ignorable[c])
    cased_bounds = bounds(lambda c: cased[c])
    lower_runs, lower_special = case_tables(str.lower)
    upper_runs, upper_special = case_tables(str.upper)

    out = []
    out.append(f"""// Generated by tools/gen_unicode.py from Python's unicodedata.
// Unicode version {version}. Do not edit: change the script and run it again.
// clang-format off
#include <array>
#include <cstdint>
#include <span>

namespace velt::unicode::detail {{

namespace {{

// (first code point << 5) | GeneralCategory of each run of equal categories.
{emit_u32("kCategoryRuns", gc_runs)}

// Range boundaries: a code point is in the set when an odd number of entries are <= it.
// Grapheme_Extend = Mn + Me + Other_Grapheme_Extend.
{emit_u32("kGraphemeExtend", grapheme_extend)}

// General category Nd: every run of consecutive digits counts 0..9 from its first.
{emit_u32("kDecimalDigits", digits)}

// Case_Ignorable, for the final-sigma context of lower-casing.
{emit_u32("kCaseIgnorable", ignorable_bounds)}

// Cased and not Case_Ignorable, for the same context.
{emit_u32("kCased", cased_bounds)}

// Single-character case mappings: {{first, count << 2 | stride, delta}} maps first,
// first + stride, ... (count code points) to the code point plus delta.
{emit_runs("kLowerRuns", lower_runs)}

{emit_runs("kUpperRuns", upper_runs)}

// Mappings to more than one character: {{code point, up to three characters, 0-padded}}.
{emit_special("kLowerSpecial", lower_special)}

{emit_special("kUpperSpecial", upper_special)}

}} // namespace

const char *unicode_version() {{ return "{version}"; }}
std::span<const uint32_t> category_runs() {{ return kCategoryRuns; }}
std::span<const uint32_t> grapheme_extend_bounds() {{ return kGraphemeExtend; }}
std::span<const uint32_t> decimal_digit_bounds() {{ return kDecimalDigits; }}
std::span<const uint32_t> case_ignorable_bounds() {{ return kCaseIgnorable; }}
std::span<const uint32_t> cased_bounds() {{ return kCased; }}
std::span<const std::array<int32_t, 3>> lower_runs() {{ return kLowerRuns; }}
std::span<const std::array<int32_t, 3>> upper_runs() {{ return kUpperRuns; }}
std::span<const std::array<char32_t, 4>> lower_special() {{ return kLowerSpecial; }}
std::span<const std::array<char32_t, 4>> upper_special() {{ return kUpperSpecial; }}

}} // namespace velt::unicode::detail
""")
    return "".join(out)


if __name__ == "__main__":
    text = main()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{sys.argv[2]} is out of date: run tools/gen_unicode.py again")
    elif len(sys.argv) == 1:
        sys.stdout.write(text)
    else:
        sys.exit("usage: gen_unicode.py [--check FILE]")
