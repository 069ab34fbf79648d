// The image of --apply and --undo: the firmware's RAW image with the
// records of a plan written in, streamed to a new file, then read back and
// checked against a second pass over the firmware's image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ApplyPlan.h"
#include "OsLayer.h"
#include "Sha256.h"
#include "UFwReader.h"

/// What the writing pass gave.
struct TImageWritten {
  bool Done = false;       // every byte went out, from the file as Open read it
  std::string Cause;       // why not, for standard error
  uint64_t Size = 0;       // bytes of the image
  /// Indexes into the records of the records whose From bytes the image
  /// does not hold where they lie (with overlapping firmware blocks the
  /// image can differ from what the check read).
  std::vector<size_t> Mismatched;
};

/// Streams Reader's image (laid out as SaveRaw lays it out, not past the
/// address space) with the To bytes of every record of Records (by start
/// address) that is to be written put in, to Out; Out NoFile makes a dry
/// pass that only looks for mismatched records. One pass, in pieces of at
/// most 1 MiB; the image is never held whole.
TImageWritten WriteChangedImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records,
                                os::FileHandle Out);

/// Reads Out (a file opened for reading, holding Size bytes) back beside a
/// second pass over Reader's image: each record's To bytes must stand at its
/// place, every other byte must be the image's own. Digest receives the
/// SHA-256 of the bytes read back. False with Why (the first address that
/// differs, or what failed) when they do not.
bool RecheckImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records, os::FileHandle Out,
                  uint64_t Size, std::string& Why, TSha256::TDigest* Digest = nullptr);
