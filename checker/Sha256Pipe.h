// SHA-256 of a stream of pieces, taken on a thread of its own while the
// caller goes on with the next piece.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Sha256.h"

/// The SHA-256 of the pieces handed over, in order, as one TSha256 would
/// give it; the hashing runs on a second thread (where the platform has
/// threads and one can be started; else at once, in Hand), so that reading
/// and writing the next piece overlap it. Each piece lies in a buffer of the
/// pipe's own: the buffers are taken in turn, written by the caller alone
/// until they are handed over, and read by both sides afterwards.
class TSha256Pipe {
public:
  TSha256Pipe() = default;
  /// Waits for the thread.
  ~TSha256Pipe();
  TSha256Pipe(const TSha256Pipe&) = delete;
  TSha256Pipe& operator=(const TSha256Pipe&) = delete;

  /// The buffer for the next piece, at least Size bytes, once the hashing
  /// of the piece that was in it last has ended. The caller may write it
  /// until Hand.
  uint8_t* Next(size_t Size);
  /// Hands the first Size bytes of the buffer of the last Next over as the
  /// next piece. The caller may go on reading them (not writing them) until
  /// its next call of Next.
  void Hand(size_t Size);
  /// The digest of every piece handed over (waiting for their hashing);
  /// nothing may be handed over afterwards.
  TSha256::TDigest Finish();

private:
  // Buffers enough for the caller to be a piece or two ahead, so that the
  // one it still reads after handing it over is never the next.
  static constexpr size_t Slots = 4;
  struct TSlot {
    std::unique_ptr<uint8_t[]> Bytes;  // not set to zero first: always written before it is read
    size_t Room = 0;
    size_t Size = 0;
    bool Full = false;  // handed over, not hashed yet
  };

  void Start();
  void Work();
  void Stop();

  TSha256 Sha;
  std::array<TSlot, Slots> Slot;
  size_t Put = 0;   // the slot the caller fills next
  size_t Take = 0;  // the slot the thread hashes next
  bool Started = false;
  bool Ending = false;
  std::mutex Lock;
  std::condition_variable Handed, Hashed;
  std::thread Worker;  // not joinable: every piece is hashed in Hand
};
