// The text of a made patch: its header comments and its record lines, CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "MakePatchSpans.h"
#include "UFwReader.h"

/// One record of the patch: its address and its old and new bytes, read as
/// the check reads them, from the record's start.
struct TMadeRecord {
  uint32_t Address = 0;
  uint32_t Size = 0;
  const uint8_t* Old = nullptr;
  const uint8_t* New = nullptr;
};

/// The header comments: Description, one comment line per line of it (lines
/// end at CR, LF or CR LF), the inputs by their file-name parts (with a RAW
/// input's base address; a line end in a name starts a new comment line),
/// and the counts.
struct TPatchHeader {
  std::string Description;
  std::string Original;         // the file-name part
  std::string Modified;
  uint32_t OriginalBase = 0;    // of a RAW input
  uint32_t ModifiedBase = 0;
  bool OriginalRaw = false;
  bool ModifiedRaw = false;
};
std::string HeaderText(const TPatchHeader& Header, uint64_t ChangedBytes, uint64_t Records);

/// The line of one record.
std::string RecordLine(const TMadeRecord& Record);

/// The record lines of changed runs, gathered and handed to Output in
/// pieces of about PieceSize bytes, so that the text is never held whole.
class TRecordWriter {
public:
  using TOutput = std::function<void(std::string_view)>;
  static constexpr size_t PieceSize = 1u << 20;

  TRecordWriter(TFwReader& Original, TFwReader& Modified, TOutput Output)
      : Original(Original), Modified(Modified), Output(std::move(Output)) {}
  /// Adds Text as it is (the header).
  void Add(std::string_view Text);
  /// Adds the records of the changed run Run, at most MaxRecordBytes each,
  /// their bytes read from each record's start.
  void AddRun(const TSpan& Run);
  /// The same with the run's bytes given, as the reader reads them.
  void AddRun(const TSpan& Run, const uint8_t* Old, const uint8_t* New);
  /// Hands on what is gathered.
  void Flush();
  /// Records added.
  uint64_t Records() const { return Count; }

private:
  TFwReader& Original;
  TFwReader& Modified;
  TOutput Output;
  std::string Buffer;
  uint64_t Count = 0;
};
