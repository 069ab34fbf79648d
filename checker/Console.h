// The checker's console: lines and fragments on standard output, gathered
// into large writes off a terminal (Console.cpp), the wait for a line before
// the window closes, the messages on standard error and the fatal error.
// The few primitives under it are the platform's (ConsolePosix.cpp, ...).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace os {

/// Prepares the console, at the start of the program: on POSIX a closed
/// pipe, or a file-size limit, then fails a write instead of killing the
/// program with SIGPIPE or SIGXFSZ; on Windows a drive without a disk fails
/// an open instead of stopping the run with a message box.
void InitConsole();

/// Writes Text and the line end CR LF on standard output. A failed write is
/// fatal (FatalError).
void WriteLine(std::string_view Text);

/// Writes Text on standard output without a line end. It goes out at once
/// on a terminal (and always on Windows); into a pipe or a file it is
/// gathered with the lines around it and written in large pieces
/// (Console.cpp). A reader sees the same bytes in the same order either way,
/// only in fewer writes: every fragment is completed by the line that follows
/// it without work in between, and gathered output goes out before every
/// wait for input and before the message of a fatal error. A failed write is
/// fatal.
void WriteFragment(std::string_view Text);

/// Writes out at once whatever console output is still gathered (see the
/// platform's file). A failed write is fatal. Called before a file is made,
/// so that a console that cannot be written stops the run before that.
void FlushConsole();

/// Reads one line of standard input and discards it, so that a console
/// window stays open until the user has read the report; the end of the
/// input, or an input that cannot be read, ends the wait too. Only when
/// standard input and standard output are both terminals: in a pipeline, a
/// redirection or a loop that reads lines it returns at once.
void WaitForLine();

/// Writes Text on standard output with each "\n" in it written as the
/// platform's line end (LF here, CR LF on Windows): the help and version
/// texts, which scripts read as they read those of the platform's own tools.
/// A failed write is fatal.
void WritePlainText(std::string_view Text);

/// Writes "tervik: ", Text and the platform's line end on standard error, if
/// it can, after whatever console output is still gathered: a notice or a
/// cause beside the report, which goes on. A failed write is not fatal.
void WriteErrorLine(std::string_view Text);

/// Writes "tervik: " and What on standard error and ends the program with
/// exit status 1.
[[noreturn]] void FatalError(std::string_view What);

/// From now on FatalError calls Report(What) once, after the console output
/// still pending and before the message on standard error, and ends the
/// program with Status in place of 1. Report may write on the console. An
/// empty Report (and Status 1) sets it back.
void OnFatalError(std::function<void(std::string_view What)> Report, int Status);

/// From now on FatalError writes "tervik: " and Note on standard error after
/// its own message: what stands done although the run ends in the error.
/// An empty Note sets it back.
void NoteAtFatalError(std::string Note);

/// For tests: while Sink is set, console output is appended to it instead of
/// going to standard output. nullptr restores standard output.
void CaptureConsole(std::string* Sink);

}  // namespace os
