// The lenient reader: text in, tree (seen through the compact writer) or error code out.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "json/detail/json_parser.h"
#include "json/json_document.h"
#include "row_name.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

// One parser case: the text to parse, the code ParseJsonText must return, and the compact text the
// root must be written as afterwards.
struct ParseRow {
  const char* name;
  const char* text;
  int code;             // what the parser answers
  const char* written;  // compact text of the root afterwards
  bool decodeUnicode = false;
};

// Prints the row's text in gtest failure messages in place of its raw bytes.
void PrintTo(const ParseRow& row, std::ostream* os) {
  *os << row.text;
}

// Converts the text to UTF-16 before calling the parser, because ParseJsonText takes wide units
// and a length.
int ParseCode(JsonDocument& document, std::string_view text, bool decodeUnicode) {
  const WideText wide = TextToUtf16(text);
  return detail::ParseJsonText(document.GetRootNode(), wide.c_str(), wide.size(), decodeUnicode);
}

class ParserCases : public testing::TestWithParam<ParseRow> {};

TEST_P(ParserCases, GivesTreeOrCode) {
  const ParseRow& row = GetParam();
  JsonDocument document;
  // Load("", false) gives an empty root for the parser to fill. The EmptyText row shows that such
  // a root is written as "{}".
  ASSERT_TRUE(document.Load("", false));
  EXPECT_EQ(ParseCode(document, row.text, row.decodeUnicode), row.code);
  EXPECT_EQ(document.ToText(), row.written);
}

// A code of 0 means success, and a negative code is an error. After an error the root is emptied
// but keeps the kind of the container opened: "[1,]" gives -7 and "[]". A closing bracket can
// change the kind, as in {"a":1] giving "[1]". Successive top-level containers merge into one
// root. A repeated key keeps its first position but takes the last value: {"a":1,"b":2,"a":3} is
// written as {"a":3,"b":2}.
const ParseRow kParseRows[] = {
    {"Nested", R"({"a":1,"b":[true,null,"x"]})", 0, R"({"a":1,"b":[true,null,"x"]})"},
    {"SingleQuotes", "{'a':'b'}", 0, R"({"a":"b"})"},
    {"QuoteInsideOtherQuotes", R"({"q":"it's"})", 0, R"({"q":"it's"})"},
    {"EmptyElementBetweenCommas", "[1,,2]", 0, "[1,2]"},
    {"LeadingEmptyElement", "[,1]", 0, "[1]"},
    {"EmptyArray", "[]", 0, "[]"},
    {"BlankArray", "[ ]", 0, "[]"},
    {"TrailingComma", "[1,]", -7, "[]"},
    {"TrailingCommaAfterArray", "[[1],]", -7, "[]"},
    {"ObjectTrailingCommaReusesKey", R"({"a":1,})", 0, R"({"a":})"},
    {"MissingValue", R"({"a":})", 0, R"({"a":})"},
    {"ValueWithoutColon", "{1}", 0, "{}"},
    {"CommaFirst", "{,1}", -4, "{}"},
    {"ObjectInObjectWithoutKey", "{{}}", -4, "{}"},
    {"ArrayClosedByBrace", "[1}", -4, "[]"},
    {"ColonInArray", "[1:2]", -8, "[]"},
    {"ObjectClosedBySquareBracket", R"({"a":1])", 0, "[1]"},
    {"TwoTopLevelObjects", R"({"a":1}{"b":2})", 0, R"({"a":1,"b":2})"},
    {"TwoTopLevelArrays", "[1][2]", 0, "[1,2]"},
    {"NoBracket", "123", 0, "{}"},
    {"LoneString", R"("x")", -5, "{}"},
    {"Unclosed", R"({"a":1)", -5, "{}"},
    {"ColonOutside", "{}:", -5, "{}"},
    {"KeyBeforeContainerWithoutColon", R"({"a"{"b":1}})", 0, R"({"a":{"b":1}})"},
    {"DuplicateKeyKeepsPlace", R"({"a":1,"b":2,"a":3})", 0, R"({"a":3,"b":2})"},
    {"BlankInsideNumber", R"({"n":1 2})", 0, R"({"n":12})"},
    {"SignAfterDigits", R"({"n":5-})", 0, R"({"n":5})"},
    {"TwoDots", R"({"n":1.2.3})", 0, R"({"n":1.2.3})"},
    {"HexIsRaw", R"({"n":0x1F})", 0, R"({"n":0x1F})"},
    {"UpperCaseLiteralIsRaw", R"({"t":TRUE})", 0, R"({"t":TRUE})"},
    {"JunkAfterString", R"({"a":"x" junk})", 0, R"({"a":"x"})"},
    {"NestedInOrder", R"([1,{"b":2},[3]])", 0, R"([1,{"b":2},[3]])"},
    {"DeepEmptyArray", R"({"a":{"b":{"c":[]}}})", 0, R"({"a":{"b":{"c":[]}}})"},
    {"BackslashNotNewline", R"({"p":"C:\\new"})", 0, R"({"p":"C:\\new"})"},
    {"EscapedQuoteInKey", R"({"k\"q":1})", 0, R"({"k\"q":1})"},
    {"UnicodeKeptWhenNotDecoding", R"({"s":"a\u0041"})", 0, R"({"s":"a\\u0041"})"},
    {"UnicodeDecoded", R"({"s":"a\u0041"})", 0, R"({"s":"aA"})", true},
    {"DecodedNulEndsText", R"({"s":"a\u0000b"})", 0, R"({"s":"a"})", true},
    {"SingleQuoteEscapeStays", R"({"s":"a\'b"})", 0, R"({"s":"a\\'b"})"},
    {"EmptyText", "", 0, "{}"},
    // With room after a number the parser reads it in one scan; the quirks stay the same.
    {"RoomyObjectClosedBySquareBracket", R"({"a":1]                    )", 0, "[1]"},
    {"RoomyArrayClosedByBrace", R"([1,2}                    )", -4, "[]"},
    {"RoomyValueAfterMemberComma", R"({"a":1,2}                    )", 0, R"({"a":2})"},
    // The colon moves the value's start past the string; what is taken stays inside the text.
    {"ColonAfterStringValue", R"({"a":"xyz":})", 0, R"({"a":"}"})"},
    // What the moved span covers is unescaped like any string value, whatever the string read held.
    {"MovedSpanHoldsNewlineEscape", R"({"a":"abcd":\nx})", 0, R"({"a":"\nx}"})"},
    {"MovedSpanHoldsQuoteEscape", R"({"a":"ab":\"})", 0, R"({"a":"\""})"},
    {"MovedSpanHoldsUnicodeEscape", R"({"a":"abcdef":\u0041})", 0, R"({"a":"A"})", true},
    {"MovedSpanWithoutEscapeAfterEscapedString", R"({"a":"a\tb":xyzw})", 0, R"({"a":"xyzw"})"},
};

// Names each instance after the row's name field, so failures are reported under that name.
INSTANTIATE_TEST_SUITE_P(Json, ParserCases, testing::ValuesIn(kParseRows),
                         [](const testing::TestParamInfo<ParseRow>& info) {
                           return std::string(info.param.name);
                         });

// Kinds and values of scalars, read through the document.
TEST(Parser, ClassifiesScalarsAndKeepsTokens) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(
      R"({"r":1.50,"i":-0012,"n":null,"b":false,"s":"x","raw":abc,"big":123456789012345678901})"));
  EXPECT_EQ(document.GetKind("r"), static_cast<int>(NodeKind::Real));
  EXPECT_DOUBLE_EQ(document.GetReal("r"), 1.5);
  // GetSourceText keeps the token as written, so "1.50" stays "1.50" while GetReal reads 1.5.
  EXPECT_EQ(document.GetSourceText("r"), "1.50");
  EXPECT_EQ(document.GetKind("i"), static_cast<int>(NodeKind::Integer));
  EXPECT_EQ(document.GetInteger("i"), -12);
  EXPECT_EQ(document.GetSourceText("i"), "-0012");
  EXPECT_EQ(document.GetKind("n"), static_cast<int>(NodeKind::Null));
  EXPECT_EQ(document.GetSourceText("n"), "null");
  EXPECT_EQ(document.GetKind("b"), static_cast<int>(NodeKind::Boolean));
  EXPECT_EQ(document.GetSourceText("b"), "false");
  EXPECT_EQ(document.GetKind("s"), static_cast<int>(NodeKind::String));
  // For a string value the source text is empty.
  EXPECT_EQ(document.GetSourceText("s"), "");
  EXPECT_EQ(document.GetKind("raw"), static_cast<int>(NodeKind::Raw));
  EXPECT_EQ(document.GetSourceText("raw"), "abc");
  EXPECT_EQ(document.GetSourceText("big"), "123456789012345678901");
}

// One number token, with the kind, real and integer values the reader must give it.
struct NumberRow {
  const char* name;
  const char* token;
  int kind;
  double real;
  std::int64_t integer;
};

void PrintTo(const NumberRow& row, std::ostream* os) {
  *os << row.token;
}

class NumberCases : public testing::TestWithParam<NumberRow> {};

TEST_P(NumberCases, ReadAsTheReaderDefines) {
  const NumberRow& row = GetParam();
  JsonDocument document;
  // Each token is wrapped in an array so that it is read as a value, at path [0].
  ASSERT_TRUE(document.Parse(std::string("[") + row.token + "]"));
  EXPECT_EQ(document.GetKind("[0]"), row.kind);
  // The equality is exact, which also holds for the infinite values in the HUGE_VAL rows.
  EXPECT_EQ(document.GetReal("[0]"), row.real);
  EXPECT_EQ(document.GetInteger("[0]"), row.integer);
}

// Out-of-range integers saturate to the INT64 limits. Reals truncate toward zero, so -2.7 gives
// -2. An infinite real gives INT64_MAX or INT64_MIN as its integer.
const NumberRow kNumberRows[] = {
    {"Plain", "42", 2, 42, 42},
    {"LoneMinus", "-", 2, 0, 0},
    {"LoneDot", ".", 1, 0, 0},
    {"TrailingE", "1e", 1, 1, 1},
    {"Exponent", "2.5E2", 1, 250, 250},
    {"NegativeExponent", "5e-1", 1, 0.5, 0},
    {"TruncatesTowardZero", "-2.7", 1, -2.7, -2},
    {"IntegerPastRangeSaturates", "99999999999999999999999", 2, 9223372036854775807.0, INT64_MAX},
    {"NegativePastRangeSaturates", "-99999999999999999999999", 2, -9223372036854775808.0, INT64_MIN},
    {"HugeExponentIsInfinite", "1e400", 1, HUGE_VAL, INT64_MAX},
    {"NegativeInfinite", "-1e400", 1, -HUGE_VAL, INT64_MIN},
    {"RealPastIntegerRange", "1e30", 1, 1e30, INT64_MAX},
    {"ManyLeadingZeros", "0.0000000000000000000001", 1, 1e-22, 0},
};

INSTANTIATE_TEST_SUITE_P(Json, NumberCases, testing::ValuesIn(kNumberRows),
                         [](const testing::TestParamInfo<NumberRow>& info) {
                           return std::string(info.param.name);
                         });

// Numbers followed at once by a comma or the closing bracket are read in one scan each; with blanks
// after them they take the mark-by-mark way. Both must give the same nodes, for odd tokens as for plain
// ones.
struct RunRow {
  const char* name;
  std::string token;
};

class NumberRunCases : public testing::TestWithParam<RunRow> {};

// `[[T,T],[T],{"k":T,"m":T}]` with blanks around each token (the slow way), before each token, and
// nowhere. Room behind the values lets the one-scan reader load its units in blocks.
std::string RunText(const std::string& t, const std::string& before, const std::string& after) {
  const std::string v = before + t + after;
  return "[[" + v + "," + v + "],[" + v + "],{\"k\":" + v + ",\"m\":" + v + "}," + std::string(40, ' ') +
         "0]";
}

TEST_P(NumberRunCases, ReadsAsWithBlanks) {
  const std::string& t = GetParam().token;
  JsonDocument spaced;
  ASSERT_TRUE(spaced.Parse(RunText(t, " ", " ")));
  // With after left empty, each token is followed at once by a comma or closing bracket. The
  // second pass also puts a newline, tab and blank in front of the token.
  for (const std::string before : {"", "\n\t "}) {
    SCOPED_TRACE("blanks before: " + std::to_string(before.size()));
    JsonDocument tight;
    ASSERT_TRUE(tight.Parse(RunText(t, before, "")));
    EXPECT_EQ(tight.ToText(), spaced.ToText());
    for (const char* path : {"[0].[0]", "[0].[1]", "[1].[0]", "[2].k", "[2].m"}) {
      SCOPED_TRACE(path);
      // Checks that the spaced parse gave a non-null value at each path, so the comparisons below
      // compare real values.
      EXPECT_NE(spaced.GetKind(path), static_cast<int>(NodeKind::Null));
      EXPECT_EQ(tight.GetKind(path), spaced.GetKind(path));
      EXPECT_EQ(tight.GetSourceText(path), spaced.GetSourceText(path));
      EXPECT_EQ(tight.GetInteger(path), spaced.GetInteger(path));
      const double real = tight.GetReal(path);
      // A NaN never equals itself, so reals are compared only when they are not NaN.
      if (!std::isnan(real)) {
        EXPECT_EQ(real, spaced.GetReal(path));
      }
    }
  }
}

// The rows cover signs, dots, exponents and tokens that read as raw. The last length rows give
// tokens of 31, 32 and 33 units, on either side of 32.
const RunRow kRunRows[] = {
    {"Zero", "0"},
    {"NegativeZero", "-0"},
    {"Plain", "42"},
    {"LeadingZeros", "-007"},
    {"PlusSign", "+5"},
    {"LoneMinus", "-"},
    {"LoneDot", "."},
    {"DotFirst", ".5"},
    {"DotLast", "5."},
    {"Exponent", "1E+5"},
    {"SmallExponent", "2.5e-3"},
    {"ExponentFirstIsRaw", "e5"},
    {"TwoDotsIsRaw", "1.2.3"},
    {"TwoExponentsIsRaw", "1e2e3"},
    {"SignInside", "1-2"},
    {"TwoSignsInsideIsRaw", "1-2+3"},
    {"DoubleMinus", "--1"},
    {"Coordinate", "-65.613616999999977"},
    {"FifteenDigits", "123456789012345"},
    {"SixteenDigits", "1234567890123456"},
    {"PastInt64", "9223372036854775808"},
    {"HugeExponent", "-1e400"},
    {"ThirtyOneUnits", std::string(30, '7') + "."},
    {"ThirtyTwoUnits", std::string(32, '7')},
    {"ThirtyThreeUnits", "-" + std::string(32, '7')},
    {"LetterInside", "12x5"},
};

INSTANTIATE_TEST_SUITE_P(Json, NumberRunCases, testing::ValuesIn(kRunRows), RowName());

TEST(Parser, NotANumberReadsAsZeroInteger) {
  // 400 nines after the point overflow both the mantissa and the scale: infinity over infinity.
  JsonDocument document;
  // "0." followed by 400 nines.
  ASSERT_TRUE(document.Parse("[0." + std::string(400, '9') + "]"));
  EXPECT_TRUE(std::isnan(document.GetReal("[0]")));
  EXPECT_EQ(document.GetInteger("[0]"), 0);
  JsonDocument again;
  // Whatever the writer emits for the NaN value is read back as a Raw node, not as a number.
  EXPECT_TRUE(again.Parse(document.ToText()));
  EXPECT_EQ(again.GetKind("[0]"), static_cast<int>(NodeKind::Raw));
}

TEST(Parser, ShortOrBadUnicodeEscapesStayUnchanged) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"(["\u12","\u00zz","x\u"])", true));
  EXPECT_EQ(document.GetStringW(u"[0]"), u"\\u12");
  EXPECT_EQ(document.GetStringW(u"[1]"), u"\\u00zz");
  EXPECT_EQ(document.GetStringW(u"[2]"), u"x\\u");
}

TEST(Parser, SurrogatePairDecodesToBothUnits) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"(["\uD83D\uDE00"])", true));
  // The pair comes back as its two UTF-16 units, which together form one code point.
  EXPECT_EQ(document.GetStringW(u"[0]"), u"\U0001F600");
}

TEST(Parser, FailureEmptiesRootAndReportsFalse) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"a":1})"));
  // The failing parse replaces the earlier tree. The root becomes an empty Array, the kind of the
  // container the failing text opened.
  EXPECT_FALSE(document.Parse("[1,]"));
  EXPECT_EQ(document.GetKind(), static_cast<int>(NodeKind::Array));
  EXPECT_EQ(document.GetCount(), 0);
}

TEST(Parser, CodePageTextAndUtf16AgreeOnTheTree) {
  const Text text = "{\"name\":\"\xD6\xD0\xCE\xC4\",\"n\":[1,2.5]}";  // 中文 in code page 936
  JsonDocument plain;
  JsonDocument wide;
  ASSERT_TRUE(plain.Parse(text));
  // The same bytes, once parsed as code-page text and once converted to UTF-16 first, must give
  // the same tree.
  ASSERT_TRUE(wide.ParseW(TextToUtf16(text)));
  EXPECT_EQ(plain.ToTextW(), wide.ToTextW());
  // GetString returns the code-page bytes and GetStringW returns the UTF-16 form of the same
  // value.
  EXPECT_EQ(plain.GetString("name"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(wide.GetStringW(u"name"), u"\u4E2D\u6587");
}

}  // namespace
}  // namespace corvelle
