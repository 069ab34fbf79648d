// SHA-256 of a stream of bytes, fed in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// The SHA-256 digest of the bytes given to Update, in order, whatever the
/// sizes of the pieces.
class TSha256 {
public:
  using TDigest = std::array<uint8_t, 32>;

  /// Hardware: the processor's SHA instructions where it has them (x86-64);
  /// false always takes the portable code (for tests of both).
  explicit TSha256(bool Hardware = true);
  /// Starts a new digest.
  void Reset();
  /// Adds Size bytes of Data.
  void Update(const void* Data, size_t Size);
  /// The digest of everything added; the object then starts anew.
  TDigest Finish();

  /// The digest as 64 lower-case hex digits, the form checksum tools print.
  static std::string Hex(const TDigest& Digest);

private:
  void Compress(const uint8_t* Blocks, size_t Count);

  std::array<uint32_t, 8> State;
  std::array<uint8_t, 64> Pending;
  size_t Filled = 0;
  uint64_t Length = 0;  // bytes added
  // The SHA instructions are used (never where they cannot be, as in the
  // browser edition's WebAssembly).
  [[maybe_unused]] bool Fast = false;
};
