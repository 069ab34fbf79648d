// Where durnel's blocks land in the RAW image, and the image as slices to
// write: the record walk works out the layout, then the output is filled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ConvOs.h"

namespace conv {

/// A placed block: Count bytes of the loaded data from Source on, at image
/// offset Offset.
struct TPiece {
  uint32_t Offset;
  uint32_t Count;
  uint32_t Source;
};

/// The block records of an SSW file's loaded data placed into the RAW image.
///
/// Walk visits the records in file order and keeps each placed block as a
/// piece; a later block wins where two share a byte. Output then chooses
/// once how the file is made: when no two pieces share a byte, the output is
/// slices of the loaded data with runs of 0xFF between them and the image
/// buffer is never touched; otherwise the pieces are copied into the image
/// in file order, its gaps filled with 0xFF, and the output is the image.
/// A file of very many placed blocks goes into the image during the walk
/// already, once the kept pieces reach their bound.
class TPlacement {
public:
  /// Data: the Length bytes of the loaded data, which must stay while the
  /// output is written. Image: a buffer of ImageSize bytes, of any contents,
  /// whose offset 0 stands for the base address (the first record's
  /// address).
  TPlacement(const uint8_t* Data, uint32_t Length, uint8_t* Image, uint32_t ImageSize);
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

  /// Walks the records from position 0 on and calls Placed once per placed
  /// block. A record with a zero address or size is skipped, data and all;
  /// any other block is placed as far as it fits: its data is cut at the end
  /// of the loaded data and at the end of the image, and a block below the
  /// base address, past the image or with no data left is not placed. The
  /// walk ends when a record's end passes the loaded length or fewer than 9
  /// bytes remain from the next position. Call once.
  void Walk(const std::function<void()>& Placed);

  uint32_t Base() const { return BaseAddress; }
  uint32_t PlacedCount() const { return Count; }
  /// Position of the last placed record; 0 when none was placed.
  uint32_t LastPlaced() const { return LastPosition; }
  /// The image offset past the highest placed byte.
  uint64_t HighestEnd() const { return Highest; }

  /// The first OutputLength bytes of the image (OutputLength at most the
  /// image size), as slices to write in order: placed bytes as the walk
  /// left them, 0xFF where no block landed. The slices refer to the loaded
  /// data, the image and this object. Call once, after Walk.
  std::vector<convos::TSlice> Output(uint32_t OutputLength);

private:
  // How the placed blocks are held: as pieces until the layout is chosen,
  // or copied into the image as they come.
  enum class TMode { Keeping, Copying };

  void Place(uint32_t Position, uint32_t Address, uint32_t Size);
  void StartCopying();
  void Copy(const TPiece& Piece);
  bool PiecesApart(std::vector<TPiece>& ByOffset) const;
  std::vector<convos::TSlice> SlicesOf(const std::vector<TPiece>& ByOffset, uint32_t OutputLength);
  void FillTo(uint32_t End);

  const uint8_t* Data;
  uint32_t Length;
  uint8_t* Image;
  uint32_t ImageSize;
  uint32_t BaseAddress;
  TMode Mode = TMode::Keeping;
  std::vector<TPiece> Pieces;    // placed blocks in file order, while Keeping
  std::vector<uint8_t> FillRun;  // 0xFF for the gaps between slices
  uint32_t Filled = 0;           // image bytes set below this offset, while Copying
  uint32_t Count = 0;
  uint32_t LastPosition = 0;
  uint64_t Highest = 0;
};

}  // namespace conv
