// The platform-neutral part of the output files: the outputs a fatal error
// removes, and the names of new files.
#include "OutputFileCommon.h"

#include <cstdio>
#include <new>
#include <utility>

namespace os {

namespace {

// The outputs made and not yet committed or discarded (a RAW image, a JSON
// report file): a fatal error removes their new files. Two at most are
// open at once.
TOutputFile Held[4];

}  // namespace

void common::HoldOutput(TOutputFile& Out) {
  if (Out.Temporary.empty())
    return;
  for (TOutputFile& Slot : Held) {
    if (Slot.File != NoFile)
      continue;
    try {
      Slot.Temporary = Out.Temporary;
    } catch (const std::bad_alloc&) {
      DiscardOutput(Out);
      throw;
    }
    Slot.File = Out.File;
    Slot.Folder = Out.Folder;
    return;
  }
}

void common::ReleaseOutput(FileHandle File) {
  for (TOutputFile& Slot : Held) {
    if (Slot.File == File && File != NoFile) {
      Slot.File = NoFile;
      Slot.Folder = NoFile;
      Slot.Temporary.clear();
    }
  }
}

void common::DiscardHeldOutputs() {
  for (TOutputFile& Slot : Held) {
    if (Slot.File == NoFile)
      continue;
    TOutputFile Out = std::move(Slot);
    Slot = TOutputFile();
    DiscardOutput(Out);
  }
}

std::string common::NewFileTail(uint64_t Process, uint64_t Clock) {
  static uint64_t Serial = 0;
  const uint64_t Mix = (Process << 24) ^ Clock ^ (++Serial << 40);
  char Tail[32];
  std::snprintf(Tail, sizeof Tail, ".tervik-%012llx", static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull));
  return Tail;
}

}  // namespace os
