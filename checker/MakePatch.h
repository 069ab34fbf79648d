// --make-patch=OUT: a VKP patch from an original and a modified firmware,
// written as a new file that takes its name only once the check has found
// it not set on the original and set on the modified firmware. The parts:
// MakePatchInputs (the command line), MakePatchSpans and MakePatchCompare
// (the comparison), MakePatchText (the lines), MakePatchProof (the file
// read back and checked), MakePatchReport (console and JSON).
#pragma once

#include <string>
#include <vector>

#include "RunOptions.h"

/// tervik --make-patch=OUT: the whole run, its reports and exit status: 0
/// written and proven; 1 written with bytes left out or a warning, or
/// refused for no difference or a difference too large; 2 command line,
/// task error, failed proof or fatal error.
int MakePatchMain(const std::vector<std::string>& CommandLine, const TRunOptions& Run);
