// Tests of the patch lint: the warnings about a patch text and the reasons
// beside the parser's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "PatchLint.h"
#include "UPReader.h"

namespace {

using namespace std::string_literals;

struct TLinted {
  std::vector<TMessageReason> Reasons;
  std::vector<TPatchWarning> Warnings;
};

TLinted Lint(std::string_view Text) {
  TPReader Store;
  Store.ParsePatch("p.vkp", Text);
  TLinted Out;
  Out.Warnings = LintPatch(Text, Store.ErrorText, &Store.Records[0],
                           [&](const TMessageReason& R) { Out.Reasons.push_back(R); }).Shown();
  return Out;
}

// A reason as one line: "line+joined@at message: reason".
std::string Shown(const TMessageReason& R) {
  return std::to_string(R.Line) + "+" + std::to_string(R.Joined) + "@" + std::to_string(R.At) + " " +
         std::string(MessageText(R.Message)) + ": " + R.Reason;
}

// A warning as "line code".
std::string Shown(const TPatchWarning& W) {
  return std::to_string(W.Line) + " " + std::string(LintCodeName(W.Code));
}

struct TReasonCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Reasons;  // Shown() of each reason, in order
};

const std::vector<TReasonCase> ReasonCases = {
    {"first line without colon", "Bigger font\r\n0100: AA BB\r\n",
     {"1+0@1 Error in patch!: the first line has no ':'"}},
    {"first line with lines joined onto it", "/* block\r\n  more */\r\n0100: AA BB",
     {"1+1@1 Error in patch!: the first line has no ':'; line 2 has no ':', so it continues line 1"}},
    {"a line joined onto a comment first line points at itself",
     "; comment\r\n\r\n; more\r\n#pragma enable old_equal_ff\r\n0100: AA BB\r\n",
     {"1+1@4 Error in patch!: line 4 has no ':' and comes before any data line, so it is joined "
      "onto the first line, which then holds no ':' either"}},
    {"no blank in the data", "0066F00: 5B195B5B04498A78\n",
     {"1+0@1 Error in patch!: no blank in the data \"5B195B5B04498A78\", so it has old data and no "
      "new data"}},
    {"nothing after the colon", "0100:\r\n",
     {"1+0@1 Error in patch!: nothing after ':': a data line is 'address: old new'"}},
    {"a TAB between the fields", "0100: AA\tBB",
     {"1+0@1 Error in patch!: no blank in the data: a TAB does not separate the old data from the "
      "new, only a blank does"}},
    {"the data on a joined line, without a blank", "0100:\r\n; c\r\nAABB\r\n",
     {"1+1@3 Error in patch!: no blank in the data \"AABB\", so it has old data and no new data; "
      "line 3 has no ':', so it continues the record of line 1"}},
    {"a blank before the colon", "0100 : AA BB\r",
     {"1+0@1 Patch address is invalid!: the address \"0100 \" holds a blank, which is no hex "
      "digit: nothing may stand between the address and ':'"}},
    {"an address with 0x", "+100\n0x100: AA BB\n",
     {"2+0@2 Patch address is invalid!: the address \"0x100\" holds 'x', which is no hex digit"}},
    {"a byte-order mark before the address", "\xEF\xBB\xBF" "0100: AA BB\r\n",
     {"1+0@1 Patch address is invalid!: the address holds the byte EF, which is no hex digit"}},
    {"a minus line joined onto a complete record", "; c\r\n0100: AA BB\r\n\r\n-10E2908\r\n",
     {"2+1@4 Size of source data and result data is not equal!: the old data \"AA\" is 1 byte, the "
      "new data \"BB -10E2908\" is 5 bytes; the new data holds a blank: only the first blank "
      "separates old and new data; line 4 has no ':', so it continues the record of line 2"}},
    {"sizes on one line", "0C3530: A403 A700 // note\r\n",
     {"1+0@1 Size of source data and result data is not equal!: the old data \"A403\" is 2 bytes, "
      "the new data \"A700 // note\" is 6 bytes; the new data holds a blank: only the first blank "
      "separates old and new data"}},
    {"the new data on the joined line", "0100: AABB\r\nCC",
     {"1+1@2 Size of source data and result data is not equal!: the old data \"AABB\" is 2 bytes, "
      "the new data \"CC\" is 1 byte; line 2 has no ':', so it continues the record of line 1"}},
    {"the second joined line is the one too many", "0100: AABB\rCCDD\r\rEE\r",
     {"1+2@4 Size of source data and result data is not equal!: the old data \"AABB\" is 2 bytes, "
      "the new data \"CCDD EE\" is 3 bytes; the new data holds a blank: only the first blank "
      "separates old and new data; the 2 lines 2 to 4 have no ':', so they continue the record of "
      "line 1"}},
    {"no hex digit in the old data", "0100: AG BB\n",
     {"1+0@1 Error in patch data!: the old data holds 'G', which is no hex digit"}},
    {"a blank in the new data of the right length", "0100: AABBCC 11 223\n",
     {"1+0@1 Error in patch data!: the new data holds a blank, which is no hex digit: only the "
      "first blank separates old and new data"}},
    {"no hex digit on a joined line", "0100: AABB\n+10\nCCXD\n",
     {"1+1@3 Error in patch data!: the new data holds 'X', which is no hex digit; line 3 has no "
      "':', so it continues the record of line 1"}},
    {"a base offset with 0x", "+0x345\r\n0100: AA BB\r\n",
     {"1+0@1 Firmware address is invalid!: the base offset \"0x345\" holds 'x', which is no hex "
      "digit; the lines after it are not read"}},
    {"a base offset of nine digits", "0100: AA BB\r\n+123456789\r\n0200: AA BB\r\n",
     {"2+0@2 Firmware address is invalid!: the base offset \"123456789\" has 9 characters, more "
      "than 8 hex digits; the lines after it are not read"}},
    {"digits joined onto a base offset of the first line", "+10\r\n20\r\n0100: AA BB\r\n",
     {"1+1@2 Firmware address is invalid!: line 2 has no ':', so it continues line 1; the base "
      "offset \"10 20\" holds a blank, which is no hex digit; the lines after it are not read"}},
    {"messages of three lines in order, the parse ending at the last",
     "0100: AABB\n0200: 11 22\nZZ: 11 22\n0300: 11 2\n+G\n0400: 1 2 3\n",
     {"1+0@1 Error in patch!: no blank in the data \"AABB\", so it has old data and no new data",
      "3+0@3 Patch address is invalid!: the address \"ZZ\" holds 'Z', which is no hex digit",
      "4+0@4 Size of source data and result data is not equal!: the old data \"11\" is 1 byte, the "
      "new data \"2\" is 0 bytes",
      "5+0@5 Firmware address is invalid!: the base offset \"G\" holds 'G', which is no hex digit; "
      "the lines after it are not read"}},
    {"a base offset between a record and its joined line", "0100: AA\n+G\nBBCC\n",
     {"1+1@3 Size of source data and result data is not equal!: the old data \"AA\" is 1 byte, the "
      "new data \"BBCC\" is 2 bytes; line 3 has no ':', so it continues the record of line 1",
      "2+0@2 Firmware address is invalid!: the base offset \"G\" holds 'G', which is no hex digit; "
      "the lines after it are not read"}},
    {"text after a NUL is not read", "0100: AA\0 BB\n", {"1+0@1 Error in patch!: no blank in the data \"AA\", so it has old data and no new data"}},
};

TEST(PatchLint, GivesTheReasonBesideEachMessage) {
  for (const TReasonCase& Case : ReasonCases) {
    SCOPED_TRACE(Case.Name);
    TLinted Linted = Lint(Case.Text);
    std::vector<std::string> Reasons;
    for (const TMessageReason& R : Linted.Reasons)
      Reasons.push_back(Shown(R));
    EXPECT_EQ(Case.Reasons, Reasons);
  }
}

struct TWarningCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Warnings;  // Shown() of each warning, in order
};

const std::vector<TWarningCase> WarningCases = {
    {"a plain patch", "; Bigger font\r\n+44140000\r\n0100: D8A5 0000\r\n0200: 02E4\r\nFFFF\r\n", {}},
    {"an empty file", "", {"0 no-patch-data"}},
    {"only comments and blank lines", "; one\r\n\r\n  ; two\r\n", {"0 no-patch-data"}},
    {"only base offsets", "+100\r\n+\r\n", {"0 no-patch-data"}},
    {"a NUL first", "\0" "0100: AA BB\r\n"s, {"0 no-patch-data", "1 nul-byte"}},
    {"a NUL in the middle", "0100: AA BB\r\n\0" "0200: AA BB\r\n"s, {"2 nul-byte"}},
    {"a NUL at the end of a line", "0100: AA BB\0" "0200: AA BB\r\n"s, {"1 nul-byte"}},
    {"NULs after the text only pad it", "0100: AA BB\r\n\0\0\0"s, {}},
    {"a faulty file without records is not empty", "Bigger font\r\n", {}},
    {"UTF-16 little-endian with its mark", "\xFF\xFE" "0\0" "1\0" ":\0"s, {"0 utf16-text"}},
    {"UTF-16 big-endian with its mark", "\xFE\xFF\0" "0\0" "1"s, {"0 utf16-text"}},
    {"UTF-16 little-endian without a mark", "0\0" "1\0" ":\0" " \0" "A\0" "A\0"s, {"0 utf16-text"}},
    {"UTF-16 big-endian without a mark", "\0" "0\0" "1\0" ":\0" " "s, {"0 utf16-text"}},
    {"a UTF-8 byte-order mark", "\xEF\xBB\xBF; comment\r\n0100: AA BB\r\n", {"1 utf8-bom"}},
    {"odd digits", "0040: 123 456\r\n0040: 1 2\r\n0050: AA BBC\r\n",
     {"1 odd-hex-digits", "2 odd-hex-digits", "3 odd-hex-digits"}},
    {"odd digits on a joined line", "0040: AA\r\nBBC\r\n", {"2 odd-hex-digits"}},
    {"odd digits without a record give no warning", "0040: 123 45678\r\n", {}},
    {"an address over 8 digits", "123456789: AA BB\r\n12345678G: AA BB\r\n",
     {"1 address-too-long", "2 address-too-long"}},
    {"own records with different new data", "0100: AABB 1122\r\n0101: BB 33\r\n0101: BB 22\r\n",
     {"2 own-overlap", "3 own-overlap"}},
    {"own records with the same new data", "0100: AABB 1122\r\n0101: BB 22\r\n", {}},
    {"a record under many", "0100: 00000000 11111111\r\n0100: 00 11\r\n0101: 00 11\r\n0103: 00 12\r\n",
     {"4 own-overlap"}},
    {"a block comment", "; c\r\n/* first\r\n   0100: AA BB */\r\n0100: AA BB\r\n", {"2 block-comment"}},
    {"a block comment of one line", "/* one */\r\n/*\r\n*/\r\n", {"1 block-comment", "2 block-comment"}},
    {"a block comment inside a ; comment is none", "; /* no\r\n0100: AA BB\r\n", {}},
    {"// after data", "0C3530: A403 A700 // note\r\n", {"1 slash-comment"}},
    {"// at the start of a line", "0100: AA BB\r\n// note\r\n", {"2 slash-comment"}},
    {"// inside a ; comment is none", "0100: AA BB ; see // there\r\n", {}},
    {"#pragma", "#pragma enable old_equal_ff\r\n0100: AA BB\r\n", {"1 pragma"}},
    {"0x in the data", "05C14CC: 0xA007189B,0422\r\n", {"1 number-prefix", "1 comma"}},
    {"0i and commas", "084BFD8: 0i00240,0i00320 0i00024,0i00032\r\n",
     {"1 odd-hex-digits", "1 number-prefix", "1 comma"}},
    {"0n in the data", "0100: 0n12 0N13\r\n", {"1 number-prefix"}},
    {"0x on a base offset", "+0x345\r\n0100: AA BB\r\n", {"1 number-prefix"}},
    {"a minus base offset", "0100: AA BB\r\n-10E2908\r\n", {"2 minus-offset"}},
    {"one data field", "0066F00: 5B195B5B04498A78\r\n", {"1 one-data-field"}},
    {"one field continued is the plain dialect", "0066F00: 5B19\r\n5B5B\r\n", {}},
    {"a quoted string", "0071960: \"te,xt\"\r\n", {"1 quoted-string"}},
    {"a trailing backslash", "0100: AABB \\\r\nCCDD\r\n", {"1 backslash"}},
    {"the dialect after a base offset that ends the parse", "+G\r\n0100: 0x12 123\r\n",
     {"2 number-prefix"}},
};

TEST(PatchLint, WarnsAtTheLine) {
  for (const TWarningCase& Case : WarningCases) {
    SCOPED_TRACE(Case.Name);
    std::vector<std::string> Warnings;
    std::vector<std::string> ForTheCheck;
    for (const TPatchWarning& W : Lint(Case.Text).Warnings) {
      Warnings.push_back(Shown(W));
      if (IsCheckWarning(W.Code))
        ForTheCheck.push_back(Shown(W));
    }
    EXPECT_EQ(Case.Warnings, Warnings);
    // The check's own search gives the same warnings of its kinds.
    TPReader Store;
    Store.ParsePatch("p.vkp", Case.Text);
    std::vector<std::string> Checked;
    for (const TPatchWarning& W : CheckWarnings(Case.Text, Store.ErrorText, &Store.Records[0]))
      Checked.push_back(Shown(W));
    EXPECT_EQ(ForTheCheck, Checked);
    // The parse's own account of its records leaves the walk out only where
    // it would find nothing.
    std::vector<std::string> Quick;
    for (const TPatchWarning& W : CheckWarnings(Case.Text, Store.ErrorText, &Store.Records[0], Store.RecordQuirks))
      Quick.push_back(Shown(W));
    EXPECT_EQ(ForTheCheck, Quick);
  }
}

TEST(PatchLint, WarningTexts) {
  struct TRow {
    std::string Text;
    std::string Message;
  };
  const std::vector<TRow> Rows = {
      {"", "no patch data in the file (it is empty)"},
      {"; c\r\n", "no patch data in the file (only comments and blank lines)"},
      {"\0"s, "no patch data in the file (it begins with a NUL byte)"},
      {"\xFF\xFE" "0\0"s,
       "the file is UTF-16 text (little-endian, with a byte-order mark), which this tool cannot "
       "read: save it as ANSI or UTF-8"},
      {"\xEF\xBB\xBF\r\n",
       "the file was saved with a UTF-8 byte-order mark, which is read as text of line 1: save it "
       "without the mark (UTF-8 without BOM, or ANSI)"},
      {"0040: 123 456",
       "the old data \"123\" and the new data \"456\" have an odd number of hex digits: the last "
       "one is dropped, so the record is 1 byte"},
      {"123456789: AA BB",
       "the address \"123456789\" has 9 characters: only its first 8 count (12345678)"},
      {"0100: AA BB\r\n\0xyz"s,
       "a NUL byte ends the text here: the 4 bytes from it to the end of the file are not read"},
      {"0100: AA BB\r\n0100: AA CC\r\n",
       "the record changes the byte at 00000100, which the record of line 1 changes to other data: "
       "which one wins depends on the order they are written"},
      {"+0x345",
       "a number with a 0x prefix (0x345); this tool reads only ';' comments, '+' base-offset "
       "lines and 'address: old new' data lines"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    std::vector<TPatchWarning> Warnings = Lint(Row.Text).Warnings;
    ASSERT_FALSE(Warnings.empty());
    EXPECT_EQ(Row.Message, Warnings[0].Message);
    for (char C : Warnings[0].Message)
      EXPECT_TRUE(C >= 0x20 && C < 0x7F);
  }
}

TEST(PatchLint, CodesAndTheirReports) {
  EXPECT_EQ("no-patch-data", LintCodeName(TLintCode::NoPatchData));
  EXPECT_EQ("backslash", LintCodeName(TLintCode::Backslash));
  for (TLintCode Code : {TLintCode::NoPatchData, TLintCode::Utf16Text, TLintCode::Utf8Bom,
                         TLintCode::OddHexDigits, TLintCode::AddressTooLong, TLintCode::NulByte})
    EXPECT_TRUE(IsCheckWarning(Code)) << LintCodeName(Code);
  for (TLintCode Code : {TLintCode::OwnOverlap, TLintCode::BlockComment, TLintCode::OneDataField,
                         TLintCode::Backslash})
    EXPECT_FALSE(IsCheckWarning(Code)) << LintCodeName(Code);
}

// Every message of a parse gets one reason, in order, with the message's own
// line and joined count and a fault line among the lines it covers; checked
// over texts made of the pieces that make the parser's cases.
// The list of a text's warnings keeps the first TPatchWarnings::Kept of them
// in the order of their lines, each line's in the order added, as a sort of
// them all would: whatever order the searches add them in, however many share
// a line; and counts every one it takes.
TEST(PatchLint, TheWarningListKeepsTheFirstByLineAndCountsThemAll) {
  constexpr size_t Kept = TPatchWarnings::Kept;
  std::mt19937 Random(7);
  struct TCase {
    const char* Name;
    size_t Count;
    std::function<uint64_t(size_t)> LineOf;  // of the I-th warning added
  };
  const TCase Cases[] = {
      {"none", 0, [](size_t) { return uint64_t(1); }},
      {"a few, out of order", 7, [](size_t I) { return uint64_t(7 - I) % 3; }},
      {"exactly as many as are kept", Kept, [](size_t I) { return uint64_t(I % 10); }},
      {"one more than are kept", Kept + 1, [](size_t I) { return uint64_t(Kept + 1 - I); }},
      {"ascending, many times as many", 7 * Kept + 3, [](size_t I) { return uint64_t(I + 1); }},
      {"descending, many times as many", 7 * Kept + 3, [](size_t I) { return uint64_t(8 * Kept - I); }},
      {"all on one line", 3 * Kept, [](size_t) { return uint64_t(5); }},
      {"random lines, many shared", 9 * Kept,
       [&](size_t) { return uint64_t(std::uniform_int_distribution<int>(0, 900)(Random)); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPatchWarnings List;
    std::vector<TPatchWarning> All;
    for (size_t I = 0; I < C.Count; ++I) {
      TPatchWarning W{TLintCode::Comma, C.LineOf(I), std::to_string(I)};
      All.push_back(W);
      List.push_back(W);
    }
    List.Sort();
    std::stable_sort(All.begin(), All.end(),
                     [](const TPatchWarning& A, const TPatchWarning& B) { return A.Line < B.Line; });
    All.resize(std::min(All.size(), Kept));
    std::vector<std::string> Want, Got;
    for (const TPatchWarning& W : All)
      Want.push_back(std::to_string(W.Line) + ":" + W.Message);
    for (const TPatchWarning& W : List)
      Got.push_back(std::to_string(W.Line) + ":" + W.Message);
    EXPECT_EQ(Want, Got);
    EXPECT_EQ(C.Count, List.Count());
    EXPECT_EQ(C.Count - All.size(), List.Left());
    EXPECT_EQ(C.Count == 0, List.empty());
  }
  // The codes not taken are neither kept nor counted.
  TPatchWarnings Check(IsCheckWarning);
  for (uint64_t Line = 1; Line <= 3 * Kept; ++Line)
    Check.push_back({Line % 2 ? TLintCode::OddHexDigits : TLintCode::Comma, Line, "w"});
  Check.Sort();
  EXPECT_EQ(3 * Kept / 2, Check.Count());
  EXPECT_EQ(Kept, Check.Shown().size());
  EXPECT_TRUE(std::all_of(Check.begin(), Check.end(),
                          [](const TPatchWarning& W) { return W.Code == TLintCode::OddHexDigits; }));
  EXPECT_EQ(uint64_t(2 * Kept - 1), Check.Shown().back().Line);
}

TEST(PatchLint, EveryMessageGetsItsReasonInOrder) {
  const std::vector<std::string> Pieces = {
      "0100: AA BB", "0100: AABB", "CC", "-10", "+10", "+G", "+", "; c", "", " ", "ZZ: 1 2",
      "0100:", "0100: AA\tBB", "0100: A 1", "0100: AG 11", "1: 12 3", "x", "\0"s, "0100: 11 22 33"};
  const std::vector<std::string> Ends = {"\r\n", "\n", "\r", "\n\r"};
  std::mt19937 Random(33);
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Text;
    size_t Lines = Random() % 8;
    for (size_t K = 0; K < Lines; ++K)
      Text += Pieces[Random() % Pieces.size()] + Ends[Random() % Ends.size()];
    SCOPED_TRACE(Text);
    TPReader Store;
    Store.ParsePatch("p.vkp", Text);
    std::vector<TMessageReason> Reasons = MessageReasons(Text, Store.ErrorText, &Store.Records[0]);
    size_t K = 0;
    Store.ErrorText.ForEachAt([&](TPatchMessage Message, uint64_t Line, uint64_t Joined) {
      ASSERT_LT(K, Reasons.size());
      const TMessageReason& R = Reasons[K++];
      EXPECT_EQ(Message, R.Message);
      EXPECT_EQ(Line, R.Line);
      EXPECT_EQ(Joined, R.Joined);
      EXPECT_GE(R.At, Line);
      EXPECT_FALSE(R.Reason.empty());
    });
    EXPECT_EQ(K, Reasons.size());
  }
}

TEST(PatchLint, AFileNotReadHasNoReasonOfItsOwn) {
  TPReader Store;
  Store.LoadPatch("/nonexistent/p.vkp");
  std::vector<TMessageReason> Reasons = MessageReasons("", Store.ErrorText, nullptr);
  ASSERT_EQ(1u, Reasons.size());
  EXPECT_EQ(TPatchMessage::CannotReadPatch, Reasons[0].Message);
  EXPECT_EQ(0u, Reasons[0].Line);
  EXPECT_EQ("", Reasons[0].Reason);
  EXPECT_TRUE(LintPatch("", Store.ErrorText, nullptr).empty());
}

}  // namespace
