// Where durnel's blocks land in the RAW image, and the image as slices to
// write: the record walk works out the layout, then the output is filled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ConvOs.h"
#include "LoadedData.h"

namespace conv {

/// A placed block: Count bytes of the loaded data from Source on, at image
/// offset Offset.
struct TPiece {
  uint32_t Offset;
  uint32_t Count;
  uint32_t Source;
};

/// A block that the image does not hold whole, found by the walk.
struct TMisfit {
  enum class TKind {
    AtZero,     // address 0 with data: skipped, data and all
    BelowBase,  // starts below the base address: not placed
    PastImage,  // starts at or past the end of the image: not placed
    CutAtEnd,   // runs past the end of the image: cut there
  };
  TKind Kind;
  uint32_t Block;  // number from 1, in file order
  uint32_t Address;
  uint32_t Size;
  uint32_t Lost;  // bytes of it left out of the image (CutAtEnd)
};

/// Where the records of the loaded data end before they say they do: a
/// block's data, or a record head, past the end of the bytes, or fewer
/// records than the header counts.
struct TCut {
  bool Cut = false;
  uint32_t Block = 0;    // number from 1 of the block the bytes end in, or before
  bool Before = false;   // the bytes end at a record's start, before Block
  uint64_t Missing = 0;  // bytes missing at least
};

/// The block records of an SSW file's loaded data placed into the RAW image,
/// whose offset 0 stands for the base address (the first record's address).
///
/// Walk keeps each placed block as a piece, in file order. Output then works
/// out which piece supplies each stretch of the image (the latest in file
/// order where pieces share bytes) and gives the image as slices of the
/// loaded data, with runs of 0xFF where no block landed: the bytes an image
/// of 0xFF would hold after each block was copied into it in turn, without
/// the image being touched. A file of more placed blocks than are kept, whose
/// data is then in memory, has them copied into the image during the walk
/// instead, and the output is the image.
class TPlacement {
public:
  /// Loaded: the loaded data, which must stay while the output is written.
  /// Image: a buffer of ImageSize bytes, of any contents.
  TPlacement(const TLoadedData& Loaded, uint8_t* Image, uint32_t ImageSize);
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

  /// Visits the records in file order and calls Placed once per placed
  /// block. A record with a zero address or size is skipped, data and all;
  /// any other block is placed as far as it fits: its data is cut at the end
  /// of the loaded data and at the end of the image, and a block below the
  /// base address, past the image or with no data left is not placed.
  void Walk(const std::function<void()>& Placed);

  uint32_t Base() const { return First.Address; }
  uint32_t PlacedCount() const { return Count; }
  /// The records the walk visited, placed or not.
  uint32_t VisitedCount() const { return Visited; }
  /// The head of the last placed record; the first record's when none was
  /// placed.
  const TRecordHead& LastPlaced() const { return Last; }
  /// The image offset past the highest placed byte.
  uint64_t HighestEnd() const { return Highest; }
  /// The first MaxMisfits blocks of the walk that the image does not hold
  /// whole, in file order, and how many there were in all.
  const std::vector<TMisfit>& Misfits() const { return Kept; }
  uint32_t MisfitCount() const { return Misfitting; }
  static constexpr size_t MaxMisfits = 16;
  /// After the walk: where the bytes end before the records do. Counted is
  /// the header's block count, or 0 where it does not count the records;
  /// more records than it counts are no cut.
  TCut CutShort(uint32_t Counted) const;

  /// The first OutputLength bytes of the image (OutputLength at most the
  /// image size), as slices to write in order. They refer to the loaded
  /// data, the image and this object.
  std::vector<convos::TSlice> Output(uint32_t OutputLength);

private:
  void Place(const TRecordHead& Head);
  void Misfit(TMisfit::TKind Kind, const TRecordHead& Head, uint32_t Lost = 0);
  void StartCopying();
  void Copy(const TPiece& Piece);
  void FillTo(uint32_t End);
  std::vector<convos::TSlice> SlicesOf(uint32_t OutputLength);
  void AddGap(std::vector<convos::TSlice>& Slices, uint32_t Gap);

  const TLoadedData& Loaded;
  uint8_t* Image;
  uint32_t ImageSize;
  TRecordHead First;
  bool Copying = false;          // blocks go into the image as they come
  std::vector<TPiece> Pieces;    // placed blocks in file order, until Copying
  std::vector<uint8_t> FillRun;  // 0xFF for the stretches no block supplies
  uint32_t Filled = 0;           // image bytes set below this offset, when Copying
  uint32_t Count = 0;
  uint32_t Visited = 0;
  TRecordHead Last;
  TRecordHead Latest{};  // the last record visited
  uint64_t Highest = 0;
  std::vector<TMisfit> Kept;
  uint32_t Misfitting = 0;
};

}  // namespace conv
