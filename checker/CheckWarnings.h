// The check's warnings: what a patch's status line cannot tell (what its
// text holds, records outside the firmware's blocks) and a check that found
// no patch file at all.
#pragma once

#include <string>
#include <vector>

#include "PatchSet.h"
#include "PatchStatus.h"
#include "Report.h"
#include "RunOptions.h"

/// Warns of what the status line of checked or faulty File cannot tell:
/// the lint's warnings for the check on its text and, with Outside, the
/// records of File.Entry that lie in no block of the firmware.
void WarnOfPatch(const TPatchFile& File, const TCheck& Check, const TRecordChecks& Checks,
                 bool Outside, TReport& Report);

/// Warns of a check that found no patch file in PatchArgs (none given: the
/// program's own folder), saying where it looked and how to name the
/// patches; RawBase: the second argument was taken as a RAW base address.
void WarnOfNoPatch(const TRunOptions& Run, const std::vector<std::string>& PatchArgs,
                   bool RawBase, TReport& Report);
