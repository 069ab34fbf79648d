// The proof of a made patch.
#include "MakePatchProof.h"

#include <vector>

#include "ApplyImage.h"
#include "PatchLint.h"
#include "PatchText.h"
#include "UPReader.h"

namespace {

constexpr uint64_t PieceSize = 1u << 20;
// The longest record line: an 8-digit address, ": ", 16 old bytes, a
// blank, 16 new bytes, CR LF.
constexpr uint64_t LongestRecordLine = 8 + 2 + 32 + 1 + 32 + 2;

// Whether every record of the one patch of Store holds its old bytes
// (Old), its new bytes (New) on Reader, and whether one reaches outside.
struct TFound {
  bool Old = true, New = true, Outside = false;
};

TFound FoundOn(TFwReader& Reader, const TPReader& Store) {
  TCheck Check{Reader, Store, false, {}};
  TRecordChecks Checks(Store);
  CheckRecords(Check, {true}, Checks);
  TFound Found;
  for (int J = 0; J < Store.RecordCount(0); ++J) {
    const uint8_t Flags = Checks.Flags[Checks.Numbers.FirstOf(0) + size_t(J)];
    Found.Old = Found.Old && (Flags & OldFound);
    Found.New = Found.New && (Flags & NewFound);
    Found.Outside = Found.Outside || (Flags & OutsideMark);
  }
  return Found;
}

// The proof reads each record once, in address order and mostly far from
// the one before: straight from the file, without filling a page cache for
// each (the reader serves reads as before once the proof is done).
class TScatteredReads {
public:
  explicit TScatteredReads(TFwReader& Reader) : Reader(Reader), Before(Reader.ReadMode()) {
    Reader.SetReadMode(TReadMode::Scattered);
  }
  ~TScatteredReads() { Reader.SetReadMode(Before); }
  TScatteredReads(const TScatteredReads&) = delete;
  TScatteredReads& operator=(const TScatteredReads&) = delete;

private:
  TFwReader& Reader;
  TReadMode Before;
};

void Join(TFound& All, const TFound& Piece) {
  All.Old = All.Old && Piece.Old;
  All.New = All.New && Piece.New;
  All.Outside = All.Outside || Piece.Outside;
}

// The status the check gives a patch whose records were found as All says.
TStatusMark Mark(const TFound& All) {
  return {All.Old ? TPatchStatus::NotSet : All.New ? TPatchStatus::Set : TPatchStatus::NotFound,
          All.Outside};
}

// The first record of Store's patch whose old bytes the original's image
// does not hold.
std::optional<uint32_t> ImageMismatch(TFwReader& Original, const TPReader& Store) {
  std::vector<TPlacedRecord> Records;
  for (int J = 0; J < Store.RecordCount(0); ++J)
    Records.push_back({Store.RecordAddress(0, J), uint32_t(Store.DataSize(0, J)), Store.OldBytes(0, J),
                       Store.NewBytes(0, J), true, 0, J});
  const TImageWritten Pass = WriteChangedImage(Original, Records, os::NoFile);
  if (Pass.Mismatched.empty())
    return std::nullopt;
  return uint32_t(Records[Pass.Mismatched.front()].Start);
}

// Parses Piece and proves it; false when it does not parse clean.
bool ProvePiece(TFwReader& Original, TFwReader& Modified, std::string_view Piece, const std::string& Name,
                bool Overlaps, TProof& Proof, TFound& OnOriginal, TFound& OnModified) {
  TPReader Store;
  Store.ParsePatch(Name, Piece);
  if (!Store.ErrorText.empty() || Store.PatchCount() != 1 || Store.RecordCount(0) == 0 ||
      !CheckWarnings(Piece, Store.ErrorText, &Store.Records[0], Store.RecordQuirks).empty())
    return false;
  Proof.Records += uint64_t(Store.RecordCount(0));
  Join(OnOriginal, FoundOn(Original, Store));
  Join(OnModified, FoundOn(Modified, Store));
  if (Overlaps && !Proof.Mismatch)
    Proof.Mismatch = ImageMismatch(Original, Store);
  return true;
}

}  // namespace

TProof ProvePatch(TFwReader& Original, TFwReader& Modified, os::FileHandle File, uint64_t Size,
                  uint64_t HeaderSize, const std::string& Name) {
  TProof Proof;
  TSha256 Sha;
  TFound OnOriginal, OnModified;
  const TScatteredReads OriginalReads(Original), ModifiedReads(Modified);
  const bool Overlaps = Original.ImageLayout().Chunk != 0;
  std::string Piece;
  Proof.Parsed = true;
  uint64_t At = 0;
  while (At < Size) {
    const uint64_t Window = std::min(Size - At, At == 0 ? std::max(PieceSize, HeaderSize + LongestRecordLine)
                                                        : PieceSize);
    Piece.resize(size_t(Window));
    if (os::ReadAt(File, At, Piece.data(), Piece.size(), &Proof.Cause) != Piece.size())
      return Proof;
    // A piece ends at a line end, but the last.
    const size_t End = At + Window < Size ? Piece.rfind('\n') : Piece.size() - 1;
    if (End == std::string::npos)
      return Proof;
    Piece.resize(End + 1);
    Sha.Update(Piece.data(), Piece.size());
    if (At == 0)
      Proof.Description = PatchDescription(Piece);
    Proof.Parsed = Proof.Parsed && ProvePiece(Original, Modified, Piece, Name, Overlaps, Proof,
                                              OnOriginal, OnModified);
    At += Piece.size();
  }
  Proof.Read = true;
  Proof.Size = At;
  Proof.Digest = Sha.Finish();
  if (Proof.Parsed) {
    Proof.OnOriginal = Mark(OnOriginal);
    Proof.OnModified = Mark(OnModified);
  }
  return Proof;
}
