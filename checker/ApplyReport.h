// The lines of --apply and --undo after the check report: every reason
// that blocks the change, or what was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ApplyPlan.h"

/// What --apply or --undo came to, for the reports.
struct TChangeOutcome {
  TApplyMode Mode = TApplyMode::Apply;
  /// Per patch of the plan's list: its name as the report shows it, and
  /// whether its file could be read.
  std::vector<std::string> Names;
  std::vector<bool> Unreadable;
  /// Every reason that blocks the change; empty when it was written.
  std::vector<TRefusal> Refusals;
  // The image written.
  std::string Path;
  uint32_t Base = 0;
  uint64_t Size = 0;
  std::string Sha256;  // 64 lower-case hex digits
  std::vector<int> Written;
  std::vector<int> InPlace;
};

/// The text of one reason, as the console and standard error give it: what
/// blocks the change, then what to do.
std::string RefusalText(const TChangeOutcome& Outcome, const TRefusal& Reason);

/// The console lines of a refused change: an empty line, the heading, one
/// line per reason.
std::vector<std::string> RefusalLines(const TChangeOutcome& Outcome);

/// The line for standard error (without "tervik: "): the first reason and
/// how many more the report lists.
std::string RefusalNotice(const TChangeOutcome& Outcome);

/// The console lines of a change written and checked again, up to but not
/// including "TASK DONE.".
std::vector<std::string> WrittenLines(const TChangeOutcome& Outcome);
