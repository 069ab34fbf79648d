// TFwReader: one open firmware file (SSW container or RAW image), its header
// facts and block table, and reads of its 32-bit address space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OsLayer.h"

inline constexpr std::string_view MsgCannotOpenFirmware = "Cannot open firmware file!";
inline constexpr std::string_view MsgAddressNotDefined = "Firmware address is not defined!";
inline constexpr std::string_view MsgUnsupportedVersion = "Unsupported SSW (BABE) version: ";
inline constexpr std::string_view MsgNoBlocks = "Firmware has no blocks!";
inline constexpr std::string_view MsgTooManyBlocks = "Block count is too large for this file!";
inline constexpr std::string_view MsgCannotCreateRaw = "Error while creating RAW file!";
inline constexpr std::string_view MsgCannotWriteRaw = "Error while writing RAW file!";
inline constexpr std::string_view MsgBlockPastAddressSpace =
    "Firmware block passes the end of the address space!";

/// Format kinds of Open.
inline constexpr uint8_t FormatSsw = 0;
inline constexpr uint8_t FormatRaw = 1;
inline constexpr uint8_t FormatDetect = 2;

/// Column at which the values of the reader's report lines start (0-based).
inline constexpr int LabelColumn = 17;

/// Gives a page-cache buffer of Size bytes back.
struct TCacheRelease {
  size_t Size;
  void operator()(uint8_t* Buffer) const { os::ReleaseLargeBuffer(Buffer, Size); }
};

/// One firmware file and its block table. Open prints the file's report lines
/// on the console; failures are left in ErrorText, never printed.
class TFwReader {
public:
  os::FileHandle FileHandle = os::NoFile;
  uint32_t BlockCount = 0;
  std::vector<uint32_t> BlockOffsets;
  std::vector<uint32_t> BlockAddresses;
  std::vector<uint32_t> BlockSizes;
  uint8_t Version = 0;
  std::string Platform;
  std::string Color;
  uint8_t Cid = 0;
  bool FullReport = false;
  std::string ErrorText;

  TFwReader() = default;
  TFwReader(const TFwReader&) = delete;
  TFwReader& operator=(const TFwReader&) = delete;
  /// Closes the file if it is still open.
  ~TFwReader();

  /// Opens Path (FormatKind FormatSsw, FormatRaw or FormatDetect), prints the
  /// report lines and fills the block table. BaseAddress is the start of a
  /// RAW image, or NoAddress. ErrorText is empty on success.
  void Open(const std::string& Path, uint8_t FormatKind, uint32_t BaseAddress);

  /// Closes the file if one is open.
  void CloseFile();

  /// FormatSsw when the file starts with BA BE and is longer than 896 bytes,
  /// else FormatRaw.
  uint8_t DetectRaw();

  /// Reads and prints the SSW header facts and the block table.
  void ReadSswHeader();

  /// Writes Label, blanks up to Width (-1: LabelColumn), then Value, as a line.
  void PrintField(const std::string& Label, const std::string& Value, int Width);

  /// Writes the block line(s) for block indexes First and Last.
  void PrintBlock(uint32_t First, uint32_t Last);

  /// Overwrites the first Count bytes of Buffer with the bytes of addresses
  /// Address .. Address + Count - 1; bytes outside every block are 0xFF and
  /// set Mark to '<', else Mark is ' '.
  void ReadRange(uint32_t Address, uint32_t Count, uint8_t* Buffer, char& Mark);

  /// Writes the address space from the lowest block start to the highest
  /// block end into a new RAW file Path. ErrorText is empty on success.
  void SaveRaw(const std::string& Path);

private:
  // Index of the address space, built once by Open. Bounds holds the sorted
  // starts and ends of all blocks with data; Winners[k] is the highest block
  // index covering [Bounds[k], Bounds[k + 1]), or NoBlock.
  std::vector<uint64_t> Bounds;
  std::vector<uint32_t> Winners;
  bool Overlapping = false;   // two blocks with data share an address
  uint64_t FileBytes = 0;     // size of the open file
  // Read-ahead of the firmware file while SaveRaw runs, so that many small
  // blocks cost a few large reads.
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  uint64_t WindowLength = 0;
  bool ShortRead = false;     // a read got fewer bytes than the file held at Open
  // Page cache of the firmware file for the patch check's many short reads:
  // one slot per page, a page maps to slot (page mod slot count). Made on
  // first use; pages are read when first needed, in runs when read in order.
  std::unique_ptr<uint8_t[], TCacheRelease> Cache;
  std::vector<uint64_t> CachePages;    // page held by each slot, or NoPage
  std::vector<uint32_t> CacheLengths;  // bytes of that page the file has
  uint64_t NextRunPage = 0;            // the page after the last run read
  uint64_t LastRunPages = 0;           // the length of that run

  /// The cached page that holds file offset Offset; Length tells how many
  /// bytes of it the file has.
  const uint8_t* CachedPage(uint64_t Offset, uint32_t& Length);

  void BuildIndex();
  bool ExportChunks(os::FileHandle Out, uint64_t Lowest, uint64_t Highest, uint64_t Chunk);
  bool ExportBlocks(os::FileHandle Out, uint64_t Lowest, uint64_t Highest);
  void ReadFileBytes(uint64_t Offset, uint8_t* Out, uint64_t Length);
  void ReadBlockTable(uint32_t RecordStart);
  void PrintBlockReport(uint32_t First, uint32_t Last);
};
