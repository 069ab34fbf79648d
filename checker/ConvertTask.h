// The convert task: the firmware as one RAW file next to it.
#pragma once

#include <string>
#include <string_view>

#include "Report.h"
#include "RunOptions.h"

/// Converts the firmware Run.Arguments[0] into a RAW file next to it.
void ConvertTask(const TRunOptions& Run, TReport& Report);

/// The path Path with its last extension (if any) replaced by ".raw".
std::string RawOutputPath(std::string_view Path);
