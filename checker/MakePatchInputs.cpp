// The command line of --make-patch.
#include "MakePatchInputs.h"

#include <utility>
#include <vector>

#include "JsonOutput.h"
#include "OsLayer.h"
#include "UFwReader.h"
#include "UShared.h"

namespace {

bool IsExistingFile(const std::string& Path) {
  const os::FileHandle File = os::OpenShared(Path);
  if (File == os::NoFile)
    return false;
  os::CloseFile(File);
  return true;
}

// Options that cannot go with --make-patch.
std::string OptionsRefused(const TRunOptions& Run) {
  const TLongOptions& Options = Run.LongOptions;
  if (Run.HasSwitch('c'))
    return "option --make-patch cannot go with -c (convert)";
  for (const auto& [Given, Name] : {std::pair{Options.Apply.Given, "--apply"},
                                    std::pair{Options.Undo.Given, "--undo"},
                                    std::pair{Options.Lint.Given, "--lint"}})
    if (Given)
      return std::string("option --make-patch cannot go with ") + Name;
  return {};
}

// The firmware arguments into In; why they are refused.
std::string ReadArguments(const std::vector<std::string>& A, TMakeInputs& In) {
  const std::string Usage =
      "option --make-patch needs an original and a modified firmware "
      "(tervik --make-patch=OUT.vkp <original> [<base>] <modified> [<base>])";
  if (A.size() < 2)
    return Usage;
  size_t I = 1;
  In.Original = A[0];
  const bool Ssw = ProbeFormat(A[0]) == FormatSsw;
  if (std::optional<uint32_t> Base = ParseHexAddress(A[1]); Base && !(Ssw && IsExistingFile(A[1]))) {
    if (Ssw)
      return "an SSW firmware takes no base address: " + PrintableName(A[1]) + " names no file";
    In.OriginalBase = Base;
    I = 2;
  }
  if (I >= A.size())
    return Usage;
  In.Modified = A[I++];
  if (I < A.size()) {
    std::optional<uint32_t> Base = ParseHexAddress(A[I]);
    if (!Base)
      return "too many arguments for --make-patch: " + PrintableName(A[I]);
    In.ModifiedBase = Base;
    ++I;
  }
  if (I < A.size())
    return "too many arguments for --make-patch: " + PrintableName(A[I]);
  return {};
}

}  // namespace

uint8_t ProbeFormat(const std::string& Path, int64_t* Size) {
  if (Size)
    *Size = -1;
  const os::FileHandle File = os::OpenShared(Path);
  if (File == os::NoFile)
    return FormatDetect;
  // As the reader tells them apart: an SSW file begins with BA BE and is
  // longer than its header.
  uint8_t Magic[2] = {0, 0};
  const int64_t Length = os::FileSize(File);
  const bool Ssw = os::ReadAt(File, 0, Magic, 2) == 2 && Magic[0] == 0xBA && Magic[1] == 0xBE && Length > 896;
  os::CloseFile(File);
  // A file the reader refuses (4 GiB or more) reads as nothing.
  if (Length < 0 || uint64_t(Length) >= AddressSpaceEnd)
    return FormatDetect;
  if (Size)
    *Size = Length;
  return Ssw ? FormatSsw : FormatRaw;
}

std::string ReadMakeInputs(const TRunOptions& Run, TMakeInputs& In) {
  In.Out = Run.LongOptions.MakePatch.Value.value_or("");
  if (In.Out.empty())
    return "option --make-patch= needs a file name";
  if (std::string Why = OptionsRefused(Run); !Why.empty())
    return Why;
  if (std::string Why = ReadArguments(Run.Arguments, In); !Why.empty())
    return Why;
  const std::string Shown = "the patch file " + PrintableName(In.Out);
  for (const auto& [Path, Role] : {std::pair{In.Original, "the original firmware"},
                                   std::pair{In.Modified, "the modified firmware"}})
    if (SameTarget(In.Out, Path))
      return Shown + " is " + Role;
  if (const std::optional<std::string>& Json = Run.LongOptions.Json.Value; Json && SameTarget(In.Out, *Json))
    return Shown + " is the JSON report file of this run";
  if (os::IsConsoleFile(In.Out))
    return Shown + " is the console output";
  return {};
}
