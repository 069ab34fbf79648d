// TFwReader: one open firmware file (SSW container or RAW image), its header
// facts and block table, and reads of its 32-bit address space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AddressIndex.h"
#include "FwByteSource.h"
#include "OsLayer.h"
#include "RawExport.h"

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

/// Where an SSW file ends before its block table and the blocks' data do:
/// the block (from 1) whose head or data the end of the file cuts, 0 when
/// the file holds them all, and how many bytes are missing at least (heads
/// past the end read as size 0, so the sizes of those blocks are not known).
struct TFwCut {
  uint32_t Block = 0;
  uint64_t Missing = 0;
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
  /// With ErrorText, its operating-system cause where it has one, naming the
  /// file: "fw/nosuch.ssw: No such file or directory", "cannot create
  /// fw.raw: Permission denied". Empty otherwise.
  std::string ErrorCause;
  /// Set by the caller before Open: false leaves out the report lines on the
  /// console (a report for programs takes the facts below instead).
  bool ConsoleLines = true;

  /// What the latest Open found, for a report: the file's size (-1 until it
  /// opened), the format it took (FormatDetect until known), and the blocks
  /// that start lowest and end highest in the address space.
  int64_t OpenedSize = -1;
  uint8_t Format = FormatDetect;
  uint32_t FirstBlock = 0;
  uint32_t LastBlock = 0;
  /// Of an SSW file: where the file ends before its blocks do.
  TFwCut Cut;
  /// The size of the image the latest SaveRaw wrote.
  uint64_t RawSize = 0;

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
  /// set Mark to '<', else Mark is ' '. Bytes of a block the file does not
  /// hold (cut short, at open or since) are 0xFF too, without the mark.
  void ReadRange(uint32_t Address, uint32_t Count, uint8_t* Buffer, char& Mark);

  /// How ReadRange's short reads are served (TReadMode; Cached after Open).
  void SetReadMode(TReadMode Mode) { Source.SetMode(Mode); }
  TReadMode ReadMode() const { return Source.Mode(); }

  /// Index of the block at place K (from 0) in address order: ascending start
  /// addresses, equal starts in block order.
  uint32_t BlockInAddressOrder(uint32_t K) const { return Index.InAddressOrder(K); }

  /// Writes the address space from the lowest block start to the highest
  /// block end into a new RAW file Path, which takes that name once it is
  /// complete (a device under Path is written as it is). ErrorText is empty
  /// on success; after a failure Path is left as it was.
  void SaveRaw(const std::string& Path);

  /// The layout of the image SaveRaw writes.
  TRawLayout ImageLayout() const { return LayOutRaw(Table(), Index); }

  /// Hands the image SaveRaw writes (its layout not PastAddressSpace) to
  /// Sink, front to back, without a file. False when Sink stops it or the
  /// file gives fewer bytes than at open; Changed tells whether the file is
  /// no longer the one Open read (cut, grown, written over or replaced),
  /// and *ReadCause, where given, why a read came short ("" for none).
  bool StreamImage(TImageSink& Sink, bool& Changed, std::string* ReadCause = nullptr);

private:
  // Below the public face: the bytes of the file as it was opened, and the
  // index of its block table. Both are made anew by Open.
  TFwByteSource Source;
  TAddressIndex Index;
  // The path Open was given and the stamp of the file it opened.
  std::string OpenPath;
  os::TFileStamp OpenStamp;

  TBlockTable Table() const;
  /// Opens Path in place of any earlier file: false when it cannot be
  /// opened or is too large for the format.
  bool OpenFile(const std::string& Path);
  /// True when OpenPath still leads to the file Open read, unchanged (same
  /// identity, size, write and change times).
  bool FileAsOpened() const;
  /// Sets ErrorCause to What and Cause, or clears it when Cause is empty;
  /// returns false.
  bool SetCause(const std::string& What, const std::string& Cause);
  void TakeRawImage(uint32_t BaseAddress);
  void ReadBlockTable(uint32_t RecordStart);
  void PrintBlockReport(uint32_t First, uint32_t Last);
};
