// tervik --lint: the patch files alone, parsed as the check parses them,
// with the reasons of their messages and their warnings; no firmware.
#pragma once

#include <string>
#include <vector>

#include "LintReport.h"
#include "RunOptions.h"

/// Lints every patch file that the positional arguments of Run name (files
/// and folders, as the check takes several of them, each shown by its path
/// as typed), in order, into Report; with -f also each file's records.
/// Returns what it counted.
TLintSummary LintTask(const TRunOptions& Run, TLintReport& Report);

/// The run of tervik --lint after its command line was read: refuses one
/// without a patch argument or with -c (exit status 2), else lints on the
/// console, with --json in JSON Lines on standard output in its place, with
/// --json=FILE into FILE beside it. Returns the exit status: 0 when no file
/// has an error or a warning, 1 when one has.
int LintMain(const std::vector<std::string>& CommandLine, const TRunOptions& Run);
