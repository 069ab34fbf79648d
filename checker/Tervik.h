// tervik's entry: banner, command line, dispatch to a task, exit prompt.
#pragma once

#include <string>
#include <vector>

/// The whole run of tervik: banner, command line, one task or the usage
/// text, exit prompt. Returns the exit status.
int TervikMain(const std::vector<std::string>& CommandLine);

/// Fills Switches and Arguments from the command-line arguments.
void ParseCommandLine(const std::vector<std::string>& CommandLine);
