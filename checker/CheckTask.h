// The check task: the firmware, then every patch file with its status, the
// conflicts between them and the count.
#pragma once

#include "Report.h"
#include "RunOptions.h"

struct TChangeTarget;

/// Checks one patch, or every *.vkp file of a folder (the one the patch
/// argument names, else the executable's), or several patch arguments as one
/// set, against the firmware Run.Arguments[0], then reports conflicts and the
/// patch count, all to Report.
/// With Change (--apply or --undo), the change follows the check (see
/// ApplyTask.h); Change->End tells how it ended.
void CheckTask(const TRunOptions& Run, TReport& Report, TChangeTarget* Change = nullptr);
