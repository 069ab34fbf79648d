// Tests of the patch store and the VKP patch file parser.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Console.h"
#include "PatchText.h"
#include "TestSupport.h"
#include "UPReader.h"
#include "UShared.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One record in readable form. Old and New have equal length, two digits for each data byte, and
// both are empty for a record without data.
struct Rec {
  uint32_t Address;
  std::string Old;  // hex, upper case
  std::string New;
};

// Puts CR LF between messages and none after the last, the form in which the store returns its
// error text.
std::string Joined(const std::vector<std::string_view>& Messages) {
  std::string Text;
  for (std::string_view M : Messages) {
    if (!Text.empty())
      Text += "\r\n";
    Text += M;
  }
  return Text;
}

// The records of patch I as address/old/new, checking the record layout.
std::vector<Rec> RecordsOf(const TPReader& Store, int I) {
  std::vector<Rec> Out;
  for (int J = 0; J < Store.RecordCount(I); ++J) {
    // The old and the new data of a record have this same length, so a record takes 4 address
    // bytes and twice N: 8 bytes for N = 2.
    int N = Store.DataSize(I, J);
    EXPECT_EQ(Store.Records[static_cast<size_t>(I)][static_cast<size_t>(J)].size(),
              4 + 2 * static_cast<size_t>(N));
    std::vector<uint8_t> Old(static_cast<size_t>(N)), New(static_cast<size_t>(N));
    // The accessors get no buffer size; the caller must provide DataSize bytes for each.
    Store.OldData(I, J, Old.data());
    Store.NewData(I, J, New.data());
    Out.push_back({Store.RecordAddress(I, J), HexBytes(Old.data(), Old.size()),
                   HexBytes(New.data(), New.size())});
  }
  return Out;
}

void ExpectRecords(const std::vector<Rec>& Expected, const std::vector<Rec>& Actual) {
  // Fatal, because the loop indexes both lists by the expected count.
  ASSERT_EQ(Expected.size(), Actual.size());
  for (size_t K = 0; K < Expected.size(); ++K) {
    SCOPED_TRACE("record " + std::to_string(K));
    EXPECT_EQ(HexDWord(Expected[K].Address), HexDWord(Actual[K].Address));
    EXPECT_EQ(Expected[K].Old, Actual[K].Old);
    EXPECT_EQ(Expected[K].New, Actual[K].New);
  }
}

using namespace std::string_literals;

struct ParseCase {
  const char* Name;
  // Texts with a NUL inside need the s suffix, or they would end at it. Some literals are split
  // after an escape so that the digits that follow are not read as part of it.
  std::string Text;
  std::vector<Rec> Records;
  // In the order the parser gives them; an empty list means that the parse reports nothing.
  std::vector<std::string_view> Messages;
};

// Offsets are added in 32 bits: FFFFFFFF + 2 gives 1. An address uses its first eight characters,
// while a nine-digit offset is refused and ends the parse. A joined line is attached with a blank,
// so "+" and "100" make a valid offset but "+1" and "100" do not. The new field is all that
// follows the first blank: "dd -ee" is six characters, so three bytes, and the pair " -" is bad.
// Unequal sizes drop the record; bad hex keeps it, with zeros from the bad pair on, and a bad old
// field leaves the new one all zero.
const std::vector<ParseCase> ParseCases = {
    // Base offsets.
    {"plus alone resets to 0", "+100\r\n+\r\n10:00 01", {{0x10, "00", "01"}}, {}},
    {"spacing after plus", "+ \t 100\r\n20:00 01", {{0x120, "00", "01"}}, {}},
    {"offsets replace, not add", "+100\r\n+200\r\n20:00 01", {{0x220, "00", "01"}}, {}},
    {"address wraps at 2^32", "+FFFFFFFF\r\n2:00 01", {{1, "00", "01"}}, {}},
    {"offset holds from its line on", "10:00 01\r\n+100\r\n10:02 03",
     {{0x10, "00", "01"}, {0x110, "02", "03"}}, {}},
    {"nine-digit offset ends the parse", "1:00 01\r\n+123456789\r\n2:00 01\r\nzz\r\n",
     {{1, "00", "01"}}, {MsgBadBaseOffset}},
    {"0x offset ends the parse", "1:00 01\r\n+0x100\r\n2:00 01\r\n3:aa\r\n",
     {{1, "00", "01"}}, {MsgBadBaseOffset}},
    {"blank inside the offset", "+1 2\r\n1:00 01", {}, {MsgBadBaseOffset}},
    {"either case everywhere", "+aBc\r\n1:dE Fa", {{0xABD, "DE", "FA"}}, {}},
    // Address texts.
    {"nine-character address", "123456789:00 01\r\n12345678z:00 01",
     {{0x12345678, "00", "01"}, {0x12345678, "00", "01"}}, {}},
    {"colon first", ":00 01\r\n+5\r\n:00 01", {{0, "00", "01"}, {5, "00", "01"}}, {}},
    {"mixed-case address", "abCDef12:00 01", {{0xABCDEF12, "00", "01"}}, {}},
    {"blank before colon", "10 :00 01", {}, {MsgBadPatchAddress}},
    {"TAB before colon", "10\t:00 01", {}, {MsgBadPatchAddress}},
    {"0x address", "0x10:00 01", {}, {MsgBadPatchAddress}},
    {"high byte is text, not spacing", "\xA0" "10:00 01", {}, {MsgBadPatchAddress}},
    // Data fields.
    {"no data", "10:", {}, {MsgBadPatch}},
    {"one field", "10:aa", {}, {MsgBadPatch}},
    {"TAB is no separator", "10:aa\tbb", {}, {MsgBadPatch}},
    {"spacing around the fields", "10: \t aa \t bb \t", {{0x10, "AA", "BB"}}, {}},
    {"odd last characters dropped", "10:aab ccd", {{0x10, "AA", "CC"}}, {}},
    {"one-character fields", "10:a c", {{0x10, "", ""}}, {}},
    {"unequal lengths", "10:aabb cc\r\n11:00 01", {{0x11, "00", "01"}}, {MsgSizeMismatch}},
    {"bad old hex keeps the record", "10:ag 00", {{0x10, "00", "00"}}, {MsgBadPatchData}},
    {"bad new hex keeps the record", "10:aa zz", {{0x10, "AA", "00"}}, {MsgBadPatchData}},
    {"bytes past a bad pair are 0", "10:aag0 1122", {{0x10, "AA00", "0000"}}, {MsgBadPatchData}},
    {"comment after data", "10:aa bb ; cc dd", {{0x10, "AA", "BB"}}, {}},
    {"spacing and control bytes trimmed", "\t\x01 10:00 01\x1f \r\n   \r\n\t", {{0x10, "00", "01"}}, {}},
    // Continuation lines.
    {"joined across comment, blank and offset", "10:aa\r\n; note\r\n\r\n+100\r\nbb",
     {{0x10, "AA", "BB"}}, {}},
    {"several joined in order", "10:\r\naa\r\nbb", {{0x10, "AA", "BB"}}, {}},
    {"minus line breaks the size", "10:aa bb\r\n-cc", {}, {MsgSizeMismatch}},
    {"minus line breaks the hex", "10:aabbcc dd\r\n-ee", {{0x10, "AABBCC", "DD0000"}}, {MsgBadPatchData}},
    {"first line without colon", "abc\r\ndef\r\n10:00 01", {{0x10, "00", "01"}}, {MsgBadPatch}},
    {"joined onto an empty first line", "; head\r\nxyz\r\n10:00 01", {{0x10, "00", "01"}}, {MsgBadPatch}},
    {"joined onto plus alone", "+\r\n100\r\n10:00 01", {{0x110, "00", "01"}}, {}},
    {"joined onto plus with digits", "+1\r\n100\r\n10:00 01", {}, {MsgBadBaseOffset}},
    // Offsets between a line and its continuation lines follow the line.
    {"offset before a continuation", "10:aa\r\n+100\r\nbb\r\n20:00 01",
     {{0x10, "AA", "BB"}, {0x120, "00", "01"}}, {}},
    {"only the last of several offsets", "10:aa\r\n+1\r\n+2\r\nbb\r\n+3\r\n20:00 01",
     {{0x10, "AA", "BB"}, {0x23, "00", "01"}}, {}},
    {"joined past the offset that ends the parse", "10:aa\r\n+zz\r\n+5\r\nbb\r\n20:00 01",
     {{0x10, "AA", "BB"}}, {MsgBadBaseOffset}},
    {"the line's message before the offset's", "10:00 01\r\n+zz\r\nyy\r\n20:00 01", {},
     {MsgSizeMismatch, MsgBadBaseOffset}},
    // Line ends.
    {"LF, CR and CR LF", "1:00 01\n2:02 03\r3:04 05\r\n4:06 07\r\n",
     {{1, "00", "01"}, {2, "02", "03"}, {3, "04", "05"}, {4, "06", "07"}}, {}},
    {"LF CR ends two lines", "1:00 01\n\r2:02 03\n\r", {{1, "00", "01"}, {2, "02", "03"}}, {}},
    {"lone CR before a continuation", "1:aa\rbb", {{1, "AA", "BB"}}, {}},
    {"NUL ends the text", "1:00 01\r\n2:02 03\0" "3:04 05\r\nzz"s, {{1, "00", "01"}, {2, "02", "03"}}, {}},
    {"NUL ends a line midway", "1:00\0 01"s, {}, {MsgBadPatch}},
    // Byte-order mark and the three-line file.
    {"BOM before a data line", "\xEF\xBB\xBF" "10:00 01", {}, {MsgBadPatchAddress}},
    {"BOM before a line without colon", "\xEF\xBB\xBF" "; x\r\n10:00 01", {{0x10, "00", "01"}}, {MsgBadPatch}},
    {"three lines, two messages", "1:aabb\r\n2:00 01\r\nz:00 01", {{2, "00", "01"}},
     {MsgBadPatch, MsgBadPatchAddress}},
};

TEST(UPReader, ParsesPatchTexts) {
  // Only a label here: the text is passed in directly and no file of this name is opened.
  const std::string Name = "patches/p.vkp";
  for (const ParseCase& C : ParseCases) {
    SCOPED_TRACE(C.Name);
    TPReader Store;
    Store.ParsePatch(Name, C.Text);
    EXPECT_EQ(Joined(C.Messages), Store.ErrorText.Text());
    // The text and the empty flag must agree, because callers may ask for either one.
    EXPECT_EQ(C.Messages.empty(), Store.ErrorText.empty());
    // An entry is made whatever the text holds, even when each of its lines is faulty.
    ASSERT_EQ(1, Store.PatchCount());
    ASSERT_EQ(1u, Store.Names.size());
    EXPECT_EQ(Name, Store.PatchName(0));
    ExpectRecords(C.Records, RecordsOf(Store, 0));
  }
}

TEST(UPReader, NewStoreIsEmpty) {
  TPReader Store;
  EXPECT_EQ(0, Store.PatchCount());
  EXPECT_TRUE(Store.Names.empty());
  EXPECT_EQ("", Store.ErrorText.Text());
}

// A text that could be read but has nothing to apply is no error: it gives an entry with 0
// records. In the last text the NUL comes first, so the data line behind it is not seen.
TEST(UPReader, FileWithoutDataLinesGivesEmptyEntry) {
  for (std::string Text : {""s, "; only a comment\r\n\r\n \t ;x\r\n"s, "\0" "1:00 01"s}) {
    SCOPED_TRACE(Text);
    TPReader Store;
    Store.ParsePatch("p.vkp", Text);
    EXPECT_EQ("", Store.ErrorText.Text());
    ASSERT_EQ(1, Store.PatchCount());
    EXPECT_EQ(0, Store.RecordCount(0));
  }
}

// A file that cannot be read differs from an empty one: it leaves an error and adds neither a name
// nor an entry.
TEST(UPReader, UnreadablePathGivesNoEntry) {
  TempDir Dir;
  struct Row {
    const char* Name;
    // Run just before its load, so each obstacle is created only when its row is reached.
    std::function<std::string()> MakePath;
  };
  // Kept open beyond the row because closing the descriptor would release the lock before the load
  // meets it.
  int LockFd = -1;
  const Row Rows[] = {
      {"missing file", [&] { return Dir / "none.vkp"; }},
      {"folder", [&] {
         ::mkdir((Dir / "d.vkp").c_str(), 0755);
         return Dir / "d.vkp";
       }},
      // A FIFO would block an ordinary open until a writer comes.
      {"FIFO", [&] {
         // Non-fatal, since an ASSERT returns no value and cannot be used in a lambda that returns
         // a string.
         EXPECT_EQ(0, ::mkfifo((Dir / "x.vkp").c_str(), 0644));
         return Dir / "x.vkp";
       }},
      {"held for writing", [&] {
         WriteFile(Dir / "w.vkp", "1:00 01");
         LockFd = ::open((Dir / "w.vkp").c_str(), O_RDWR);
         // An flock lock belongs to the open file, not to the process, so the loader's own open in
         // this same process conflicts with it. The load has to report this instead of waiting for
         // a release that comes only after the loop.
         EXPECT_EQ(0, ::flock(LockFd, LOCK_EX));
         return Dir / "w.vkp";
       }},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    TPReader Store;
    Store.LoadPatch(R.MakePath());
    EXPECT_EQ(MsgCannotReadPatch, Store.ErrorText.Text());
    EXPECT_EQ(0, Store.PatchCount());
    EXPECT_TRUE(Store.Names.empty());
  }
  if (LockFd >= 0)
    ::close(LockFd);
}

// Each load replaces the error text but appends its entry. The missing file adds none, so four
// loads give three entries, and loading one path twice gives two. Both files have a faulty first
// line and a good second one, so each load leaves a message and a record together.
TEST(UPReader, LoadsInARowKeepEarlierEntries) {
  TempDir Dir;
  WriteFile(Dir / "a.vkp", "abc\r\n10:aa bb");
  WriteFile(Dir / "b.vkp", "z:00 01\r\n20:cc dd");
  TPReader Store;
  Store.LoadPatch(Dir / "a.vkp");
  EXPECT_EQ(MsgBadPatch, Store.ErrorText.Text());
  Store.LoadPatch(Dir / "b.vkp");
  EXPECT_EQ(MsgBadPatchAddress, Store.ErrorText.Text());
  Store.LoadPatch(Dir / "missing.vkp");
  EXPECT_EQ(MsgCannotReadPatch, Store.ErrorText.Text());
  Store.LoadPatch(Dir / "a.vkp");
  EXPECT_EQ(MsgBadPatch, Store.ErrorText.Text());

  ASSERT_EQ(3, Store.PatchCount());
  ASSERT_EQ(3u, Store.Names.size());
  EXPECT_EQ(Dir / "a.vkp", Store.PatchName(0));
  EXPECT_EQ(Dir / "b.vkp", Store.PatchName(1));
  EXPECT_EQ(Dir / "a.vkp", Store.PatchName(2));
  ExpectRecords({{0x10, "AA", "BB"}}, RecordsOf(Store, 0));
  ExpectRecords({{0x20, "CC", "DD"}}, RecordsOf(Store, 1));
  ExpectRecords({{0x10, "AA", "BB"}}, RecordsOf(Store, 2));
}

TEST(UPReader, RecordLayoutAndAccessors) {
  TempDir Dir;
  WriteFile(Dir / "p.vkp", "1234:AABB CCDD\r\n+10\r\n5:0 1\r\n");
  // The path is kept as given, not normalised.
  const std::string Path = Dir.Path() + "/./p.vkp";
  TPReader Store;
  Store.LoadPatch(Path);
  EXPECT_EQ("", Store.ErrorText.Text());
  ASSERT_EQ(1, Store.PatchCount());
  EXPECT_EQ(Path, Store.PatchName(0));
  ASSERT_EQ(2, Store.RecordCount(0));

  // The address is stored low byte first, 0x1234 as 34 12 00 00, followed by the old bytes and
  // then the new ones.
  EXPECT_EQ("\x34\x12\x00\x00\xAA\xBB\xCC\xDD"s, Store.Records[0][0]);
  EXPECT_EQ(0x1234u, Store.RecordAddress(0, 0));
  EXPECT_EQ(2, Store.DataSize(0, 0));
  uint8_t Buffer[4] = {0x55, 0x55, 0x55, 0x55};
  Store.OldData(0, 0, Buffer);
  EXPECT_EQ("AABB5555", HexBytes(Buffer, 4));
  // Writing one byte further on shows that exactly two bytes are copied: AA stays in front, BB is
  // overwritten and the last 55 is untouched.
  Store.NewData(0, 0, Buffer + 1);
  EXPECT_EQ("AACCDD55", HexBytes(Buffer, 4));

  // A record without data bytes: the accessors copy nothing.
  EXPECT_EQ("\x15\x00\x00\x00"s, Store.Records[0][1]);
  EXPECT_EQ(0, Store.DataSize(0, 1));
  Store.OldData(0, 1, Buffer);
  Store.NewData(0, 1, Buffer);
  EXPECT_EQ("AACCDD55", HexBytes(Buffer, 4));
}

// The first line has no colon, and the 100000 lines after it are all joined onto it, so together
// they give one message and not one each. Then a record with two fields of 200000 digits must come
// through whole.
TEST(UPReader, LongFieldsAndManyContinuationLines) {
  const size_t Many = 100000;
  std::string Text = "start\r\n";
  for (size_t K = 0; K < Many; ++K)
    Text += "z\n";
  Text += "1:" + std::string(2 * Many, 'a') + " " + std::string(2 * Many, 'B') + "\r\n";
  TPReader Store;
  Store.ParsePatch("p.vkp", Text);
  EXPECT_EQ(MsgBadPatch, Store.ErrorText.Text());
  ASSERT_EQ(1, Store.RecordCount(0));
  ASSERT_EQ(static_cast<int>(Many), Store.DataSize(0, 0));
  std::vector<uint8_t> Old(Many), New(Many);
  Store.OldData(0, 0, Old.data());
  Store.NewData(0, 0, New.data());
  EXPECT_EQ(std::vector<uint8_t>(Many, 0xAA), Old);
  EXPECT_EQ(std::vector<uint8_t>(Many, 0xBB), New);
}

// Line ends, comments and joins are found wherever they fall: lines of every
// length, with each kind of line end, and a last line without one.
TEST(UPReader, LinesOfEveryLength) {
  // LF CR counts as two line ends, so it puts an empty line after each line, which must change
  // neither the records nor the joins.
  for (std::string_view End : {"\r\n", "\n", "\r", "\n\r"}) {
    for (size_t Pad = 0; Pad < 20; ++Pad) {
      SCOPED_TRACE(std::to_string(End.size()) + " " + std::to_string(Pad) + (End[0] == '\r' ? " CR" : " LF"));
      std::string Text;
      std::vector<Rec> Expected;
      for (uint32_t K = 0; K < 6; ++K) {
        const std::string Digit(1, static_cast<char>('0' + K));
        Text += std::string(Pad + K, ' ') + "A" + Digit + ":0" + Digit;
        // Every other line gets its new field from a continuation line.
        Text += K % 2 ? std::string(End) + std::string(Pad, '\t') + "1" : std::string(" 1");
        // The second digit of the new byte and a comment of changing length close the line; for
        // odd K they stand on the continuation line.
        Text += Digit + " ;" + std::string(Pad, 'x');
        // The last line stays without an end, so its record must be completed by the end of the
        // text.
        if (K < 5)
          Text += End;
        Expected.push_back({0xA0 + K, "0" + Digit, "1" + Digit});
      }
      TPReader Store;
      Store.ParsePatch("p.vkp", Text);
      EXPECT_EQ("", Store.ErrorText.Text());
      ASSERT_EQ(1, Store.PatchCount());
      ExpectRecords(Expected, RecordsOf(Store, 0));
    }
  }
}

// A file is read to its last byte whatever its size: a record that ends the
// file would lose its size match with the last byte missing.
TEST(UPReader, ReadsFilesOfAnySizeToTheEnd) {
  TempDir Dir;
  const std::string Record = "\r\n1:aa bb";
  // The sizes start with the smallest possible file, a lone semicolon before the record, and then
  // include 65536 with its neighbours and one byte more than 256 KiB.
  for (size_t Size : {Record.size() + 1, size_t{16}, size_t{4096}, size_t{65535}, size_t{65536},
                      size_t{65537}, size_t{262145}}) {
    SCOPED_TRACE(Size);
    std::string Text(Size - Record.size(), 'x');
    // Makes the filler a comment line, so the record at the very end is all that is parsed. The
    // smallest size leaves one filler character, so this index is valid.
    Text[0] = ';';
    WriteFile(Dir / "p.vkp", Text + Record);
    TPReader Store;
    Store.LoadPatch(Dir / "p.vkp");
    EXPECT_EQ("", Store.ErrorText.Text());
    ASSERT_EQ(1, Store.PatchCount());
    ExpectRecords({{1, "AA", "BB"}}, RecordsOf(Store, 0));
  }
}

// The messages of a load are kept as runs of one message on consecutive
// lines: runs of every length (the lengths where a run takes one more byte
// among them), runs that follow each other, runs after skipped lines or with
// lines joined onto their first, and clearing between uses. Text and
// WriteLines give the messages in order, the console lines in pieces as one
// text would; ForEachAt gives each with its line and joined count.
TEST(UPReader, MessagesKeepTheirOrderInRuns) {
  using M = TPatchMessage;
  // The messages get consecutive line numbers, starting after the skipped lines.
  struct Run {
    TPatchMessage Message;
    size_t Count;
    uint64_t Skip = 0;    // lines passed over before the run
    uint64_t Joined = 0;  // joined onto its first line
  };
  struct Row {
    const char* Name;
    std::vector<Run> Runs;
  } Rows[] = {
      {"none", {}},
      {"one", {{M::BadPatch, 1}}},
      {"unreadable file, no line", {{M::CannotReadPatch, 1, 0}}},
      {"each once", {{M::CannotReadPatch, 1}, {M::BadBaseOffset, 1}, {M::BadPatch, 1},
                     {M::BadPatchAddress, 1}, {M::SizeMismatch, 1}, {M::BadPatchData, 1}}},
      {"back to an earlier one", {{M::BadPatch, 2}, {M::BadPatchData, 1}, {M::BadPatch, 3}}},
      {"one byte a run at most", {{M::SizeMismatch, 8}, {M::BadPatch, 8}}},
      {"two bytes a run", {{M::SizeMismatch, 9}, {M::BadPatch, 1024}, {M::SizeMismatch, 1}}},
      {"three bytes a run", {{M::BadPatchAddress, 1025}, {M::BadPatch, 1}}},
      {"long runs in turn", {{M::BadPatch, 300000}, {M::BadPatchData, 70000}, {M::BadPatch, 5}}},
      {"a gap splits a run", {{M::BadPatch, 3}, {M::BadPatch, 2, 1}, {M::BadPatch, 1, 200000}}},
      {"joined lines split a run", {{M::BadPatch, 2}, {M::BadPatch, 3, 0, 2}, {M::BadPatch, 1, 5, 1}}},
      {"far lines", {{M::BadPatchData, 1, uint64_t(1) << 40, uint64_t(1) << 33}, {M::BadPatch, 2}}},
  };
  // Shared by all rows, so anything that Clear leaves behind would show up in the next row.
  TPatchMessages Messages;
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    Messages.Clear();
    std::vector<std::string_view> Expected;
    std::string ExpectedAt, At;
    uint64_t Line = R.Runs.empty() || R.Runs[0].Message != M::CannotReadPatch ? 1 : 0;
    for (const Run& Each : R.Runs) {
      Line += Each.Skip;
      for (size_t K = 0; K < Each.Count; ++K, ++Line) {
        // Only the first message of a run carries joined lines; the others have 0.
        uint64_t Joined = K == 0 ? Each.Joined : 0;
        Messages.Add(Each.Message, Line, Joined);
        Expected.push_back(MessageText(Each.Message));
        ExpectedAt += std::to_string(Line) + "+" + std::to_string(Joined) + " ";
      }
      // Moves past the joined lines before the next run. The row with joined lines gives 1+0 2+0
      // 3+2 4+0 5+0, then 5 + 1 + 2 + 5 = 13 for the last one, 13+1.
      Line += Each.Joined;
    }
    EXPECT_EQ(Expected.empty(), Messages.empty());
    EXPECT_EQ(Joined(Expected), Messages.Text());
    std::vector<std::string_view> Texts;
    Messages.ForEachAt([&](TPatchMessage Message, uint64_t L, uint64_t J) {
      Texts.push_back(MessageText(Message));
      At += std::to_string(L) + "+" + std::to_string(J) + " ";
    });
    EXPECT_EQ(Joined(Expected), Joined(Texts));
    // Compares as a plain condition, because a failure that printed both texts would list several
    // hundred thousand entries.
    EXPECT_TRUE(ExpectedAt == At) << "lines differ";
    std::string Lines;
    for (std::string_view Text : Expected)
      Lines.append("  - ").append(Text).append("\r\n");
    std::string Out;
    // Capture has to end before the next row, since Out lives only for this one; the console is
    // restored before the results are checked.
    os::CaptureConsole(&Out);
    Messages.WriteLines("  - ");
    os::CaptureConsole(nullptr);
    EXPECT_TRUE(Lines == Out) << "lines differ, " << Lines.size() << " bytes expected, "
                              << Out.size() << " written";
  }
}

// Each message belongs to a line of the file, counted as the parser splits
// lines, with the number of lines joined onto it; the cursor gives that line
// exactly as it stands.
TEST(UPReader, MessagesCarryTheirLines) {
  struct Case {
    const char* Name;
    std::string Text;
    std::string Expected;  // per message: line "+" joined " " message " [" text "]" and "\n"
  };
  const Case Cases[] = {
      {"CR LF", "1:00 01\r\n2:00\r\n3:00 01\r\nz:00 01\r\n",
       "2+0 Error in patch! [2:00]\n4+0 Patch address is invalid! [z:00 01]\n"},
      {"LF", "1:00 01\n2:00\nz:00 01\n", "2+0 Error in patch! [2:00]\n3+0 Patch address is invalid! [z:00 01]\n"},
      {"lone CR", "1:00 01\r2:00\rz:00 01\r", "2+0 Error in patch! [2:00]\n3+0 Patch address is invalid! [z:00 01]\n"},
      {"mixed, LF CR is two lines", "1:00\n\r2:00\r\n3:00\r4:00",
       "1+0 Error in patch! [1:00]\n3+0 Error in patch! [2:00]\n4+0 Error in patch! [3:00]\n"
       "5+0 Error in patch! [4:00]\n"},
      {"continuation lines", "1:00\r\n; c\r\n\r\n01 02\r\n03\r\n2:00 0102\r\n",
       "1+2 Size of source data and result data is not equal! [1:00]\n"
       "6+0 Size of source data and result data is not equal! [2:00 0102]\n"},
      {"onto a comment-only first line", "; title\r\nabc\r\n\r\ndef\r\n1:00 01\r\nzz:0 0\r\n",
       "1+2 Error in patch! [; title]\n6+0 Patch address is invalid! [zz:0 0]\n"},
      {"onto a first line without colon", "abc\r\ndef\r\n1:00", "1+1 Error in patch! [abc]\n3+0 Error in patch! [1:00]\n"},
      {"onto a first base-offset line", "+1\r\n100\r\n1:00", "1+1 Firmware address is invalid! [+1]\n"},
      {"after a base-offset line", "+100\r\n1:00 01\r\n\t10 :00 01 ; x\r\n",
       "3+0 Patch address is invalid! [\t10 :00 01 ; x]\n"},
      {"bad base-offset line", "1:0\r\n+zz\r\n01\r\n2:00",
       "1+1 Size of source data and result data is not equal! [1:0]\n2+0 Firmware address is invalid! [+zz]\n"},
      {"fault on the last line", "1:00 01\r\n2:00 01\r\n3:gg 00\r\n", "3+0 Error in patch data! [3:gg 00]\n"},
      {"no final line end", "1:00 01\n2:00 0", "2+0 Size of source data and result data is not equal! [2:00 0]\n"},
      {"a run, then a gap", ":\n:\n:\n\n:\n", "1+0 Error in patch! [:]\n2+0 Error in patch! [:]\n3+0 Error in patch! [:]\n"
                                               "5+0 Error in patch! [:]\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPReader Store;
    Store.ParsePatch("p.vkp", C.Text);
    TPatchLineCursor Lines(C.Text);
    std::string Got;
    Store.ErrorText.ForEachAt([&](TPatchMessage Message, uint64_t Line, uint64_t Joined) {
      std::string_view Text;
      // Gives the line without its line end but with its spacing and comment, and without the
      // lines joined onto it.
      EXPECT_TRUE(Lines.Line(Line, Text));
      Got += std::to_string(Line) + "+" + std::to_string(Joined) + " " +
             std::string(MessageText(Message)) + " [" + std::string(Text) + "]\n";
    });
    EXPECT_EQ(C.Expected, Got);
  }
}

// The lines of a text as the parser splits them, and its description: the
// comment lines at its top.
TEST(UPReader, LinesAndDescription) {
  // Mixes the line ends CR LF, CR and LF, and leaves spaces around a comment to show what each
  // function keeps: the cursor returns them, the description trims them.
  std::string Text = "; Bigger font\r\n\r\n  ;  in the menus ;x \r;\n+100\n; not this\n";
  TPatchLineCursor Lines(Text);
  const char* Expected[] = {"; Bigger font", "", "  ;  in the menus ;x ", ";", "+100", "; not this"};
  std::string_view Line;
  for (uint64_t N = 1; N <= 6; ++N) {
    ASSERT_TRUE(Lines.Line(N, Line));
    EXPECT_EQ(Expected[N - 1], Line);
  }
  EXPECT_FALSE(Lines.Line(7, Line));
  // The blank line is passed over, and only the first semicolon of a line is removed. The lone
  // semicolon adds an empty third line, which explains the LF at the end. The data part begins at
  // "+100", so the later comment is left out.
  EXPECT_EQ("Bigger font\nin the menus ;x\n", PatchDescription(Text));
  EXPECT_EQ("", PatchDescription("1:00 01\r\n; after\r\n"));
  EXPECT_EQ("", PatchDescription(""));
  // The explicit length carries the NUL into the string; the description ends at it, as the parser
  // does.
  EXPECT_EQ("a", PatchDescription(std::string("; a\0; b", 7)));
}

// A file of many faulty lines gives its messages line by line in file order,
// however long the runs of one message.
TEST(UPReader, ManyFaultyLinesGiveTheirMessagesInOrder) {
  std::string Text;
  std::vector<std::string_view> Expected;
  // Adds the line and its expected message together, so the two lists cannot get out of step. Each
  // text used here holds a colon or starts with a plus, so none is joined onto the line before it.
  auto Add = [&](std::string_view Line, std::string_view Message, size_t Count) {
    for (size_t K = 0; K < Count; ++K) {
      Text.append(Line).append("\n");
      Expected.push_back(Message);
    }
  };
  Add(":", MsgBadPatch, 40000);
  Add("g:", MsgBadPatchAddress, 1);
  Add("1:00 0011", MsgSizeMismatch, 20000);
  Add("1:g0 00", MsgBadPatchData, 3);
  // Alternating messages make 2000 runs of length one, the opposite of the long runs before.
  for (int K = 0; K < 1000; ++K) {
    Add(":", MsgBadPatch, 1);
    Add("g:", MsgBadPatchAddress, 1);
  }
  Add("+g", MsgBadBaseOffset, 1);
  Text += ":\n";  // after the end of the parse
  TPReader Store;
  Store.ParsePatch("p.vkp", Text);
  EXPECT_TRUE(Joined(Expected) == Store.ErrorText.Text());
  ASSERT_EQ(1, Store.PatchCount());
  // Only the three lines with bad hex leave a record; the other faults drop theirs.
  EXPECT_EQ(3, Store.RecordCount(0));
}

// The strings of a list stay as they were added when the ends move from 32
// to 64 bits: by one string that crosses the limit, by a reservation that
// would, and at an empty list; and after Clear the list starts narrow again.
TEST(UPReader, StringListsKeepTheirStringsWhenTheyGrowWide) {
  struct Row {
    const char* Name;
    // The value ~0 matches no index, so the row that uses it makes no reservation.
    size_t ReserveAt, ReserveSize;  // reserve before string ReserveAt
  } Rows[] = {
      {"no reservation", ~size_t(0), 0},
      {"reservation past the limit", 2, 100},
      {"reservation on an empty list", 0, 40},
      {"reservation below the limit", 1, 5},
  };
  // The lengths add up to 12 before the ten-character string, which takes them to 22, past the
  // limit of 16. Empty strings and a leading NUL check that lengths come from the stored ends and
  // not from the contents.
  const std::vector<std::string> Items = {"ab", "", "\0cd"s, "efghij", "k", "", "lmnopqrstu", "v"};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    TDSArray List(16);
    // The second round fills the same list after it has grown, so Clear must bring it back to a
    // usable start.
    for (int Round = 0; Round < 2; ++Round) {
      List.Clear();
      for (size_t K = 0; K < Items.size(); ++K) {
        if (K == R.ReserveAt)
          List.Reserve(3, R.ReserveSize);
        // Alternates the two ways to add a string: a copy, or zeroed space filled in afterwards.
        // The pointer is fetched after the space is added, because growing the list may move its
        // data.
        if (K % 2)
          List.Add(Items[K]);
        else {
          List.AddZeroed(Items[K].size());
          Items[K].copy(List.Data(K), Items[K].size());
        }
      }
      ASSERT_EQ(Items.size(), List.Count());
      for (size_t K = 0; K < Items.size(); ++K)
        EXPECT_EQ(Items[K], List[K]) << "string " << K;
    }
  }
}

TEST(UPReader, HexToBytes) {
  struct Row {
    std::string_view Text;
    size_t Count;
    // The number of whole bytes converted before the first bad pair. Anything below Count means
    // bad input.
    size_t Written;
    const char* Bytes;  // the 4-byte destination afterwards, hex
  };
  // Conversion stops at the first pair that is not two digits and leaves the rest of the
  // destination alone: "12g0" writes 12 and returns 1. One good digit in a pair is not enough, so
  // "9/" writes nothing, and a sign or a blank counts as no digit. Count limits the work even when
  // the text is longer.
  const Row Rows[] = {
      {"", 0, 0, "55555555"},
      {"aB", 1, 1, "AB555555"},
      {"0f1E", 2, 2, "0F1E5555"},
      {"0f1E", 1, 1, "0F555555"},
      {"0g12", 2, 0, "55555555"},
      {"12g0", 2, 1, "12555555"},
      {"12 3", 2, 1, "12555555"},
      {"-1", 1, 0, "55555555"},
      {"00ffFF10", 4, 4, "00FFFF10"},
      // The neighbours of the digit ranges, and a digit with its high bit set.
      {"9/", 1, 0, "55555555"},
      {"9:", 1, 0, "55555555"},
      {"@a", 1, 0, "55555555"},
      {"FG", 1, 0, "55555555"},
      {"`f", 1, 0, "55555555"},
      {"fg", 1, 0, "55555555"},
      {"1\xB1", 1, 0, "55555555"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(std::string(R.Text) + " / " + std::to_string(R.Count));
    // Filled with 0x55 so that bytes which must not be written can be told from converted ones,
    // including those past Count.
    uint8_t Dest[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(R.Written, HexToBytes(R.Text, Dest, R.Count));
    EXPECT_EQ(R.Bytes, HexBytes(Dest, 4));
  }
}

}  // namespace
