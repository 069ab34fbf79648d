// TPReader, the store of loaded patches, and the VKP patch file parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "PatchMessages.h"
#include "UShared.h"

/// An ordered, growable list of counted byte strings (any byte value). The
/// strings stand one after the other in one buffer, and the end of each is
/// kept in 32 bits while the buffer holds less than WideFrom bytes (4 GiB,
/// unless a test asks for less), in 64 bits from then on: a list of many
/// short records costs little more than their bytes.
class TDSArray {
public:
  TDSArray() = default;
  explicit TDSArray(uint64_t WideFrom) : WideFrom(WideFrom) {}

  size_t Count() const { return Wide ? WideEnds.size() : Ends.size(); }
  /// String I.
  std::string_view operator[](size_t I) const {
    size_t Begin = I ? End(I - 1) : 0;
    return std::string_view(Bytes).substr(Begin, End(I) - Begin);
  }
  /// The bytes of string I, to be filled in place.
  char* Data(size_t I) { return Bytes.data() + (I ? End(I - 1) : 0); }
  /// Appends a copy of Item.
  void Add(std::string_view Item) {
    RoomForEnd(Item.size());
    Bytes.append(Item);
    AddEnd();
  }
  /// Appends a string of Size zero bytes.
  void AddZeroed(size_t Size) {
    RoomForEnd(Size);
    Bytes.append(Size, '\0');
    AddEnd();
  }
  /// Makes room for Count more strings of Size bytes in all.
  void Reserve(size_t Count, size_t Size) {
    if (!Wide && uint64_t(Bytes.size()) + Size >= WideFrom)
      Widen();
    Bytes.reserve(Bytes.size() + Size);
    if (Wide)
      WideEnds.reserve(WideEnds.size() + Count);
    else
      Ends.reserve(Ends.size() + Count);
  }
  /// Removes every string.
  void Clear() {
    Bytes.clear();
    Ends.clear();
    WideEnds.clear();
    Wide = false;
  }

private:
  size_t End(size_t I) const { return Wide ? WideEnds[I] : Ends[I]; }
  // Makes room for the end of one more string of Size bytes before its bytes
  // go in, so that a failed allocation leaves the list as it was.
  void RoomForEnd(size_t Size);
  void AddEnd() {
    if (Wide)
      WideEnds.push_back(Bytes.size());
    else
      Ends.push_back(static_cast<uint32_t>(Bytes.size()));
  }
  // Moves the ends to 64 bits.
  void Widen();

  std::string Bytes;
  std::vector<uint32_t> Ends;    // end of each string in Bytes, while not Wide
  std::vector<size_t> WideEnds;  // the same, once Wide
  uint64_t WideFrom = uint64_t(1) << 32;  // in 64 bits where size_t has 32
  bool Wide = false;
};

class TPatchLines;

/// Converts pairs of hex digits of Text into bytes at Dest; stops at the
/// first pair that is not two hex digits or after Count bytes. Returns the
/// number of bytes written.
size_t HexToBytes(std::string_view Text, uint8_t* Dest, size_t Count);

/// The patch store. Entry i holds the path of patch file i and its records;
/// a record is 4 + 2n bytes: address (little-endian), n old, n new bytes.
class TPReader {
public:
  std::vector<TDSArray> Records;
  std::vector<std::string> Names;
  /// The messages of the latest load; empty when it found no error.
  TPatchMessages ErrorText;
  /// When the latest LoadPatch could not read its file, the operating
  /// system's cause, naming the file ("p.vkp: Permission denied"); else empty.
  std::string ErrorCause;
  /// Whether the latest parse may have made a record that warrants a
  /// warning: a data line whose address is longer than 8 characters or whose
  /// old or new data has an odd number of hex digits, or a parse that ended
  /// early or ran out of memory, before seeing every line. False means no
  /// record of the file warrants one, so the check's warning search can skip
  /// its walk over the lines.
  bool RecordQuirks = false;

  int PatchCount() const { return static_cast<int>(Records.size()); }
  const std::string& PatchName(int I) const { return Names[static_cast<size_t>(I)]; }
  int RecordCount(int I) const { return static_cast<int>(Records[static_cast<size_t>(I)].Count()); }
  uint32_t RecordAddress(int I, int J) const {
    return LoadLE32(reinterpret_cast<const uint8_t*>(Record(I, J).data()));
  }
  int DataSize(int I, int J) const { return static_cast<int>((Record(I, J).size() - 4) / 2); }
  /// The DataSize(I, J) old bytes of record J of patch I, where the store
  /// holds them (valid while the entry is unchanged).
  const uint8_t* OldBytes(int I, int J) const {
    return reinterpret_cast<const uint8_t*>(Record(I, J).data()) + 4;
  }
  /// The DataSize(I, J) new bytes of record J of patch I, likewise.
  const uint8_t* NewBytes(int I, int J) const {
    std::string_view R = Record(I, J);
    return reinterpret_cast<const uint8_t*>(R.data()) + 4 + (R.size() - 4) / 2;
  }
  /// Copies the DataSize(I, J) old bytes of record J of patch I into Dest.
  void OldData(int I, int J, uint8_t* Dest) const {
    if (size_t N = size_t(DataSize(I, J)))
      std::memcpy(Dest, OldBytes(I, J), N);
  }
  /// Copies the DataSize(I, J) new bytes of record J of patch I into Dest.
  void NewData(int I, int J, uint8_t* Dest) const {
    if (size_t N = size_t(DataSize(I, J)))
      std::memcpy(Dest, NewBytes(I, J), N);
  }

  /// Reads the patch file Path and parses it as ParsePatch does under the
  /// name Path; appends no entry and gives "Error while reading patch!" when
  /// the file cannot be read.
  /// With Keep, the file's bytes are left in *Keep (empty when it could not
  /// be read), for a report that shows its lines.
  void LoadPatch(const std::string& Path, std::string* Keep = nullptr);
  /// Parses Text as the bytes of a patch file into a new entry named Name.
  /// ErrorText is empty when every line was understood; running out of
  /// memory gives "Error while reading patch!" alone, and the entry keeps the
  /// records made so far.
  void ParsePatch(const std::string& Name, std::string_view Text);

private:
  std::string_view Record(int I, int J) const {
    return Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  }
  struct TParse;  // the state of one parse
  TDSArray& NewEntry(const std::string& Path);
  void ParseLines(const TPatchLines& Lines, const std::string& Path);
  void AddMessage(TPatchMessage Message, uint64_t Line, uint64_t Joined) {
    ErrorText.Add(Message, Line, Joined);
  }
};
