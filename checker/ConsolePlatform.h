// The few primitives each platform's console file (ConsolePosix.cpp,
// ConsoleWin32.cpp) supplies to the console of Console.cpp, and the one
// setting it takes from there. Included by those files only.
#pragma once

#include <string>
#include <string_view>

namespace os::common {

/// Writes all of Text on standard output. False when that fails, with
/// Reason telling why ("cannot write to standard output: ...").
bool WriteStandardOutput(std::string_view Text, std::string& Reason);

/// Writes Text and the platform's line end on standard error, if it can.
void WriteStandardErrorLine(std::string_view Text);

/// The platform's line end: "\n", or "\r\n" on Windows.
std::string_view PlatformLineEnd();

/// True when standard input and standard output are both terminals: a user
/// at a console window that would close with the program. Off a terminal
/// (a pipe, a file, a NUL device) nobody waits to read the report.
bool BothStreamsAreTerminals();

/// Reads one byte of standard input; false at its end or on an error.
bool ReadStandardInput(char& C);

/// Ends the program at once with exit status Status.
[[noreturn]] void EndProgram(int Status);

/// With Gather, console output is gathered and written in large pieces
/// (Console.cpp); without, every write goes out at once. Set by InitConsole.
void GatherConsoleOutput(bool Gather);

}  // namespace os::common
