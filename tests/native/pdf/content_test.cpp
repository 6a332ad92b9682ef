/*
 * Runs PDF content streams written as text through decode_content, decode_content_partial and
 * ContentReader. The streams cover operands of each kind in stream order with their offsets, and
 * inline images whose binary data is skipped up to a standalone EI. They also cover bare BI
 * operators, syntax errors that keep the operations before them, and limits on nesting and operand
 * count. Further cases carry leftover operands from one reader to the next and require numbers to
 * match the Lexer exactly. decode_content returns either every operation or an error, while
 * decode_content_partial returns the operations read before an error together with that error.
 */
#include "pdf/content.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

namespace velt::pdf {
namespace {

// Views the characters as bytes without copying, so the string must outlive the span. Each use
// here passes a literal or a local that outlives the call.
std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Reduces operations to their operator names, so a whole sequence can be compared in one
// EXPECT_EQ.
std::vector<std::string> operator_names(const std::vector<ContentOperation> &ops) {
  std::vector<std::string> names;
  for (const auto &op : ops)
    names.push_back(op.operator_name);
  return names;
}

using Names = std::vector<std::string>;

TEST(Content, OperandsOfEveryKindInStreamOrder) {
  // The name uses #20 for a space, and the literal string has escaped parentheses and octal \101
  // for A. Reals are written with a sign or a leading dot. The Tj after % is part of a comment and
  // must not become an operation.
  const std::string_view text = "q 1 0 0 -1.5 +3 .25 cm\n"
                                "/F1#20x 12 Tf (a\\(b\\)\\101) Tj <48 65 6c> Tj\n"
                                "[(A) -120 (B)] TJ true false null d0\n"
                                "/P <</MCID 3 /Alt (x) /Nested [1 [2]]>> BDC EMC % a comment Tj\n"
                                "Q";
  auto ops = decode_content(as_bytes(text));
  ASSERT_TRUE(ops.has_value()) << ops.error().detail;
  EXPECT_EQ(operator_names(*ops),
            (Names{"q", "cm", "Tf", "Tj", "Tj", "TJ", "d0", "BDC", "EMC", "Q"}));

  // The cm operands keep their kinds: 1 is an integer, -1.5 a real, +3 the integer 3 and .25 the
  // real 0.25.
  const auto &cm = (*ops)[1].operands;
  ASSERT_EQ(cm.size(), 6u);
  EXPECT_EQ(cm[0].as_integer()->value, 1);
  EXPECT_EQ(*cm[3].as_real(), -1.5F);
  EXPECT_EQ(cm[4].as_integer()->value, 3);
  EXPECT_EQ(*cm[5].as_real(), 0.25F);
  // offset is the byte position of the operator keyword itself, not of its first operand.
  EXPECT_EQ((*ops)[1].offset, text.find("cm"));

  EXPECT_EQ((*ops)[2].operands[0].as_name()->bytes, "F1 x");
  EXPECT_EQ((*ops)[3].operands[0].as_string()->bytes, "a(b)A");
  EXPECT_FALSE((*ops)[3].operands[0].as_string()->hexadecimal);
  EXPECT_EQ((*ops)[4].operands[0].as_string()->bytes, "Hel");
  EXPECT_TRUE((*ops)[4].operands[0].as_string()->hexadecimal);

  const PdfArray *tj = (*ops)[5].operands[0].as_array();
  ASSERT_NE(tj, nullptr);
  ASSERT_EQ(tj->size(), 3u);
  EXPECT_EQ((*tj)[1].as_integer()->value, -120);

  const auto &d0 = (*ops)[6].operands;
  ASSERT_EQ(d0.size(), 3u);
  // true, false and null are taken as three operands of d0 without complaint, so operand kinds are
  // not matched to the operator.
  EXPECT_TRUE(*d0[0].as_bool());
  EXPECT_FALSE(*d0[1].as_bool());
  EXPECT_TRUE(d0[2].is_null());

  const PdfDictionary *props = (*ops)[7].operands[1].as_dictionary();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->get("MCID")->as_integer()->value, 3);
  // entries() keeps the written order, so Alt is at index 1 after MCID.
  EXPECT_EQ(props->entries()[1].key, "Alt");
  EXPECT_TRUE((*ops)[8].operands.empty());
}

TEST(Content, InlineImageIsOneOperationAndItsDataIsSkipped) {
  // Binary data that holds "EI" glued to other bytes, keywords and delimiters.
  const std::string data = std::string("xEIy ) ] >> Tj \x00\xff", 16) + "EIz";
  // The data ends only at the newline before the standalone EI. The EI glued into xEIy and EIz
  // does not end it, and the delimiters and Tj inside it produce no operations.
  const std::string text =
      "q BI /W 4 /H 2 /CS /G /BPC 8 /F [/AHx /Fl] /DP [null << /K -1 >>] ID " + data + "\nEI Q 0 g";
  auto ops = decode_content(as_bytes(text));
  ASSERT_TRUE(ops.has_value()) << ops.error().detail;
  // BI stands for the whole image: ID and EI never appear as operations, and Q and g follow it.
  EXPECT_EQ(operator_names(*ops), (Names{"q", "BI", "Q", "g"}));

  const ContentOperation &bi = (*ops)[1];
  ASSERT_TRUE(bi.inline_image.has_value());
  // offset and length cover exactly the data bytes, leaving out the single space after ID and the
  // newline before EI.
  EXPECT_EQ(text.substr(bi.inline_image->offset, bi.inline_image->length), data);
  ASSERT_EQ(bi.operands.size(), 1u);
  // The key and value pairs between BI and ID become one dictionary operand, in written order, so
  // W comes first.
  const PdfDictionary *dict = bi.operands[0].as_dictionary();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->get("CS")->as_name()->bytes, "G");
  EXPECT_EQ(dict->get("F")->as_array()->size(), 2u);
  EXPECT_EQ(dict->entries().front().key, "W");
}

TEST(Content, InlineImageEdgeCases) {
  struct Case {
    std::string name;
    std::string text;
    Names ops;
    std::string data; // of the first BI, "-" for none
  };
  // EI ends the data when it is followed by whitespace, a delimiter or the end of the bytes. In
  // EIQ it is glued, so the data runs to the end and Q is never read. ID at the very end gives
  // empty data.
  const std::vector<Case> cases = {
      {"EmptyData", "BI /W 0 ID\nEI Q", {"BI", "Q"}, ""},
      {"EiAtEndOfBytes", "BI /W 1 ID x EI", {"BI"}, "x"},
      {"EiBeforeDelimiter", "BI /W 1 ID x EI/F1 1 Tf", {"BI", "Tf"}, "x"},
      {"NoEiRunsToTheEnd", "q BI /W 1 ID abc EIQ", {"q", "BI"}, "abc EIQ"},
      {"IdAtTheVeryEnd", "BI /W 1 ID", {"BI"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_content_partial(as_bytes(c.text));
    // Each row must decode without any error, even where no EI ends the data.
    EXPECT_FALSE(r.error) << r.error->detail;
    EXPECT_EQ(operator_names(r.operations), c.ops);
    auto bi = std::find_if(r.operations.begin(), r.operations.end(),
                           [](const auto &op) { return op.operator_name == "BI"; });
    ASSERT_NE(bi, r.operations.end());
    const auto &image = bi->inline_image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(c.text.substr(image->offset, image->length), c.data);
  }
}

TEST(Content, BareBiIsAcceptedAndTheRestOfTheStreamIsKept) {
  // What is left where an image was cut out: " BI " in place of the whole image.
  const std::vector<std::pair<std::string, Names>> cases = {
      {"q BI Q BT /F1 12 Tf (x) Tj ET", {"q", "BI", "Q", "BT", "Tf", "Tj", "ET"}},
      {"BI /F1 12 Tf", {"BI", "Tf"}},            // pairs that end in an operator, not ID
      {"BI /K [1 2] 0 0 m", {"BI", "m"}},        // a non-name where a key belongs
      {"BI", {"BI"}},                            // at the very end
      {"BI BI BI 1 w", {"BI", "BI", "BI", "w"}}, // several
      {"BI /A (unterminated", {"BI"}},           // then the damage is reported below
  };
  for (const auto &[text, names] : cases) {
    SCOPED_TRACE(text);
    auto r = decode_content_partial(as_bytes(text));
    EXPECT_EQ(operator_names(r.operations), names);
    // A BI that no ID follows gets no inline_image, and the tokens after it are read as ordinary
    // operations.
    for (const auto &op : r.operations)
      EXPECT_FALSE(op.inline_image.has_value());
  }
  auto tf = decode_content(as_bytes("BI /F1 12 Tf"));
  ASSERT_TRUE(tf.has_value());
  // The name and number after BI become the operands of Tf, not pairs of an image dictionary.
  ASSERT_EQ((*tf)[1].operands.size(), 2u);
  EXPECT_EQ((*tf)[1].operands[0].as_name()->bytes, "F1");
}

TEST(Content, SyntaxErrorKeepsTheOperationsBeforeIt) {
  const struct {
    std::string text;
    Names before;
  } cases[] = {
      {"q 1 w (unterminated Tj Q", {"q", "w"}},
      {"q 1 w ] Q", {"q", "w"}},
      {"q 1 w >> Q", {"q", "w"}},
      {"q { 1 } Q", {"q"}},
      {"q [1 2 Tj] Q", {"q"}},
      {"q <</A 1 /B>> gs <<1 2>> BDC Q", {"q", "gs"}},
      {"q 1 w ) Q", {"q", "w"}},
      {"q <41 Tj", {"q"}},
  };
  // In each row decode_content_partial keeps the operations before the bad token and reports
  // InvalidContent with a detail text, while decode_content fails with the same code. In the gs
  // row the first dictionary is accepted and gs kept, and the error comes from <<1 2>>.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decode_content_partial(as_bytes(c.text));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, ReaderErrorCode::InvalidContent);
    EXPECT_FALSE(r.error->detail.empty());
    EXPECT_EQ(operator_names(r.operations), c.before);
    auto whole = decode_content(as_bytes(c.text));
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().code, ReaderErrorCode::InvalidContent);
  }
}

// Found by fuzzing: an array where a dictionary key belongs once corrupted memory.
TEST(Content, ArrayOrDictionaryInKeyPositionIsASyntaxError) {
  // Both texts put an array or a dictionary where a key is expected. The detail text is fixed, and
  // only q, written before the dictionary, is kept.
  for (std::string_view text : {"q << /C /A [1 2 3] /B true >> BDC Q", "q <</A 1 <<>> 2>> BDC Q"}) {
    auto r = decode_content_partial(as_bytes(text));
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(r.error->detail, "dictionary key is not a name");
    EXPECT_EQ(operator_names(r.operations), (Names{"q"}));
  }
}

TEST(Content, NoIndirectReferencesInOperands) {
  // R is not joined into a reference: "1 0 R" gives an R operation with two operands, followed by
  // RG.
  auto ops = decode_content(as_bytes("1 0 R 0 0 1 RG"));
  ASSERT_TRUE(ops.has_value());
  EXPECT_EQ(operator_names(*ops), (Names{"R", "RG"}));
  EXPECT_EQ((*ops)[0].operands.size(), 2u);
}

TEST(Content, NestingIsBounded) {
  std::string deep(100000, '[');
  deep += " Tj";
  // 100,000 open brackets exceed the default depth and end in InvalidContent instead of being
  // read.
  auto r = decode_content_partial(as_bytes(deep));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::InvalidContent);

  // [[[1]]] is three arrays deep, so a limit of 2 fails and a limit of 3 passes.
  auto shallow = decode_content_partial(as_bytes("[[[1]]] Tj"), 2);
  ASSERT_TRUE(shallow.error);
  auto ok = decode_content_partial(as_bytes("[[[1]]] Tj"), 3);
  EXPECT_FALSE(ok.error);
}

TEST(Content, TrailingOperandsAndOperandFloods) {
  // Operands left at the end with no operator after them are dropped, and decode_content still
  // succeeds.
  auto trailing = decode_content(as_bytes("q 1 2 3"));
  ASSERT_TRUE(trailing.has_value());
  EXPECT_EQ(operator_names(*trailing), (Names{"q"}));

  std::string flood = "q ";
  // The loop runs kMaxContentOperands + 1 times, one operand over the limit, so w is never reached
  // and only q is kept.
  for (std::size_t i = 0; i <= kMaxContentOperands; ++i)
    flood += "1 ";
  flood += "w";
  auto r = decode_content_partial(as_bytes(flood));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(operator_names(r.operations), (Names{"q"}));
}

TEST(Content, OperandsLeftAtTheEndGoOnToTheNextReader) {
  // The streams of a /Contents array: "/P <</MCID 0>>" | "BDC EMC".
  ContentReader first(as_bytes("q /P <</MCID 0>>"));
  ContentOperation operation;
  // next(operation) gives true when it filled an operation and false at the end. At the end the
  // leftover operands stay in operation.operands.
  ASSERT_TRUE(first.next(operation).value());
  EXPECT_EQ(operation.operator_name, "q");
  ASSERT_FALSE(first.next(operation).value());
  ASSERT_EQ(operation.operands.size(), 2U);
  ContentReader second(as_bytes("BDC EMC"));
  // The carried operands come before anything the second reader reads, so BDC gets /P and the
  // dictionary, and EMC gets none.
  second.carry_operands(std::move(operation.operands));
  ASSERT_TRUE(second.next(operation).value());
  EXPECT_EQ(operation.operator_name, "BDC");
  ASSERT_EQ(operation.operands.size(), 2U);
  EXPECT_EQ(operation.operands[0].as_name()->bytes, "P");
  ASSERT_TRUE(second.next(operation).value());
  EXPECT_TRUE(operation.operands.empty());
}

TEST(Content, ReaderHandsOutOneOperationAtATime) {
  ContentReader reader(as_bytes("1 w 2 J"));
  // Without an argument next returns an expected optional, which holds an operation or is empty at
  // the end. Calling again after the end stays empty.
  auto first = reader.next();
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->operator_name, "w");
  auto second = reader.next();
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->operator_name, "J");
  auto end = reader.next();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  EXPECT_FALSE(reader.next()->has_value());
}

TEST(Content, ReusedOperationReadsTheSameOperations) {
  // The text mixes cm, BDC, TJ, an inline image and Tj, then ends inside an unterminated array.
  // Both paths must stop with the same error after the same operations.
  const std::string_view text = "q 1 0 0 1 5 5 cm /P <</MCID 0>> BDC [(a) 1 (b)] TJ EMC BI /W 1 ID "
                                "x EI 0 g (x) Tj [1 2";
  auto all = decode_content_partial(as_bytes(text));
  ContentReader reader(as_bytes(text));
  ContentOperation operation;
  std::vector<std::string> names;
  for (;;) {
    auto read = reader.next(operation);
    if (!read) {
      ASSERT_TRUE(all.error);
      EXPECT_EQ(read.error().value, all.error->value);
      break;
    }
    ASSERT_TRUE(*read);
    // The reader must never yield more operations than decode_content_partial found.
    ASSERT_LT(names.size(), all.operations.size());
    const ContentOperation &expected = all.operations[names.size()];
    EXPECT_EQ(operation.operands.size(), expected.operands.size()) << operation.operator_name;
    EXPECT_EQ(operation.inline_image.has_value(), expected.inline_image.has_value());
    names.push_back(operation.operator_name);
  }
  EXPECT_EQ(names, operator_names(all.operations));
  // After the error the reader returns false instead of repeating the error.
  EXPECT_FALSE(*reader.next(operation));
}

TEST(Content, NumbersAreTheLexersNumbers) {
  // The words include values past float precision, past integer range and odd forms such as "5.",
  // "-.0" and "007". The operand before w must have the kind of the Lexer's first token, with the
  // same value and saturated flag for integers.
  for (std::string_view word :
       {"0.1", "-0.2", "16777217.0", "16777219.0", "0.000000000000000000000001", "123456789012345.5",
        "1234567890123456.5", "99999999999999999999", "-99999999999999999999", "3.4028235",
        "340282356779733661637539395458142568448.0", "0.0000000000000000000000000000000000000000001",
        "5.", ".5", "-.0", "+7", "007", "9007199254740993", "0.30000001192092896"}) {
    const std::string text = std::string(word) + " w";
    auto ops = decode_content(as_bytes(text));
    ASSERT_TRUE(ops.has_value()) << word;
    ASSERT_EQ(ops->size(), 1u);
    Lexer lexer(as_bytes(text));
    const Token token = lexer.next();
    const PdfObject &operand = ops->front().operands.at(0);
    if (token.kind == TokenKind::Integer) {
      ASSERT_NE(operand.as_integer(), nullptr) << word;
      EXPECT_EQ(operand.as_integer()->value, token.integer.value) << word;
      EXPECT_EQ(operand.as_integer()->saturated, token.integer.saturated) << word;
    } else {
      ASSERT_EQ(token.kind, TokenKind::Real) << word;
      ASSERT_NE(operand.as_real(), nullptr) << word;
      // The bit patterns are compared instead of using ==, so -0.0 against 0.0 and any rounding
      // difference are caught.
      EXPECT_EQ(std::bit_cast<uint32_t>(*operand.as_real()), std::bit_cast<uint32_t>(token.real))
          << word;
    }
  }
}

} // namespace
} // namespace velt::pdf
