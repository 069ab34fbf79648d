// Runs held at one file-system call, through the preloaded pause shim.
#include "PausedRun.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

PausedResult RunPaused(const std::string& Program, const std::vector<std::string>& Args,
                       RunOptions Options, const std::string& Name, int Call,
                       const std::function<void()>& Change) {
  int Pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0)
    throw std::runtime_error("socketpair failed");
  // The shim is built without the sanitizers, so a sanitized program must
  // not insist on being first in line.
  const char* Asan = std::getenv("ASAN_OPTIONS");
  Options.Native = true;
  Options.Environment.push_back(std::string("LD_PRELOAD=") + PAUSE_SHIM);
  Options.Environment.push_back("VKPTOOLS_PAUSE_NAME=" + Name);
  Options.Environment.push_back("VKPTOOLS_PAUSE_AT=" + std::to_string(Call));
  Options.Environment.push_back("VKPTOOLS_PAUSE_FD=" + std::to_string(Pair[1]));
  Options.Environment.push_back(std::string("ASAN_OPTIONS=") + (Asan ? Asan : "") +
                                (Asan && *Asan ? ":" : "") + "verify_asan_link_order=0");
  PausedResult Result;
  std::atomic<bool> Ended = false;
  std::thread Runner([&] {
    Result.Run = Run(Program, Args, Options);
    Ended = true;
  });
  // The program's end of the socket is held here as well, so its end shows
  // as the run being over, not as the end of the socket.
  std::string Line;
  while (!Ended && Line.find('\n') == std::string::npos) {
    struct pollfd P = {Pair[0], POLLIN, 0};
    if (::poll(&P, 1, 20) <= 0)
      continue;
    char C[64];
    const ssize_t Got = ::read(Pair[0], C, sizeof C);
    if (Got > 0)
      Line.append(C, static_cast<size_t>(Got));
  }
  if (Line.find('\n') != std::string::npos) {
    Result.Paused = true;
    Result.Call = Line.substr(0, Line.find('\n'));
    Change();
    const char Go = 1;
    if (::write(Pair[0], &Go, 1) != 1)
      ADD_FAILURE() << "the held run cannot be let go";
  }
  Runner.join();
  ::close(Pair[0]);
  ::close(Pair[1]);
  return Result;
}

int HeldRun() {
  for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
    const std::string Pid = Entry.path().filename();
    if (Pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream Status(Entry.path() / "status");
    long Parent = -1;
    for (std::string Line; std::getline(Status, Line);)
      std::sscanf(Line.c_str(), "PPid: %ld", &Parent);
    if (Parent == ::getpid())
      return std::stoi(Pid);
  }
  return -1;
}

int ForEachCall(const std::string& Program, const std::vector<std::string>& Args,
                const std::function<RunOptions()>& Prepare, const std::string& Name,
                const std::function<void()>& Change,
                const std::function<void(const PausedResult&)>& Check) {
  for (int Call = 1;; ++Call) {
    const PausedResult R = RunPaused(Program, Args, Prepare(), Name, Call, Change);
    if (!R.Paused)
      return Call - 1;
    SCOPED_TRACE("held at call " + std::to_string(Call) + " on " + Name + ", " + R.Call);
    Check(R);
  }
}

}  // namespace testsupport
