// The checker's console, the same on every platform, over the few
// primitives of the platform's console file (ConsolePlatform.h).
//
// Console output is written through at once on a terminal; into a pipe or a
// file it is gathered and written in large pieces (when FlushConsole asks,
// before every wait for input, and at a fatal error at the latest). Every
// fragment the checker writes is completed by the line that follows it
// without work in between, so what a reader of the pipe sees is the same,
// only in fewer writes.
#include "Console.h"

#include <functional>
#include <string>
#include <utility>

#include "ConsolePlatform.h"
#include "OutputFileCommon.h"

namespace os {

namespace {

std::string* ConsoleSink = nullptr;
bool Gathering = false;
std::string Pending;
constexpr size_t PendingLimit = 64 * 1024;
std::function<void(std::string_view)> FatalReport;
int FatalStatus = 1;
std::string FatalNote;

void WriteConsole(std::string_view Text) {
  if (ConsoleSink) {
    ConsoleSink->append(Text);
    return;
  }
  Pending.append(Text);
  if (!Gathering || Pending.size() >= PendingLimit)
    FlushConsole();
}

}  // namespace

void common::GatherConsoleOutput(bool Gather) { Gathering = Gather; }

void FlushConsole() {
  if (Pending.empty())
    return;
  std::string Reason;
  bool Ok = common::WriteStandardOutput(Pending, Reason);
  Pending.clear();
  if (!Ok)
    FatalError(Reason);
}

void WriteLine(std::string_view Text) {
  std::string Line;
  Line.reserve(Text.size() + 2);
  Line.append(Text);
  Line.append("\r\n");
  WriteConsole(Line);
}

void WriteFragment(std::string_view Text) { WriteConsole(Text); }

void WaitForLine() {
  if (ConsoleSink)
    return;
  FlushConsole();
  if (!common::BothStreamsAreTerminals())
    return;
  char C;
  while (common::ReadStandardInput(C) && C != '\n') {
  }
}

void WritePlainText(std::string_view Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '\n')
      Out.append(common::PlatformLineEnd());
    else
      Out.push_back(C);
  }
  WriteConsole(Out);
}

void WriteErrorLine(std::string_view Text) {
  FlushConsole();
  std::string Line = "tervik: ";
  Line.append(Text);
  common::WriteStandardErrorLine(Line);
}

// What is still pending goes out, if standard output takes it.
static void WritePendingOnce() {
  std::string Rest, Ignored;
  Rest.swap(Pending);
  if (!Rest.empty())
    common::WriteStandardOutput(Rest, Ignored);
}

void FatalError(std::string_view What) {
  WritePendingOnce();
  // The report runs once: a fatal error inside it ends the program here.
  if (std::function<void(std::string_view)> Report = std::exchange(FatalReport, nullptr)) {
    Gathering = true;
    Report(What);
    WritePendingOnce();
  }
  common::DiscardHeldOutputs();
  std::string Text = "tervik: fatal error: ";
  Text.append(What);
  common::WriteStandardErrorLine(Text);
  if (!FatalNote.empty())
    common::WriteStandardErrorLine("tervik: " + FatalNote);
  common::EndProgram(FatalStatus);
}

void OnFatalError(std::function<void(std::string_view What)> Report, int Status) {
  FatalReport = std::move(Report);
  FatalStatus = Status;
}

void NoteAtFatalError(std::string Note) { FatalNote = std::move(Note); }

void CaptureConsole(std::string* Sink) { ConsoleSink = Sink; }

}  // namespace os
