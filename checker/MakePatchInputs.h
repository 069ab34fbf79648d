// The command line of --make-patch: the new file, the two firmwares and
// their base addresses, read before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "RunOptions.h"

/// The inputs of a run as its command line names them.
struct TMakeInputs {
  std::string Out;
  std::string Original, Modified;
  std::optional<uint32_t> OriginalBase, ModifiedBase;
};

/// Reads the inputs of Run into In; why the command line is refused, empty
/// when it is not. Beside an SSW original, which takes no base address, the
/// second argument is the modified firmware when it names a file.
std::string ReadMakeInputs(const TRunOptions& Run, TMakeInputs& In);

/// The format the file Path reads as (FormatDetect when it does not open),
/// and its size, without a line on the console.
uint8_t ProbeFormat(const std::string& Path, int64_t* Size = nullptr);
