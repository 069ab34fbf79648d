// tervik: checks VKP patches against a phone firmware, or converts it to RAW.
#include <new>

#include "Console.h"
#include "OsLayer.h"
#include "OutputFile.h"
#include "Tervik.h"

int main(int argc, char** argv) {
  os::InitConsole();
  os::RemoveOutputsOnSignals();
  try {
    return TervikMain(os::CommandLineArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    os::FatalError("out of memory");
  }
}
