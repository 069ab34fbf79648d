// The image of --apply and --undo: the firmware's RAW image with the
// records of a plan written in, streamed to a new file, each piece read back
// and checked against the piece just written (RecheckImage checks a whole
// file against a second pass over the firmware's image).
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

/// The image read back from the file piece by piece as it is written.
struct TReadBack {
  std::string Why;          // the first fault found (as RecheckImage gives it); empty for none
  TSha256::TDigest Digest;  // of the bytes read back, in order
};

/// Streams Reader's image (laid out as SaveRaw lays it out, not past the
/// address space) with the To bytes of every record of Records (by start
/// address) that is to be written put in, to Out; Out NoFile makes a dry
/// pass that only looks for mismatched records. One pass, in pieces of at
/// most 1 MiB; the image is never held whole.
/// With ReadBack (and Out a file opened for reading too), each piece is read
/// back from Out right after it went out and checked as RecheckImage checks
/// it, against the piece still held; a piece that does not check leaves its
/// fault in ReadBack->Why (the pass goes on, so that every mismatched record
/// is found), and so does a file whose size is not the image's at the end.
/// The digest of the bytes read back is taken on a second thread meanwhile.
TImageWritten WriteChangedImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records,
                                os::FileHandle Out, TReadBack* ReadBack = nullptr);

/// Reads Out (a file opened for reading, holding Size bytes) back beside a
/// second pass over Reader's image: each record's To bytes must stand at its
/// place, every other byte must be the image's own. Digest receives the
/// SHA-256 of the bytes read back. False with Why (the first address that
/// differs, or what failed) when they do not.
bool RecheckImage(TFwReader& Reader, const std::vector<TPlacedRecord>& Records, os::FileHandle Out,
                  uint64_t Size, std::string& Why, TSha256::TDigest* Digest = nullptr);
