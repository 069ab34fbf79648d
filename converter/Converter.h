// durnel's run: SSW firmware file in, RAW image next to it out.
#pragma once

#include <string>
#include <vector>

/// Runs durnel over its command-line arguments (program name excluded): the
/// SSW path and an optional header type, and the long options of
/// ConvCommandLine.h. Prints every progress line on the console and writes
/// the RAW file. Waits tells whether the usage text and the final prompt
/// wait for ENTER; a harness passes false, and the printed text stays the
/// same. Returns the exit status: 0 after a complete run, the usage, an
/// unknown SSW type, a failed guarded step, --help or --version; 1 after any
/// other failure, whose report ends the line on the console; 2 when the
/// command line is refused (a message on standard error, nothing else).
int RunConverter(const std::vector<std::string>& CommandLine, bool Waits);
