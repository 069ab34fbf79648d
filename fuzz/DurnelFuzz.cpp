// Fuzz target: any bytes as an SSW file, converted by durnel's run without
// its waits, the console captured. The run must end with status 0 or 1 on a
// completed line, leave the input file as it was, and write a RAW file of
// exactly the length it reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ConvConsole.h"
#include "FuzzSupport.h"
#include "Converter.h"

namespace {

using fuzzsupport::Check;

const std::string InputPath = fuzzsupport::TempPath("fw.ssw");
const std::string RawPath = fuzzsupport::TempPath("fw.raw");

// The length printed in "OK! $XXXXXXXX bytes has been writen", or -1.
long WrittenLength(const std::string& Out) {
  const std::string Tail = " bytes has been writen\r\n";
  size_t At = Out.find(Tail);
  if (At == std::string::npos || At < 8)
    return -1;
  return std::strtol(Out.substr(At - 8, 8).c_str(), nullptr, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  fuzzsupport::WriteBytes(InputPath, Data, Size);
  ::unlink(RawPath.c_str());

  std::string Console;
  convos::CaptureConsole(&Console);
  int Status = RunConverter({InputPath}, false);
  convos::CaptureConsole(nullptr);

  Check(Status == 0 || Status == 1);
  // Every end completes its line, and every line ends in CR LF.
  Check(Console.size() >= 2 && Console.compare(Console.size() - 2, 2, "\r\n") == 0);
  for (size_t I = Console.find('\n'); I != std::string::npos; I = Console.find('\n', I + 1))
    Check(I > 0 && Console[I - 1] == '\r');
  Check(fuzzsupport::ReadBytes(InputPath) == Bytes);
  long Written = WrittenLength(Console);
  if (Written >= 0) {
    struct stat St;
    Check(Status == 0 && ::stat(RawPath.c_str(), &St) == 0 && St.st_size == Written);
  }
  return 0;
}
