// durnel's console: the lines and fragments of its report on standard
// output, the lines on standard error, the wait for ENTER and the capture
// for harnesses (ConvConsole.cpp), over one file of primitives per platform
// (ConvConsolePosix.cpp, ConvConsoleWin32.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace convos {

/// Prepares the console and the process: on POSIX a closed pipe and a file
/// size limit then fail a write (EPIPE, EFBIG) instead of killing the
/// program with SIGPIPE or SIGXFSZ; what ends the program from outside
/// removes an unfinished new file first (RemoveNewFileOnInterrupt).
void InitConsole();

/// From now on a failed write on standard output ends the program with
/// Status in place of 1, after Before (when given) is called once with the
/// line for standard error ("cannot write to standard output: ...").
void ExitStatusOnWriteFailure(int Status, void (*Before)(std::string_view Why) = nullptr);

/// Writes Text and CR LF on standard output at once. A failed write ends the
/// program with exit status 1, after a line on standard error that tells
/// why ("durnel: cannot write to standard output: No space left on device").
void WriteLine(std::string_view Text);

/// Writes Text on standard output without a line end, at once. A failed
/// write ends the program with exit status 1.
void WriteFragment(std::string_view Text);

/// Reads one line of standard input and discards it, so that a console
/// window stays open until the user has read the report. The end of the
/// input ends the wait, and so does an input that cannot be read (closed, or
/// no stream to read from), which is no different to the user. Only when
/// standard input and standard output are both terminals: in a pipeline, a
/// redirection or a loop that reads lines it returns at once.
void WaitForLine();

/// Writes Text on standard output with each "\n" in it written as the
/// platform's line end (LF here, CR LF on Windows): the help and version
/// texts, which scripts read as they read those of the platform's own
/// tools. A failed write ends the program with exit status 1.
void WritePlainText(std::string_view Text);

/// Writes "durnel: ", Text and the platform's line end on standard error, if
/// it can; a failed write is not reported.
void WriteErrorLine(std::string_view Text);

/// For harnesses: while Sink is set, console output is appended to it and
/// WaitForLine returns at once. nullptr restores the console.
void CaptureConsole(std::string* Sink);

/// Writes Count bytes on standard output with as many requests as it takes;
/// false when one fails, with Cause as ConvOs.h tells. The platform's part
/// of WriteLine and WriteFragment.
bool WriteStandardOutput(const char* Data, size_t Count, std::string& Cause);

/// Writes Count bytes on standard error; false when that fails. The
/// platform's part of WriteErrorLine.
bool WriteStandardError(const char* Data, size_t Count);

/// The platform's line end: "\n", or "\r\n" on Windows.
std::string_view PlatformLineEnd();

/// True when standard input and standard output are both terminals (on
/// Windows, console handles). The platform's part of WaitForLine.
bool BothStreamsAreTerminals();

/// Reads one byte of standard input into C; false at the end of the input
/// and when it cannot be read. The platform's part of WaitForLine.
bool ReadStandardInput(char& C);

}  // namespace convos
