// tervik's entry: program-wide state, command line, dispatch, convert task.
#include "Tervik.h"

#include <memory>

#include "OsLayer.h"
#include "UShared.h"

std::string ProgramFolder;
std::string Switches;
std::vector<std::string> Arguments;
TFwReader* FwReader = nullptr;
TPReader* PatchStore = nullptr;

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

std::string RawOutputPath(std::string_view Path) {
  // The extension is the text from the last "." of the file-name part on.
  size_t Dot = Path.rfind('.');
  if (Dot == std::string_view::npos || Dot < FileNameStart(Path))
    Dot = Path.size();
  return std::string(Path.substr(0, Dot)) + ".raw";
}

// Opens the firmware of Arguments[0] with the base address of Arguments[1]
// when that reads as an address. Returns true when Arguments[1] was taken
// as an address.
bool OpenFirmware(TFwReader& Reader) {
  uint32_t Base = NoAddress;
  bool Taken = false;
  if (Arguments.size() > 1) {
    if (std::optional<uint32_t> Value = ParseHexAddress(Arguments[1])) {
      Base = *Value;
      Taken = true;
    }
  }
  Reader.Open(Arguments[0], FormatDetect, Base);
  return Taken;
}

void ConvertTask(bool FullReport) {
  os::WriteLine("TASK: converting SSW to RAW...\r\n");
  auto Reader = std::make_unique<TFwReader>();
  FwReader = Reader.get();
  Reader->FullReport = FullReport;
  OpenFirmware(*Reader);
  if (Reader->ErrorText.empty()) {
    Reader->SaveRaw(RawOutputPath(Arguments[0]));
    os::WriteLine(Reader->ErrorText.empty() ? "\r\nTASK DONE." : Reader->ErrorText);
  } else {
    os::WriteLine(Reader->ErrorText);
  }
  Reader.reset();
  FwReader = nullptr;
}
