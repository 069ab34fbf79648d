// The proof of a made patch before it takes its name: its file read back in
// pieces through the patch parser (no message, no warning, the records
// made), checked as not set on the original and set on the modified
// firmware, and applicable to the original's image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OsLayer.h"
#include "PatchStatus.h"
#include "Sha256.h"
#include "UFwReader.h"

/// What the file of a made patch read back as.
struct TProof {
  bool Read = false;     // every byte read back
  std::string Cause;     // why not: the cause of the read that failed
  bool Parsed = false;   // every piece parsed without a message or a warning
  uint64_t Records = 0;  // records the parser made
  uint64_t Size = 0;     // bytes read back
  TSha256::TDigest Digest{};
  std::string Description;  // the comment lines at its top
  TStatusMark OnOriginal{TPatchStatus::Faulty}, OnModified{TPatchStatus::Faulty};
  /// With overlapping blocks the original's image (as -c and --apply make
  /// it) need not hold at a record the bytes the check reads from the
  /// record's start: the first such record's address.
  std::optional<uint32_t> Mismatch;
};

/// Reads File, Size bytes of patch text whose header takes HeaderSize
/// bytes, back in pieces of about a mebibyte cut at line ends (the first
/// holding the header and a record), and proves each piece on Original and
/// Modified. Name is the file's name for the parser.
TProof ProvePatch(TFwReader& Original, TFwReader& Modified, os::FileHandle File, uint64_t Size,
                  uint64_t HeaderSize, const std::string& Name);
