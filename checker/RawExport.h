// The RAW export: the image from the lowest block start to the highest block
// end, worked out first, then filled from the block table and the firmware
// file and written in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AddressIndex.h"
#include "FwByteSource.h"
#include "OsLayer.h"

/// Where the image lies and how overlapping blocks are resolved.
struct TRawLayout {
  bool PastAddressSpace = false;  // a block with data passes 0xFFFFFFFF: no image
  uint64_t Lowest = 0;            // the image holds addresses Lowest .. Highest - 1
  uint64_t Highest = 0;
  // With overlapping blocks the winner is chosen anew at every chunk start
  // (Lowest, Lowest + Chunk, ...); 0 when no blocks overlap, as then the
  // chunks change no byte.
  uint64_t Chunk = 0;
  // Many small blocks (under 256 bytes on average) with gaps: the image
  // buffer is set to 0xFF as a whole before it is filled, and gaps cost
  // nothing.
  bool PreFill = false;
};

/// The layout of Table's image. A table without blocks gives an empty image.
TRawLayout LayOutRaw(const TBlockTable& Table, const TAddressIndex& Index);

/// Where FillRaw hands the image, piece by piece, front to back.
class TImageSink {
public:
  virtual ~TImageSink() = default;
  /// Takes the next Size bytes of the image; it may change them in place.
  /// False stops the fill.
  virtual bool Take(uint8_t* Data, size_t Size) = 0;
};

/// Hands the image of Layout (not PastAddressSpace) to Sink in pieces of at
/// most 1 MiB, reading the blocks' bytes from Source in streaming mode.
/// False when Sink stops it, or when the file gives fewer bytes than it held
/// at open.
bool FillRaw(const TRawLayout& Layout, const TBlockTable& Table, TAddressIndex& Index,
             TFwByteSource& Source, TImageSink& Sink);

/// Writes the image of Layout (not PastAddressSpace) to Out, reading the
/// blocks' bytes from Source in streaming mode. False when a write fails or
/// falls short, or when the file gives fewer bytes than it held at open;
/// Cause then receives why (the write's cause, or the read's).
bool FillRaw(const TRawLayout& Layout, const TBlockTable& Table, TAddressIndex& Index,
             TFwByteSource& Source, os::FileHandle Out, std::string& Cause);
