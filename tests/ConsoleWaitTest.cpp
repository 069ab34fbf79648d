// The wait for ENTER at the end of a run: only where a console window would
// close with the program, that is when standard input and standard output
// are both terminals. Runs both programs on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestSupport.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// One run of a program whose standard input and output are each either the
// slave side of a fresh pseudo-terminal or a pipe (whose writing end the
// test keeps open, so the input never ends by itself).
class TerminalRun {
public:
  TerminalRun(const std::vector<std::string>& Argv, const std::string& WorkDir, bool InTerminal,
              bool OutTerminal) {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    const std::string Slave = ::ptsname(Master);
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::vector<char*> CArgs;
    for (const std::string& A : Argv)
      CArgs.push_back(const_cast<char*>(A.c_str()));
    CArgs.push_back(nullptr);
    Pid = ::fork();
    if (Pid == 0) {
      ::setsid();
      int Terminal = ::open(Slave.c_str(), O_RDWR);  // the controlling terminal
      // The output as written: no CR added before each LF.
      termios Mode;
      if (::tcgetattr(Terminal, &Mode) == 0) {
        Mode.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(Terminal, TCSANOW, &Mode);
      }
      int Null = ::open("/dev/null", O_WRONLY);
      ::dup2(InTerminal ? Terminal : In[0], 0);
      ::dup2(OutTerminal ? Terminal : Out[1], 1);
      ::dup2(Null, 2);
      if (::chdir(WorkDir.c_str()) != 0)
        ::_exit(126);
      ::execvp(CArgs[0], CArgs.data());
      ::_exit(127);
    }
    ::close(In[0]);
    ::close(Out[1]);
    InWriter = In[1];
    OutReader = Out[0];
    Output = OutTerminal ? Master : OutReader;
    Input = InTerminal ? Master : InWriter;
  }
  ~TerminalRun() {
    if (Pid > 0 && !Ended) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    for (int Fd : {Master, InWriter, OutReader})
      ::close(Fd);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  /// Reads the program's output until its text (Shown) holds Text or
  /// Seconds have passed.
  bool ReadUntil(const std::string& Text, double Seconds) {
    auto End = Clock::now() + std::chrono::duration<double>(Seconds);
    while (Shown().find(Text) == std::string::npos && Clock::now() < End)
      if (!ReadSome(50))
        break;
    return Shown().find(Text) != std::string::npos;
  }
  /// True when the program ended within Seconds (reading its output
  /// meanwhile); Status is then its exit status.
  bool EndsWithin(double Seconds, int& Status) {
    auto End = Clock::now() + std::chrono::duration<double>(Seconds);
    for (;;) {
      int Raw = 0;
      if (::waitpid(Pid, &Raw, WNOHANG) == Pid) {
        Ended = true;
        Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
        return true;
      }
      if (Clock::now() >= End)
        return false;
      if (!ReadSome(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  /// Types Text on the program's input.
  void Type(const std::string& Text) {
    if (::write(Input, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
      throw std::runtime_error("cannot type");
  }
  const std::string& Transcript() const { return Got; }
  /// The output without the terminal's control sequences (ESC [ ... and a
  /// final letter), which wine's console puts around the text it shows.
  std::string Shown() const {
    std::string Text;
    for (size_t I = 0; I < Got.size(); ++I) {
      if (Got[I] == '\x1b' && I + 1 < Got.size() && Got[I + 1] == '[') {
        I += 2;
        while (I < Got.size() && !(Got[I] >= '@' && Got[I] <= '~'))
          ++I;
        continue;
      }
      Text += Got[I];
    }
    return Text;
  }

private:
  bool ReadSome(int Milliseconds) {
    pollfd P{Output, POLLIN, 0};
    if (::poll(&P, 1, Milliseconds) <= 0)
      return true;
    char Buffer[4096];
    ssize_t N = ::read(Output, Buffer, sizeof Buffer);
    if (N <= 0)
      return false;  // the terminal's other side, or the pipe, has closed
    Got.append(Buffer, static_cast<size_t>(N));
    return true;
  }

  pid_t Pid = -1;
  bool Ended = false;
  int Master = -1, InWriter = -1, OutReader = -1;
  int Output = -1, Input = -1;
  std::string Got;
};

struct WaitCase {
  const char* Name;
  std::string Program;
  std::vector<std::string> Args;
  std::string LastText;  // the text the run writes last, before any wait
};

std::vector<WaitCase> Cases() {
  return {
      {"tervik, usage", TERVIK_EXE, {}, "Press ENTER to exit..."},
      {"tervik, check", TERVIK_EXE, {"fw.ssw", "."}, "Press ENTER to exit..."},
      {"durnel, usage", DURNEL_EXE, {}, "Usage : durnel.exe <ssw_image.bin>"},
      {"durnel, conversion", DURNEL_EXE, {"fw.ssw"}, "Press ENTER to quit..."},
  };
}

// The program's command line: the Windows build under wine.
std::vector<std::string> Argv(const TempDir& Dir, const WaitCase& C) {
  std::string Name = C.Program.substr(C.Program.find_last_of('/') + 1);
  CopyExecutable(C.Program, Dir / Name);
  std::vector<std::string> L = {UnderWine() ? Dir / (Name + ".exe") : Dir / Name};
  if (UnderWine())
    L.insert(L.begin(), "wine");
  L.insert(L.end(), C.Args.begin(), C.Args.end());
  return L;
}

// How long a run may take to show its prompt or to end once Enter is typed:
// a bound that only a hang exceeds, on a busy machine too.
double Slack() { return UnderWine() ? 3 * DefaultTimeoutSeconds : DefaultTimeoutSeconds; }

void Prepare(const TempDir& Dir) {
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).BuildHashed());
  // Under wine the first run makes the prefix, which the runs here share.
  if (UnderWine())
    testsupport::Run(TERVIK_EXE, {"--version"});
}

}  // namespace

// Both streams a terminal: the prompt, then a wait until a line is typed.
TEST(ConsoleWait, AtATerminalTheProgramWaitsForALine) {
  for (const WaitCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    Prepare(Dir);
    TerminalRun Run(Argv(Dir, C), Dir.Path(), true, true);
    // Enter is typed once the prompt shows: the run is then at its wait,
    // however slowly it (or wine's console) started. Under wine the
    // terminal shows a console, whose output carries cursor codes among
    // the text.
    ASSERT_TRUE(Run.ReadUntil(C.LastText, Slack())) << Run.Transcript();
    int Status = -1;
    EXPECT_FALSE(Run.EndsWithin(UnderWine() ? 8 : 1, Status)) << Run.Transcript();
    Run.Type("\r");  // the Enter key
    ASSERT_TRUE(Run.EndsWithin(Slack(), Status)) << Run.Transcript();
    EXPECT_EQ(0, Status);
  }
}

// With --json=FILE at a terminal, the report is complete and under its name
// while the prompt waits: a window closed there loses nothing.
TEST(ConsoleWait, TheJsonReportIsCompleteBeforeTheWait) {
  for (WaitCase C : Cases()) {
    if (C.Args.empty())
      continue;
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    Prepare(Dir);
    C.Args.insert(C.Args.begin(), "--json=r.json");
    TerminalRun Run(Argv(Dir, C), Dir.Path(), true, true);
    ASSERT_TRUE(Run.ReadUntil(C.LastText, Slack())) << Run.Transcript();
    int Status = -1;
    EXPECT_FALSE(Run.EndsWithin(UnderWine() ? 8 : 1, Status)) << Run.Transcript();
    const std::string Json = ReadFile(Dir / "r.json");
    const std::string Last = Json.substr(Json.rfind('\n', Json.size() - 2) + 1);
    const bool Ends = Last.starts_with("{\"type\":\"summary\"") || Last.starts_with("{\"type\":\"raw\"") ||
                      Last.starts_with("{\"type\":\"error\"");
    EXPECT_TRUE(Ends) << Json;
    EXPECT_EQ(std::vector<std::string>(), DotEntries(Dir.Path()));
    Run.Type("\r");
    ASSERT_TRUE(Run.EndsWithin(Slack(), Status)) << Run.Transcript();
  }
}

// A terminal on one side only (a pipeline such as `tervik fw.ssw . | grep`,
// or a report to a terminal read from a file): the prompt is written, and
// the program ends at once, although its input stays open.
TEST(ConsoleWait, OffATerminalTheProgramEndsAtOnce) {
  for (const WaitCase& C : Cases()) {
    for (bool InTerminal : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (InTerminal ? ", output to a pipe" : ", input from a pipe"));
      TempDir Dir;
      Prepare(Dir);
      TerminalRun Run(Argv(Dir, C), Dir.Path(), InTerminal, !InTerminal);
      int Status = -1;
      ASSERT_TRUE(Run.EndsWithin(Slack(), Status)) << Run.Transcript();
      EXPECT_EQ(0, Status);
      if (!UnderWine() || InTerminal) {
        EXPECT_TRUE(Run.ReadUntil(C.LastText + "\r\n", Slack())) << Run.Transcript();
      }
    }
  }
}
