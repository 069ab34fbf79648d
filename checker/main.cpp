// tervik: checks VKP patches against a phone firmware, or converts it to RAW.
#include <new>

#include "OsLayer.h"
#include "Tervik.h"

int main(int argc, char** argv) {
  os::InitConsole();
  try {
    return TervikMain(os::CommandLineArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    os::FatalError("out of memory");
  }
}
