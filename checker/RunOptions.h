// TRunOptions: what one run of tervik is given, handed to its task.
//
// The entry fills one TRunOptions from the command line and the
// executable's path, and each task takes it as a value: the tasks read
// nothing program-wide, as the firmware reader and the patch store are not
// program-wide either (each task makes its own and hands them on). So a
// task is a function of what it is given, and a test can run one with
// options of its own making, without a command line and without state left
// over from another run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Report.h"

class TFolderListings;

/// The inputs of one run.
struct TRunOptions {
  /// The positional arguments in command-line order, each unchanged.
  std::vector<std::string> Arguments;
  /// The folder of the executable, ending in its separator: folder mode
  /// looks there when no patch argument is given.
  std::string ProgramFolder;
  /// The letters of every switch, lower-cased, in command-line order.
  std::string Switches;
  TLongOptions LongOptions;
  /// What the reports of the run need beyond their events.
  TReportNeeds Needs;
  /// The patch folders the run has listed, so that each is listed once
  /// (the entry lists them for the names its outputs must not take, and the
  /// check takes the same listing); none: each is listed where it is needed.
  std::shared_ptr<TFolderListings> Listings;

  /// True when the switch letter Letter (lower case) was given.
  bool HasSwitch(char Letter) const { return Switches.find(Letter) != std::string::npos; }
  /// The full report (-f).
  bool FullReport() const { return HasSwitch('f'); }
};
