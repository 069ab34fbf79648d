// SHA-256 of a stream of pieces on a second thread.
#include "Sha256Pipe.h"

#include <algorithm>
#include <system_error>

// The browser edition's WebAssembly is built without threads.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define VKP_HASH_THREAD 1
#endif

// The thread starts with the first piece; none to be had leaves the
// hashing to Hand.
void TSha256Pipe::Start() {
  Started = true;
#ifdef VKP_HASH_THREAD
  try {
    Worker = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
  }
#endif
}

TSha256Pipe::~TSha256Pipe() { Stop(); }

void TSha256Pipe::Stop() {
  if (!Worker.joinable())
    return;
  {
    std::lock_guard<std::mutex> Held(Lock);
    Ending = true;
  }
  Handed.notify_one();
  Worker.join();
}

// The thread hashes the slots in turn as they are handed over, and ends
// once every slot handed over is hashed and no more will come.
void TSha256Pipe::Work() {
  std::unique_lock<std::mutex> Held(Lock);
  for (;;) {
    Handed.wait(Held, [this] { return Slot[Take].Full || Ending; });
    if (!Slot[Take].Full)
      return;
    TSlot& S = Slot[Take];
    Held.unlock();
    Sha.Update(S.Bytes.get(), S.Size);
    Held.lock();
    S.Full = false;
    Take = (Take + 1) % Slots;
    Hashed.notify_one();
  }
}

uint8_t* TSha256Pipe::Next(size_t Size) {
  if (!Started)
    Start();
  TSlot& S = Slot[Put];
  if (Worker.joinable()) {
    std::unique_lock<std::mutex> Held(Lock);
    Hashed.wait(Held, [&S] { return !S.Full; });
  }
  // Never a null pointer, also for an empty piece: callers copy into it.
  if (S.Room < Size || !S.Bytes) {
    S.Bytes.reset();
    S.Bytes.reset(new uint8_t[std::max<size_t>(Size, 1)]);
    S.Room = std::max<size_t>(Size, 1);
  }
  return S.Bytes.get();
}

void TSha256Pipe::Hand(size_t Size) {
  TSlot& S = Slot[Put];
  Put = (Put + 1) % Slots;
  if (!Worker.joinable()) {
    Sha.Update(S.Bytes.get(), Size);
    return;
  }
  {
    std::lock_guard<std::mutex> Held(Lock);
    S.Size = Size;
    S.Full = true;
  }
  Handed.notify_one();
}

TSha256::TDigest TSha256Pipe::Finish() {
  Stop();
  return Sha.Finish();
}
