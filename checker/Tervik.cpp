// tervik's entry: command line, dispatch, exit prompt.
#include "Tervik.h"

#include <optional>
#include <string_view>
#include <utility>

#include "CheckTask.h"
#include "CommandLine.h"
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

// The end of a run that --help, --version or a refused command line makes:
// no banner and no exit prompt. nullopt when the run goes on.
std::optional<int> EndBeforeBanner(const std::string& Refused) {
  if (!Refused.empty()) {
    os::WriteErrorLine(Refused);
    os::WriteErrorLine("try 'tervik --help' for the command line");
    return 2;
  }
  if (LongOptions.Help.Given) {
    os::WritePlainText(HelpText);
    return 0;
  }
  if (LongOptions.Version.Given) {
    os::WritePlainText(VersionText);
    return 0;
  }
  return std::nullopt;
}

// Gives the program-wide texts and list back.
void ReleaseState() {
  Arguments.clear();
  Switches.clear();
  LongOptions = TLongOptions();
  ProgramFolder.clear();
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& CommandLine) {
  TCommandLine Line = SplitCommandLine(CommandLine);
  Switches = std::move(Line.Switches);
  Arguments = std::move(Line.Arguments);
  LongOptions = std::move(Line.Options);
  return Line.Error;
}

int TervikMain(const std::vector<std::string>& CommandLine) {
  std::string Executable = os::ExecutablePath();
  ProgramFolder = Executable.substr(0, FileNameStart(Executable));
  // The command line is read before anything is written, so that --help,
  // --version and a refused option write nothing else.
  std::string Refused = ParseCommandLine(CommandLine);
  if (std::optional<int> Status = EndBeforeBanner(Refused)) {
    os::FlushConsole();
    ReleaseState();
    return *Status;
  }
  os::WriteLine(Banner);
  os::FlushConsole();
  bool FullReport = Switches.find('f') != std::string::npos;
  if (Arguments.empty())
    os::WriteLine(Usage);
  else if (Switches.find('c') != std::string::npos)
    ConvertTask(FullReport);
  else
    CheckTask(FullReport);
  os::WriteLine("Press ENTER to exit...");
  os::WaitForLine();
  ReleaseState();
  return 0;
}
