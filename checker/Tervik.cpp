// tervik's entry: command line, dispatch, exit prompt.
#include "Tervik.h"

#include <string_view>

#include "CheckTask.h"
#include "ConvertTask.h"
#include "OsLayer.h"
#include "ProgramState.h"
#include "UShared.h"

namespace {

constexpr std::string_view Banner =
    "TERVIK 2.0\r\n"
    "Supported: BABE version: 3-4\r\n"
    "           CID: 29-53, FS version: DB2000/2010/2012/2020/PNX5230\r\n";

constexpr std::string_view Usage =
    "Use 3 kinds of run:\r\n"
    "  tervik [-f] <firmware>          - checking all patches in current folder\r\n"
    "  tervik [-f] <firmware> <patch>  - checking <patch> only\r\n"
    "  tervik [-f] -c <firmware>       - convert SSW to RAW\r\n"
    "\r\n"
    "<firmware> - firmware in SSW (BABE) format, any SSW-file (BABE format),\r\n"
    "             RAW-file (after filename must be define firmware address in hex)\r\n"
    "<patch>    - patch for checking\r\n"
    "Switches:\r\n"
    "        -c - convert SSW to RAW\r\n"
    "        -f - full report\r\n"
    "\r\n"
    "Samples:\r\n"
    "  tervik myfirmware.ssw\r\n"
    "  tervik -f myfirmware.ssw mypatch.vkp\r\n"
    "  tervik myfirmware.raw 44140000 mypatch.vkp\r\n"
    "  tervik -cf myfirmware.ssw\r\n";

}  // namespace

void ParseCommandLine(const std::vector<std::string>& CommandLine) {
  Switches.clear();
  Arguments.clear();
  for (const std::string& Arg : CommandLine) {
    if (Arg.empty())
      continue;
    if (Arg[0] != '-') {
      Arguments.push_back(Arg);
      continue;
    }
    for (char C : std::string_view(Arg).substr(1))
      Switches.push_back(C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C);
  }
}

int TervikMain(const std::vector<std::string>& CommandLine) {
  std::string Executable = os::ExecutablePath();
  ProgramFolder = Executable.substr(0, FileNameStart(Executable));
  os::WriteLine(Banner);
  os::FlushConsole();
  ParseCommandLine(CommandLine);
  bool FullReport = Switches.find('f') != std::string::npos;
  if (Arguments.empty())
    os::WriteLine(Usage);
  else if (Switches.find('c') != std::string::npos)
    ConvertTask(FullReport);
  else
    CheckTask(FullReport);
  os::WriteLine("Press ENTER to exit...");
  os::WaitForLine();
  Arguments.clear();
  Switches.clear();
  ProgramFolder.clear();
  return 0;
}
