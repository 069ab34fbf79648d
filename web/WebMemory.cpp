// Memory maps for the POSIX OS layers of both programs in the browser
// (linked into the WebAssembly builds only, in place of the C library's).
//
// The layers map memory for two things:
// - large buffers (MAP_ANONYMOUS), which they ask for uninitialised and
//   expect to cost nothing until used. The runtime's own mmap clears every
//   byte, which for durnel's 512 MiB image means touching all of it; here
//   the buffer comes from the heap as it is (memory new to the program is
//   zero anyway, and no caller relies on it);
// - a view of a file (durnel's records), which the runtime would make by
//   copying the whole file into memory: refused (ENODEV), so the program
//   reads the file as it does where the platform gives no view.
#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// The heap hands out buffers aligned to a WebAssembly page, as the runtime's
// maps are.
constexpr size_t MapAlignment = 65536;

}  // namespace

extern "C" void* mmap(void* Address, size_t Length, int Protection, int Flags, int File, off_t Offset) {
  (void)Address;
  (void)Protection;
  (void)File;
  (void)Offset;
  if (!(Flags & MAP_ANONYMOUS)) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  if (Length == 0) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  void* Buffer = std::aligned_alloc(MapAlignment, (Length + MapAlignment - 1) / MapAlignment * MapAlignment);
  if (!Buffer) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return Buffer;
}

// The layers give back each map whole, with the address mmap gave.
extern "C" int munmap(void* Address, size_t Length) {
  (void)Length;
  std::free(Address);
  return 0;
}
