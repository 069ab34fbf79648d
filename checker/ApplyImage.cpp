// The image of --apply and --undo, written and checked again.
#include "ApplyImage.h"

#include <algorithm>
#include <cstring>

#include "Sha256Pipe.h"
#include "UShared.h"

namespace {

/// The records that reach into each piece of the image, pieces taken in
/// address order: those that start before the piece ends and end after it
/// starts.
class TRecordSweep {
public:
  explicit TRecordSweep(const std::vector<TPlacedRecord>& Records) : Records(Records) {}

  /// The records (indexes) that share a byte with [Start, End).
  const std::vector<size_t>& Reach(uint64_t Start, uint64_t End) {
    std::erase_if(Open, [&](size_t I) { return Records[I].Start + Records[I].Size <= Start; });
    for (; Next < Records.size() && Records[Next].Start < End; ++Next)
      if (Records[Next].Start + Records[Next].Size > Start)
        Open.push_back(Next);
    return Open;
  }

private:
  const std::vector<TPlacedRecord>& Records;
  size_t Next = 0;
  std::vector<size_t> Open;
};

// The part of record R that lies in the piece at Base of Size bytes: its
// offset in the piece, its offset in the record and its length.
struct TSlice {
  size_t InPiece = 0;
  size_t InRecord = 0;
  size_t Length = 0;
};

TSlice SliceOf(const TPlacedRecord& R, uint64_t Base, size_t Size) {
  const uint64_t From = std::max(Base, R.Start);
  const uint64_t To = std::min(Base + Size, R.Start + R.Size);
  return TSlice{size_t(From - Base), size_t(From - R.Start), size_t(To - From)};
}

/// Whether Back, the piece of the file at Base read back, holds the To bytes
/// of each record of Reach by itself (so every patch is set after apply,
/// none after undo, whatever the others hold) and is otherwise Image. With
/// PutTo the records' To bytes are put into Image first; else Image holds
/// them already. Else Why tells the first fault.
bool PieceHolds(const uint8_t* Back, uint8_t* Image, uint64_t Base, size_t Size,
                const std::vector<TPlacedRecord>& Records, const std::vector<size_t>& Reach,
                bool PutTo, std::string& Why) {
  for (size_t I : Reach) {
    const TPlacedRecord& R = Records[I];
    const TSlice S = SliceOf(R, Base, Size);
    if (std::memcmp(Back + S.InPiece, R.To + S.InRecord, S.Length) != 0) {
      Why = "the record at " + HexDWord(uint32_t(R.Start)) + " does not hold its bytes";
      return false;
    }
    if (PutTo)
      std::memcpy(Image + S.InPiece, R.To + S.InRecord, S.Length);
  }
  if (std::memcmp(Image, Back, Size) != 0) {
    size_t K = 0;
    while (Image[K] == Back[K])
      ++K;
    Why = "the byte at " + HexDWord(uint32_t(Base + K)) + " is not the one it should be";
    return false;
  }
  return true;
}

/// The writing pass: each piece is checked against the From bytes of the
/// records in it, then takes their To bytes, then goes out.
class TWriteSink final : public TImageSink {
public:
  TWriteSink(const std::vector<TPlacedRecord>& Records, uint64_t Lowest, os::FileHandle Out,
             TImageWritten& Result, TReadBack* ReadBack)
      : Records(Records), Sweep(Records), Base(Lowest), Out(Out), Result(Result), ReadBack(ReadBack) {}

  bool Take(uint8_t* Data, size_t Size) override {
    const std::vector<size_t>& Reach = Sweep.Reach(Base, Base + Size);
    for (size_t I : Reach) {
      const TPlacedRecord& R = Records[I];
      const TSlice S = SliceOf(R, Base, Size);
      if (std::memcmp(Data + S.InPiece, R.From + S.InRecord, S.Length) != 0 &&
          (Result.Mismatched.empty() || Result.Mismatched.back() != I))
        Result.Mismatched.push_back(I);
    }
    for (size_t I : Reach) {
      const TPlacedRecord& R = Records[I];
      if (R.Write) {
        const TSlice S = SliceOf(R, Base, Size);
        std::memcpy(Data + S.InPiece, R.To + S.InRecord, S.Length);
      }
    }
    if (Out != os::NoFile && !os::WriteAll(Out, Data, Size, &Result.Cause)) {
      WriteFailed = true;
      return false;
    }
    if (Out != os::NoFile && ReadBack && ReadBack->Why.empty())
      Check(Data, Size, Reach);
    Base += Size;
    Result.Size += Size;
    return true;
  }

  /// The digest of the bytes read back.
  TSha256::TDigest Digest() { return Sha.Finish(); }

  bool WriteFailed = false;  // a write failed: Result.Cause tells why

private:
  // The piece just written, read back from the file while the image's piece
  // is still at hand: the pass over the firmware is not made twice. The
  // piece read back is hashed while it is compared and the next one made.
  void Check(uint8_t* Data, size_t Size, const std::vector<size_t>& Reach) {
    uint8_t* Back = Sha.Next(Size);
    if (os::ReadAt(Out, Result.Size, Back, Size) != Size) {
      ReadBack->Why = "it could not be read back";
      return;
    }
    Sha.Hand(Size);
    PieceHolds(Back, Data, Base, Size, Records, Reach, false, ReadBack->Why);
  }

  const std::vector<TPlacedRecord>& Records;
  TRecordSweep Sweep;
  uint64_t Base;
  os::FileHandle Out;
  TImageWritten& Result;
  TReadBack* ReadBack;
  TSha256Pipe Sha;
};

/// The checking pass: each piece of the firmware's image takes the To bytes
/// of every record in it and must then equal the same piece of the file.
class TRecheckSink final : public TImageSink {
public:
  TRecheckSink(const std::vector<TPlacedRecord>& Records, uint64_t Lowest, os::FileHandle Out)
      : Records(Records), Sweep(Records), Lowest(Lowest), Out(Out) {}

  bool Take(uint8_t* Data, size_t Size) override {
    const uint64_t Base = Lowest + Offset;
    Back.resize(std::max(Back.size(), Size));
    if (os::ReadAt(Out, Offset, Back.data(), Size) != Size) {
      Why = "it could not be read back";
      return false;
    }
    Sha.Update(Back.data(), Size);
    if (!PieceHolds(Back.data(), Data, Base, Size, Records, Sweep.Reach(Base, Base + Size), true, Why))
      return false;
    Offset += Size;
    return true;
  }

  uint64_t Offset = 0;
  std::string Why;
  TSha256 Sha;

private:
  const std::vector<TPlacedRecord>& Records;
  TRecordSweep Sweep;
  uint64_t Lowest;
  os::FileHandle Out;
  std::vector<uint8_t> Back;
};

constexpr const char* FirmwareChanged = "the firmware file changed while it was read";

}  // namespace

TImageWritten WriteChangedImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records,
                                os::FileHandle Out, TReadBack* ReadBack) {
  TImageWritten Result;
  const TRawLayout Layout = Reader.ImageLayout();
  TWriteSink Sink(Records, Layout.Lowest, Out, Result, ReadBack);
  bool Changed = false;
  std::string ReadCause;
  Result.Done = Reader.StreamImage(Sink, Changed, &ReadCause);
  if (!Result.Done)
    Result.Cause = Changed ? FirmwareChanged : Sink.WriteFailed ? Result.Cause : ReadCause;
  else if (ReadBack && Out != os::NoFile && ReadBack->Why.empty() && os::FileSize(Out) != int64_t(Result.Size))
    ReadBack->Why = "its size is not the image's";
  if (ReadBack)
    ReadBack->Digest = Sink.Digest();
  return Result;
}

bool RecheckImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records, os::FileHandle Out,
                  uint64_t Size, std::string& Why, TSha256::TDigest* Digest) {
  const TRawLayout Layout = Reader.ImageLayout();
  TRecheckSink Sink(Records, Layout.Lowest, Out);
  bool Changed = false;
  const bool Done = Reader.StreamImage(Sink, Changed);
  if (Digest)
    *Digest = Sink.Sha.Finish();
  if (Done && Sink.Offset == Size && os::FileSize(Out) == int64_t(Size))
    return true;
  Why = Changed ? FirmwareChanged : !Sink.Why.empty() ? Sink.Why : "its size is not the image's";
  return false;
}
