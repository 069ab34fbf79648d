// Tests of the firmware reader: report lines and address-space reads.
#include "UFwReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "FwReaderSupport.h"
#include "LinearRead.h"
#include "TestSupport.h"
#include "UShared.h"

using namespace testsupport;

namespace {

// The length comes from the list, so zero bytes stay in the string, where construction from a C
// string would stop at the first one.
std::string Bytes(std::initializer_list<uint8_t> L) { return std::string(L.begin(), L.end()); }

// ---- Open and its report lines ---------------------------------------------

TEST(FwReaderOpen, SswHeaderFields) {
  // Each row sets the header bytes that choose a report line. A refused version leaves Expected
  // empty and fills Error, an accepted one does the reverse.
  struct Case {
    uint8_t Version, Cid, Color;
    uint32_t Platform;
    uint32_t HashLength;   // what the file holds for its one block
    std::string Expected;  // the lines after "File size:" and "Firmware format:"
    std::string Error;
  };
  // Builds the lines that follow the format line. The block line is constant because each file
  // gets the same single block, 16 bytes at 0x1000.
  auto Accepted = [](const char* Version, const char* Fs, const char* Color, const char* Cid) {
    return Lines({std::string("BABE version:    ") + Version, std::string("FS version:      ") + Fs,
                  std::string("Color:           ") + Color, std::string("CID:             ") + Cid,
                  "Block count:     1", "",
                  "Block in address space: address: 00001000, size: 00000010"});
  };
  // Versions 3 and 4 are accepted and their neighbours 2 and 5 refused, with 0 and 255 as the ends
  // of the byte. The CID rows 49, 50, 99 and 100 stand on both sides of each edge of the 50..99
  // range. HashLength has to change with them: with the wrong entry size the reader would look for
  // the block record at the wrong offset and the block line would differ.
  const Case Cases[] = {
      {3, 49, 0xFF, 0x20001000, 1, Accepted("3", "DB2010", "BLUE", "49"), ""},
      {4, 49, 0xFF, 0x20001000, 1, Accepted("4", "DB2010", "BLUE", "49"), ""},
      {0, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 0!"},
      {1, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 1!"},
      {2, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 2!"},
      {5, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 5!"},
      {255, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 255!"},
      // The CID decides the hash entry size: 20 bytes for 50..99, else 1.
      {3, 50, 0xFF, 0x20001000, 20, Accepted("3", "DB2010", "BLUE", "50"), ""},
      {3, 99, 0xFF, 0x20001000, 20, Accepted("3", "DB2010", "BLUE", "99"), ""},
      {4, 100, 0xFF, 0x20001000, 1, Accepted("4", "DB2010", "BLUE", "100"), ""},
      {3, 0, 0xFF, 0x20001000, 1, Accepted("3", "DB2010", "BLUE", "0"), ""},
      {3, 49, 0x60, 0x20001000, 1, Accepted("3", "DB2010", "BROWN", "49"), ""},
      {3, 49, 0x00, 0x20001000, 1, Accepted("3", "DB2010", "RED", "49"), ""},
      {3, 49, 0x61, 0x20001000, 1, Accepted("3", "DB2010", "RED", "49"), ""},
      {3, 49, 0xFF, 0x20000100, 1, Accepted("3", "DB2000", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x20003000, 1, Accepted("3", "DB2012", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x20010000, 1, Accepted("3", "PNX5230", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x21100000, 1, Accepted("3", "DB2020", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x00000000, 1, Accepted("3", "DB????", "BLUE", "49"), ""},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE("version " + std::to_string(C.Version) + " cid " + std::to_string(C.Cid) +
                 " color " + std::to_string(C.Color) + " platform " + std::to_string(C.Platform));
    SswBuilder B;
    B.Version = C.Version;
    B.Cid = C.Cid;
    B.Color = C.Color;
    B.Platform = C.Platform;
    B.HashLength = C.HashLength;
    B.Add(0x1000, Ramp(16));
    // The size depends on the hash length: 896 header bytes, the hash, 8 bytes of block record and
    // 16 of data, so 921 bytes with a 1-byte hash and 940 with a 20-byte one.
    std::string File = B.Build();
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw");
    // The two fixed lines are expected for refused versions too: the size and the format are
    // printed before the version is checked.
    EXPECT_TRANSCRIPT(Lines({"File size:       " + std::to_string(File.size()),
                             "Firmware format: SSW (BABE)"}) +
                          C.Expected,
                      Out);
    EXPECT_EQ(C.Error, Reader.ErrorText);
  }
}

// Covers the two report styles and how ties, empty blocks and a table that ends early appear in
// them. A file with a single block gets one plain line even when the full listing is asked for.
TEST(FwReaderOpen, BlockReports) {
  struct Case {
    const char* Name;
    std::vector<SswBlock> Blocks;
    // The count written in the header. Without a value it is the number of blocks given; a larger
    // value makes the table run past the end of the file.
    std::optional<uint32_t> Count;
    std::string Tail;  // bytes after the last record
    bool Full;
    std::vector<std::string> Expected;  // the lines after "Block count:"
  };
  // In the tie row, blocks 2 and 3 both start at 0x1000 and 2 is named first; blocks 1 and 2 both
  // end at 0x2010 (0x2000 + 0x10 and 0x1000 + 0x1010) and 1 is named last. Records beyond the file
  // read as address 0 and size 0, so their listed end is 0 - 1 = FFFFFFFF. In the last row the
  // five tail bytes hold the whole address 0x5000 and one size byte, 08; the absent size bytes
  // count as 0, which gives size 8.
  const Case Cases[] = {
      {"one block, full report", {{0x1000, Ramp(16), {}}}, {}, "", true,
       {"", "Block in address space: address: 00001000, size: 00000010"}},
      {"summary", {{0x3000, Ramp(0x10), {}}, {0x1000, Ramp(0x20), {}}, {0x2000, Ramp(0x100), {}}},
       {}, "", false,
       {"", "First block in address space: N 2, address: 00001000, size: 00000020",
        "Last block in address space:  N 1, address: 00003000, size: 00000010"}},
      {"full listing in address order",
       {{0x3000, Ramp(0x10), {}}, {0x1000, Ramp(0x20), {}}, {0x2000, Ramp(0x100), {}}}, {}, "", true,
       {"", "Blocks in address space:",
        "Block N 2, addresses: 00001000 - 0000101F, size: 00000020",
        "Block N 3, addresses: 00002000 - 000020FF, size: 00000100",
        "Block N 1, addresses: 00003000 - 0000300F, size: 00000010"}},
      {"equal lowest starts and equal highest ends: lower numbers win",
       {{0x2000, Ramp(0x10), {}}, {0x1000, Ramp(0x1010), {}}, {0x1000, Ramp(8), {}}}, {}, "", false,
       {"", "First block in address space: N 2, address: 00001000, size: 00001010",
        "Last block in address space:  N 1, address: 00002000, size: 00000010"}},
      {"equal starts listed in block order, size 0 ends one below its start",
       {{0x2000, Ramp(4), {}}, {0x1000, "", {}}, {0x1000, Ramp(8), {}}}, {}, "", true,
       {"", "Blocks in address space:",
        "Block N 2, addresses: 00001000 - 00000FFF, size: 00000000",
        "Block N 3, addresses: 00001000 - 00001007, size: 00000008",
        "Block N 1, addresses: 00002000 - 00002003, size: 00000004"}},
      {"table cut short, summary", {{0x1000, Ramp(4), {}}}, 3, "", false,
       {"", "First block in address space: N 2, address: 00000000, size: 00000000",
        "Last block in address space:  N 1, address: 00001000, size: 00000004"}},
      {"table cut short inside a record, full listing", {{0x1000, Ramp(4), {}}}, 4,
       Bytes({0x00, 0x50, 0x00, 0x00, 0x08}), true,
       {"", "Blocks in address space:",
        "Block N 3, addresses: 00000000 - FFFFFFFF, size: 00000000",
        "Block N 4, addresses: 00000000 - FFFFFFFF, size: 00000000",
        "Block N 1, addresses: 00001000 - 00001003, size: 00000004",
        "Block N 2, addresses: 00005000 - 00005007, size: 00000008"}},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SswBuilder B(3, C.Count, 0, C.Blocks);
    // A record's data directly follows its 8 bytes of address and size, so the tail lands where
    // the next record is expected and is read as block 2.
    std::string File = B.BuildHashed() + C.Tail;
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw", NoAddress, C.Full);
    // The head shows the count from the header, not the number of records found: one record under
    // a count of 3 still prints 3.
    EXPECT_TRANSCRIPT(SswReportHead(File.size(), B.BlockCount.value_or(C.Blocks.size())) + Lines(C.Expected), Out);
    EXPECT_EQ("", Reader.ErrorText);
  }
}

// Checks how the format is chosen, which counts are accepted, and how far the report gets before
// each failure.
TEST(FwReaderOpen, FormatsCountsAndFailures) {
  std::string Header896 = SswBuilder(3, 1, 0, {}).Build();  // exactly 896 bytes, starts BA BE
  struct Case {
    const char* Name;
    std::optional<std::string> File;  // nullopt: the path does not exist
    // NoAddress stands for no base given. RAW data needs a base, while SSW takes its addresses
    // from the block table.
    uint32_t Base;
    std::string Expected;
    std::string_view Error;
  };
  // SSW takes both the BA BE start and more than 896 bytes; anything else is RAW. At 897 bytes
  // there is room for one hash byte but no record, so the block reads as address 0, size 0. A
  // count of 1048576 is accepted even when the file is far too short for it, and one more is
  // refused. The count is printed before it is refused, and unsigned, as 4294967295 shows. The
  // 66444 bytes are 896 + 65536 hash bytes + 8 + 4.
  const Case Cases[] = {
      {"missing file", std::nullopt, 0, "", MsgCannotOpenFirmware},
      {"RAW without base address", Ramp(1234), NoAddress, Lines({"File size:       1234"}),
       MsgAddressNotDefined},
      {"RAW of 1234 bytes at 0", Ramp(1234), 0,
       RawReportHead(1234, 0),
       ""},
      {"896 bytes starting BA BE are RAW", Header896, 0x44140000,
       RawReportHead(896, 0x44140000),
       ""},
      {"BE BA is RAW", Bytes({0xBE, 0xBA}) + Fill(998, 0), 0x100,
       RawReportHead(1000, 0x100),
       ""},
      {"897 bytes starting BA BE are SSW", Header896 + Bytes({0x5A}), NoAddress,
       SswReportHead(897, 1) + Lines({"", "Block in address space: address: 00000000, size: 00000000"}),
       ""},
      {"SSW ignores a base address", SswBuilder(3, {}, 1, {{0x1000, Ramp(16)}}).Build(), 0x1234,
       SswReportHead(921, 1) + Lines({"", "Block in address space: address: 00001000, size: 00000010"}),
       ""},
      {"block count 0", SswBuilder(3, 0, 1, {}).Build(), NoAddress, SswReportHead(897, 0), MsgNoBlocks},
      {"block count 0xFFFFFFFF", SswBuilder(3, 0xFFFFFFFF, 0, {{0x1000, Ramp(16)}}).Build(),
       NoAddress, SswReportHead(920, 4294967295), MsgTooManyBlocks},
      {"block count 1048577 past the end", SswBuilder(3, 1048577, 1, {}).Build(), NoAddress,
       SswReportHead(897, 1048577), MsgTooManyBlocks},
      {"block count 1048576 past the end", SswBuilder(3, 1048576, 1, {}).Build(), NoAddress,
       SswReportHead(897, 1048576) +
           Lines({"", "First block in address space: N 1, address: 00000000, size: 00000000",
                  "Last block in address space:  N 1, address: 00000000, size: 00000000"}),
       ""},
      {"block count 65536, one record present",
       SswBuilder(3, 65536, 65536, {{0x1000, Ramp(4)}}).Build(), NoAddress,
       SswReportHead(66444, 65536) +
           Lines({"", "First block in address space: N 2, address: 00000000, size: 00000000",
                  "Last block in address space:  N 1, address: 00001000, size: 00000004"}),
       ""},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case has a file of its own, named after it, so the path of the missing file was not
    // created by an earlier case. A case name therefore must not contain a slash.
    std::string Path = Dir / C.Name;
    if (C.File)
      WriteFile(Path, *C.File);
    TFwReader Reader;
    EXPECT_TRANSCRIPT(C.Expected, OpenCaptured(Reader, Path, C.Base));
    EXPECT_EQ(C.Error, Reader.ErrorText);
    // Failures that come before the contents are interpreted must leave no open handle behind. The
    // handle is not checked for a bad block count.
    if (C.Error == MsgAddressNotDefined || C.Error == MsgCannotOpenFirmware) {
      EXPECT_EQ(os::NoFile, Reader.FileHandle);
    }
  }
  SCOPED_TRACE("a folder");
  TFwReader Reader;
  // Base 0 is a valid address, so the refusal can only be about the folder itself and not about an
  // undefined base. Nothing is printed, not even a size.
  EXPECT_EQ("", OpenCaptured(Reader, Dir.Path(), 0));
  EXPECT_EQ(MsgCannotOpenFirmware, Reader.ErrorText);
}

TEST(FwReaderOpen, FilesOfTwoGiBAndMore) {
  // Sparse files: their size costs no disk. The size is printed unsigned; a
  // file of 4 GiB or more cannot be addressed by the format and is refused.
  constexpr uint64_t GiB = uint64_t(1) << 30;
  SswBuilder B;
  B.Add(0x1000, Ramp(16));
  struct Case {
    const char* Name;
    std::string Head;  // the first bytes; the rest of the file reads as 0
    uint64_t Size;
    uint32_t Base;
    std::string Expected;
    std::string_view Error;
  };
  // The accepted sizes lie above 2^31, where a signed 32-bit size would turn negative, and run up
  // to 2^32 - 1, the largest that 32 bits hold. 4 GiB + 100 would look like a 100-byte file if the
  // size were cut to 32 bits.
  const Case Cases[] = {
      {"RAW of 2 GiB + 1", Ramp(10), 2 * GiB + 1, 0,
       RawReportHead(2 * GiB + 1, 0),
       ""},
      {"RAW of 4 GiB - 1", Ramp(10), 4 * GiB - 1, 0,
       RawReportHead(4 * GiB - 1, 0),
       ""},
      {"SSW of 3 GiB", B.BuildHashed(), 3 * GiB, NoAddress,
       SswReportHead(3 * GiB, 1) + Lines({"", "Block in address space: address: 00001000, size: 00000010"}),
       ""},
      {"RAW of 4 GiB", Ramp(10), 4 * GiB, 0, "", MsgCannotOpenFirmware},
      {"SSW of 4 GiB + 100", B.BuildHashed(), 4 * GiB + 100, NoAddress, "", MsgCannotOpenFirmware},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "big.bin", C.Head);
    // Lengthens the file after its head is written; the added bytes read as 0. The sizes need a
    // 64-bit off_t, and the assertion stops the test if the file system refuses them.
    ASSERT_EQ(0, ::truncate((Dir / "big.bin").c_str(), static_cast<off_t>(C.Size)));
    TFwReader Reader;
    EXPECT_TRANSCRIPT(C.Expected, OpenCaptured(Reader, Dir / "big.bin", C.Base));
    EXPECT_EQ(C.Error, Reader.ErrorText);
    // A refused file must leave no open handle, and there is nothing to read from it, so the read
    // below is skipped.
    if (!C.Error.empty()) {
      EXPECT_EQ(os::NoFile, Reader.FileHandle);
      continue;
    }
    uint8_t Got[4];
    char Mark;
    // Base 0 marks the RAW rows. There, address 8 gives the last two head bytes, 8 and 9, and then
    // two zeros from the sparse part. The SSW block covers 0x1000..0x100F, so 0x100E gives 14 and
    // 15 and then two 0xFF: the file goes on, but no block covers those addresses.
    Reader.ReadRange(C.Base == 0 ? 8 : 0x100E, 4, Got, Mark);
    EXPECT_EQ(C.Base == 0 ? Bytes({8, 9, 0, 0}) : Bytes({14, 15, 0xFF, 0xFF}),
              std::string(Got, Got + 4));
  }
}

// ---- ReadRange ---------------------------------------------------------------

struct ReadCase {
  uint32_t Address, Count;
  std::string Expected;
  // A space when a block covers every address of the read, '<' when some address lies in no block.
  // An empty read gives a space.
  char Mark;
};

void ExpectReads(TFwReader& Reader, const std::vector<ReadCase>& Cases) {
  for (const ReadCase& C : Cases) {
    SCOPED_TRACE(HexDWord(C.Address) + " + " + HexDWord(C.Count));
    // Four guard bytes follow the requested range, so a write past Count shows up as a changed
    // 0x5A instead of corrupting memory.
    std::string Buffer(C.Count + 4, '\x5A');
    // Neither of the two valid marks, so a read that leaves Mark unset fails the comparison.
    char Mark = 'x';
    Reader.ReadRange(C.Address, C.Count, reinterpret_cast<uint8_t*>(Buffer.data()), Mark);
    EXPECT_IMAGE(C.Expected, Buffer.substr(0, C.Count));
    EXPECT_EQ(Fill(4, 0x5A), Buffer.substr(C.Count)) << "written past Count";
    EXPECT_EQ(C.Mark, Mark);
  }
}

// The block is chosen where a run starts and is then used to its end, even if another block begins
// inside it. The read from 0x0000 therefore stays 0x11 throughout, while one that starts at 0x1000
// gets 0x22. The read from 0x1800 takes 0x800 bytes from the inner block, which ends at 0x2000,
// and only there chooses again and goes on with 0x11.
TEST(FwReaderReadRange, OverlapIsDecidedAtEachRunStart) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw",
            SswBuilder().Add(0x0000, Fill(0x3000, 0x11)).Add(0x1000, Fill(0x1000, 0x22)).BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ExpectReads(Reader, {
                          {0x0000, 0x3000, Fill(0x3000, 0x11), ' '},
                          {0x1000, 0x1000, Fill(0x1000, 0x22), ' '},
                          {0x1800, 0x1000, Fill(0x800, 0x22) + Fill(0x800, 0x11), ' '},
                      });
}

TEST(FwReaderReadRange, GapsOutsideAndCutShortData) {
  TempDir Dir;
  SswBuilder B;
  B.Add(0x1000, Ramp(0x100, 0x00)).Add(0x3000, Ramp(0x100, 0x80)).Add(0x4000, "");
  // Only the last block can be cut short this way, because the data of an earlier one would run on
  // into the next record.
  B.Add(0x5000, Ramp(0x80, 0x40)).Blocks.back().DeclaredSize = 0x100;  // file ends after 0x80
  WriteFile(Dir / "fw.ssw", B.BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  // Gaps are filled with 0xFF and set the mark. The long read from 0x10F0 ends at 0x3010 and takes
  // 16 bytes from each block with 0x1F00 filler bytes between. The empty block at 0x4000 supplies
  // nothing and does not stop the search for the one at 0x5000. At 0x5070 the file has 16 bytes
  // left; the rest is 0xFF too, but the mark stays a space because the declared size covers those
  // addresses.
  ExpectReads(Reader, {
                          {0x1010, 0x20, Ramp(0x20, 0x10), ' '},
                          {0x10F0, 0x20, Ramp(0x10, 0xF0) + Fill(0x10, 0xFF), '<'},
                          {0x2FF0, 0x20, Fill(0x10, 0xFF) + Ramp(0x10, 0x80), '<'},
                          {0x10F0, 0x1F20, Ramp(0x10, 0xF0) + Fill(0x1F00, 0xFF) + Ramp(0x10, 0x80), '<'},
                          {0x0000, 0x100, Fill(0x100, 0xFF), '<'},
                          {0x3FF0, 0x1020, Fill(0x1010, 0xFF) + Ramp(0x10, 0x40), '<'},
                          {0x5070, 0x20, Ramp(0x10, 0xB0) + Fill(0x10, 0xFF), ' '},
                          {0x6000, 0x10, Fill(0x10, 0xFF), '<'},
                          {0x1000, 0, "", ' '},
                      });
}

// A file cut after it was opened: what it no longer gives reads as 0xFF
// (never what the buffer held before), through the page cache and through
// long reads straight from the file; the range mark stays blank.
TEST(FwReaderReadRange, AFileCutAfterOpenReadsFFPastItsNewEnd) {
  TempDir Dir;
  const std::string Image = Ramp(0x30000, 0x10);
  WriteFile(Dir / "fw.raw", Image);
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.raw", 0x1000);
  ASSERT_EQ("", Reader.ErrorText);
  ASSERT_EQ(0, ::truncate((Dir / "fw.raw").c_str(), 0x10010));
  ExpectReads(Reader, {
                          {0x11000, 0x20, Image.substr(0x10000, 0x10) + Fill(0x10, 0xFF), ' '},
                          {0x1000, 0x20000, Image.substr(0, 0x10010) + Fill(0xFFF0, 0xFF), ' '},
                          {0x21000, 0x100, Fill(0x100, 0xFF), ' '},
                          {0x1008, 0x10, Image.substr(8, 0x10), ' '},
                      });
}

TEST(FwReaderReadRange, NothingLiesPastTheAddressSpace) {
  TempDir Dir;
  SswBuilder B;
  B.Add(0xFFFFFF00, Fill(0x100, 0x33));
  // The declared end would be 0x100000F80, which is 0xF80 in 32 bits. An end computed that way
  // would lie below the start and make the block look empty.
  B.Add(0xFFFFFF80, Fill(0x100, 0x44)).Blocks.back().DeclaredSize = 0x1000;  // passes 2^32
  WriteFile(Dir / "fw.ssw", B.BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  // The read at 0xFFFFFFF0 gets 16 bytes up to the last address, then 0xFF and the '<' mark; it
  // does not go on at address 0. The first read crosses the start of the second block at
  // 0xFFFFFF80 but keeps the block it began in.
  ExpectReads(Reader, {
                          {0xFFFFFF70, 0x20, Fill(0x20, 0x33), ' '},
                          {0xFFFFFFF0, 0x20, Fill(0x10, 0x44) + Fill(0x10, 0xFF), '<'},
                          {0xFFFFFFFF, 0x10000, Fill(1, 0x44) + Fill(0xFFFF, 0xFF), '<'},
                          {0x00000000, 0x10, Fill(0x10, 0xFF), '<'},
                      });
}

// Reads Address + Count from Reader and from the literal search over File.
void ExpectReadLikeLinear(TFwReader& Reader, const std::string& File, uint32_t Address, uint32_t Count) {
  SCOPED_TRACE("read " + HexDWord(Address) + " + " + HexDWord(Count));
  std::string Expected, Actual(Count, '\0');
  char ExpectedMark, Mark;
  reference::LinearRead(Reader, File, Address, Count, Expected, ExpectedMark);
  Reader.ReadRange(Address, Count, reinterpret_cast<uint8_t*>(Actual.data()), Mark);
  // The fatal assertions leave only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop at the first difference.
  ASSERT_IMAGE(Expected, Actual);
  ASSERT_EQ(ExpectedMark, Mark);
}

TEST(FwReaderReadRange, MatchesTheLinearSearch) {
  TempDir Dir;
  // The fixed seed gives the same files and reads on each run, so the round named in a failure can
  // be repeated.
  std::mt19937 Rng(20240501);
  for (int Round = 0; Round < 900; ++Round) {
    // The first 300 rounds keep the drawn block order; later rounds go through the arrangements in
    // turn.
    std::string File = RandomFirmware(Rng, true, Round < 300 ? TArrangement::AsDrawn : Arrangements[Round % 3]);
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.ssw");
    // Also protects the modulo below: a block count of 0 is reported as an error, so BlockCount is
    // not 0 from here on.
    ASSERT_EQ("", Reader.ErrorText);
    for (int Read = 0; Read < 40; ++Read) {
      uint32_t I = Rng() % Reader.BlockCount;
      uint32_t Around = Rng() % 2 ? Reader.BlockAddresses[I] : Reader.BlockAddresses[I] + Reader.BlockSizes[I];
      // Lands from 0x100 below to 0xFF above a block's start or end, where the choice of block
      // changes. The sum may wrap: near a block at 0 it gives addresses just below 2^32.
      uint32_t Address = Around + Rng() % 0x200 - 0x100;
      uint32_t Count = Rng() % 8 == 0 ? 0 : Rng() % 0x600;
      SCOPED_TRACE("round " + std::to_string(Round));
      ASSERT_NO_FATAL_FAILURE(ExpectReadLikeLinear(Reader, File, Address, Count));
    }
  }
}

TEST(FwReaderReadRange, ShortReadsAcrossCachePages) {
  // Short reads go through a page cache: large pages for a file that fits
  // it, small pages that get pushed out for a larger one. Reads across page
  // edges, and past the end of the file, give the file's bytes either way.
  TempDir Dir;
  std::mt19937 Rng(7);
  for (size_t Size : {size_t(200000), size_t(33) << 20}) {
    SCOPED_TRACE(Size);
    std::string File = RandomBytes(Rng, Size);
    WriteFile(Dir / "fw.bin", File);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.bin", 0x10000000);
    ASSERT_EQ("", Reader.ErrorText);
    for (int Read = 0; Read < 3000; ++Read) {
      // Multiples of 4096 that reach past the end of the file. For 200000 bytes the factor goes up
      // to 49, giving 200704, so some reads start where there is no data at all.
      uint32_t Edge = static_cast<uint32_t>(Rng() % (Size / 4096 + 2)) * 4096;
      uint32_t Near = Edge + Rng() % 64;
      // Odd reads start within 32 bytes of an edge, with the subtraction clamped so that it cannot
      // go below 0; even reads start anywhere in the file.
      uint32_t Offset = Read % 2 ? (Near < 32 ? 0 : Near - 32) : static_cast<uint32_t>(Rng() % Size);
      uint32_t Count = 1 + Rng() % 300;
      // The check is needed because substr throws for a start beyond the end. A shorter result is
      // then filled up with 0xFF: offset 199900 with count 300 gives 100 file bytes and 200 filler
      // bytes.
      std::string Expected = Offset < Size ? File.substr(Offset, Count) : "";
      Expected.resize(Count, '\xFF');
      std::string Actual(Count, '\0');
      char Mark;
      Reader.ReadRange(0x10000000 + Offset, Count, reinterpret_cast<uint8_t*>(Actual.data()), Mark);
      ASSERT_IMAGE(Expected, Actual) << "offset " << Offset << " count " << Count;
    }
  }
}

// ---- Large tables, in any order ----------------------------------------------

// Count blocks with starts anywhere in 32 bits (every digit of the address
// sort matters), some starts shared, some sizes 0, in the given order.
SswBuilder SpreadTable(std::mt19937& Rng, uint32_t Count, TArrangement Order) {
  // The third argument is the hash length. It equals Count, one byte for each block, so that the
  // records begin where the reader looks for them.
  SswBuilder B(3, std::nullopt, Count, {});
  for (uint32_t I = 0; I < Count; ++I) {
    // About one block in eight repeats an earlier start. The test for I > 0 comes first because
    // there is no earlier block to pick from, and no valid modulo, at 0.
    uint32_t Start = I > 0 && Rng() % 8 == 0 ? B.Blocks[Rng() % I].Address : static_cast<uint32_t>(Rng());
    B.Add(Start, RandomBytes(Rng, Rng() % 6 == 0 ? 0 : Rng() % 0x80));
  }
  // Comes last because it reorders the blocks already added; the repeated starts are spread by it
  // too.
  Arrange(B, Order);
  return B;
}

TEST(FwReaderLargeTables, ListingAndReadsMatchTheLiteralAlgorithms) {
  TempDir Dir;
  std::mt19937 Rng(1606);
  for (TArrangement Order : Arrangements) {
    SCOPED_TRACE(ArrangementName(Order));
    std::string File = SpreadTable(Rng, 3000, Order).Build();
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw", NoAddress, true);
    ASSERT_EQ("", Reader.ErrorText);
    // The listing: a stable sort by start, each block once.
    std::vector<uint32_t> ByStart(Reader.BlockCount);
    for (uint32_t I = 0; I < Reader.BlockCount; ++I)
      ByStart[I] = I;
    // Stability matters for the shared starts: equal addresses must stay in block order, as in the
    // report's own listing.
    std::stable_sort(ByStart.begin(), ByStart.end(), [&](uint32_t A, uint32_t B) {
      return Reader.BlockAddresses[A] < Reader.BlockAddresses[B];
    });
    std::vector<std::string> Listing = {"", "Blocks in address space:"};
    // Numbers in the report start at 1. The end is computed in 32 bits, so an empty block ends one
    // below its start and a block that passes 2^32 shows a wrapped end.
    for (uint32_t I : ByStart)
      Listing.push_back("Block N " + std::to_string(I + 1) + ", addresses: " + HexDWord(Reader.BlockAddresses[I]) +
                        " - " + HexDWord(Reader.BlockAddresses[I] + Reader.BlockSizes[I] - 1) +
                        ", size: " + HexDWord(Reader.BlockSizes[I]));
    EXPECT_TRANSCRIPT(SswReportHead(File.size(), 3000) + Lines(Listing), Out);
    for (int Read = 0; Read < 300; ++Read) {
      uint32_t I = Rng() % Reader.BlockCount;
      // Starts within 0x80 of a block's start, so that reads often begin just before a block or
      // just inside it.
      uint32_t Address = Reader.BlockAddresses[I] + Rng() % 0x100 - 0x80;
      uint32_t Count = Rng() % 0x200;
      ASSERT_NO_FATAL_FAILURE(ExpectReadLikeLinear(Reader, File, Address, Count));
    }
  }
}

}  // namespace

