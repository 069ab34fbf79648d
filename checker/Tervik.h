// tervik's entry: banner, command line, dispatch to a task, exit prompt.
#pragma once

#include <string>
#include <vector>

#include "RunOptions.h"

/// The whole run of tervik: command line, banner, one task or the usage
/// text, exit prompt; or the help or version text alone. Returns the exit
/// status: 0, or 2 when the command line is refused (a message on standard
/// error, nothing on standard output).
int TervikMain(const std::vector<std::string>& CommandLine);

/// Fills the switches, positional arguments and long options of Run from
/// the command-line arguments (see CommandLine.h). Returns why the command
/// line is refused, empty when it is not.
std::string ParseCommandLine(const std::vector<std::string>& CommandLine, TRunOptions& Run);
