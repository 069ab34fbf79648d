// The parts of durnel's console that are the same on every platform: the
// capture for harnesses, lines and fragments, the wait for ENTER.
#include "ConvConsole.h"

#include <cstdlib>
#include <utility>

#include "ConvOutputFile.h"

namespace convos {

namespace {

std::string* ConsoleSink = nullptr;
int WriteFailureStatus = 1;
void (*BeforeFailureExit)(std::string_view Why) = nullptr;

void WriteConsole(std::string_view Text) {
  if (ConsoleSink) {
    ConsoleSink->append(Text);
    return;
  }
  // Standard output is the channel durnel reports on; when it fails, the
  // one line left goes to standard error.
  if (std::string Cause; !WriteStandardOutput(Text.data(), Text.size(), Cause)) {
    const std::string Why = "cannot write to standard output: " + Cause;
    DiscardUnfinishedFile();
    if (void (*Before)(std::string_view) = std::exchange(BeforeFailureExit, nullptr))
      Before(Why);
    WriteErrorLine(Why);
    std::exit(WriteFailureStatus);
  }
}

}  // namespace

void WriteLine(std::string_view Text) {
  std::string Line(Text);
  Line += "\r\n";
  WriteConsole(Line);
}

void WriteFragment(std::string_view Text) { WriteConsole(Text); }

void WritePlainText(std::string_view Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '\n')
      Out.append(PlatformLineEnd());
    else
      Out.push_back(C);
  }
  WriteConsole(Out);
}

void WriteErrorLine(std::string_view Text) {
  std::string Line = "durnel: ";
  Line.append(Text);
  Line.append(PlatformLineEnd());
  WriteStandardError(Line.data(), Line.size());
}

void WaitForLine() {
  if (ConsoleSink || !BothStreamsAreTerminals())
    return;
  char C = 0;
  while (ReadStandardInput(C) && C != '\n') {
  }
}

void CaptureConsole(std::string* Sink) { ConsoleSink = Sink; }

void ExitStatusOnWriteFailure(int Status, void (*Before)(std::string_view Why)) {
  WriteFailureStatus = Status;
  BeforeFailureExit = Before;
}

}  // namespace convos
