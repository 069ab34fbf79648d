// Test support: SSW builder, temporary folders, program runs, comparisons.
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testsupport {

namespace {

void Put32(std::string& Bytes, size_t Offset, uint32_t Value) {
  for (int I = 0; I < 4; ++I)
    Bytes[Offset + static_cast<size_t>(I)] = static_cast<char>(Value >> (8 * I));
}

void Append32(std::string& Bytes, uint32_t Value) {
  for (int I = 0; I < 4; ++I)
    Bytes.push_back(static_cast<char>(Value >> (8 * I)));
}

// The line in double quotes, with control and non-ASCII bytes escaped.
std::string Quoted(const std::string& Line) {
  std::string Out = "\"";
  for (unsigned char C : Line) {
    if (C == '\r')
      Out += "\\r";
    else if (C == '\n')
      Out += "\\n";
    else if (C == '\t')
      Out += "\\t";
    else if (C < 0x20 || C >= 0x7F) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    } else
      Out += static_cast<char>(C);
  }
  Out += '"';
  return Out;
}

// Splits at LF, keeping the LF (and any CR) in each piece.
std::vector<std::string> SplitKeep(const std::string& Text) {
  std::vector<std::string> Pieces;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos)
      End = Text.size();
    else
      ++End;
    Pieces.push_back(Text.substr(Start, End - Start));
    Start = End;
  }
  return Pieces;
}

// Rows of 16 bytes of Image from offset Start on, Count bytes or up to the
// image's end, each byte in hex, the byte at Mark in brackets.
std::string HexRows(std::string_view Image, size_t Start, size_t Count, size_t Mark) {
  std::string Out;
  char Buf[32];
  for (size_t Row = Start; Row < Start + Count; Row += 16) {
    std::snprintf(Buf, sizeof Buf, "  %08zX ", Row);
    Out += Buf;
    size_t I = Row;
    for (; I < Row + 16 && I < Image.size(); ++I) {
      const char Separator = I == Mark ? '[' : I == Mark + 1 && I != Row ? ']' : ' ';
      std::snprintf(Buf, sizeof Buf, "%c%02X", Separator, static_cast<unsigned char>(Image[I]));
      Out += Buf;
    }
    if (I > Row && I - 1 == Mark)
      Out += ']';
    const bool End = I < Row + 16;
    Out += End ? " (end)\n" : "\n";
    if (End)
      break;
  }
  return Out;
}

const char* WineBin() {
  const char* Bin = std::getenv("VKPTOOLS_WINE_BIN");
  return Bin && *Bin ? Bin : nullptr;
}

// Runs Argv (searched in PATH) with /dev/null as its standard streams and
// returns its exit status.
int RunQuietly(const std::vector<std::string>& Argv) {
  std::vector<char*> CArgs;
  for (const std::string& A : Argv)
    CArgs.push_back(const_cast<char*>(A.c_str()));
  CArgs.push_back(nullptr);
  pid_t Pid = ::fork();
  if (Pid < 0)
    throw std::runtime_error("fork failed");
  if (Pid == 0) {
    int Null = ::open("/dev/null", O_RDWR);
    for (int Fd = 0; Fd < 3; ++Fd)
      ::dup2(Null, Fd);
    ::execvp(CArgs[0], CArgs.data());
    ::_exit(127);
  }
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// One wine prefix per test process, in a temporary folder, made at the first
// run (a fresh prefix takes some seconds). Its wineserver is kept running and
// the prefix booted with no stream of ours, so that the helper processes wine
// starts never hold a run's pipes open after the program has ended. The
// prefix and its server belong to the process that made them: a child forked
// from it (a death test) that ends through exit() leaves them alone, or every
// later run would find the prefix gone and boot a new one, slowly.
class WineSession {
public:
  WineSession() : Owner(::getpid()) {
    const char* Base = std::getenv("TMPDIR");
    std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/vkpwine.XXXXXX";
    if (!::mkdtemp(Pattern.data()))
      throw std::runtime_error("mkdtemp failed");
    Prefix = Pattern;
    ::setenv("WINEPREFIX", Prefix.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    RunQuietly({"wineserver", "-p30"});
    if (RunQuietly({"wine", "wineboot", "-i"}) != 0)
      throw std::runtime_error("cannot make a wine prefix in " + Prefix);
  }
  ~WineSession() {
    if (::getpid() != Owner)
      return;
    RunQuietly({"wineserver", "-k"});
    std::error_code Ec;
    std::filesystem::remove_all(Prefix, Ec);
  }

private:
  pid_t Owner;
  std::string Prefix;
};

void StartWine() { static WineSession Session; }

// The Windows build of Program: a copy beside it (CopyExecutable), else the
// program of that name in the Windows build folder.
std::string WineExecutable(const std::string& Program) {
  if (FileExists(Program + ".exe"))
    return Program + ".exe";
  std::string Name = Program.substr(Program.find_last_of('/') + 1) + ".exe";
  for (const char* Sub : {"", "checker/", "converter/"}) {
    std::string Path = std::string(WineBin()) + "/" + Sub + Name;
    if (FileExists(Path))
      return Path;
  }
  throw std::runtime_error("no " + Name + " in " + WineBin());
}

}  // namespace

bool UnderWine() { return WineBin() != nullptr; }

bool SetImmutable(const std::string& Path, bool On) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int Flags = 0;
  bool Ok = Fd >= 0 && ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
  Flags = On ? Flags | FS_IMMUTABLE_FL : Flags & ~FS_IMMUTABLE_FL;
  Ok = Ok && ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
  if (Fd >= 0)
    ::close(Fd);
  return Ok;
}

SswBuilder::SswBuilder(uint8_t FormatVersion, std::optional<uint32_t> Count, uint32_t HashBytes,
                       std::vector<SswBlock> Records)
    : Version(FormatVersion),
      BlockCount(Count),
      HashLength(HashBytes),
      Blocks(std::move(Records)) {}

SswBuilder SswBuilder::Uncounted(std::vector<SswBlock> Records) {
  return SswBuilder(3, 0, 0, std::move(Records));
}

SswBuilder& SswBuilder::Add(uint32_t Address, std::string Data) {
  Blocks.push_back({Address, std::move(Data), std::nullopt});
  return *this;
}

std::string SswBuilder::Build() const { return Build(HashLength); }

std::string SswBuilder::BuildHashed() const {
  return Build(BlockCount.value_or(static_cast<uint32_t>(Blocks.size())));
}

std::string SswBuilder::Build(uint32_t HashBytes) const {
  std::string Bytes(896, '\0');
  Bytes[0] = static_cast<char>(Magic0);
  Bytes[1] = static_cast<char>(Magic1);
  Bytes[3] = static_cast<char>(Version);
  Bytes[4] = static_cast<char>(Color);
  Put32(Bytes, 9, Platform);
  Bytes[16] = static_cast<char>(Cid);
  Put32(Bytes, 744, BlockCount ? *BlockCount : static_cast<uint32_t>(Blocks.size()));
  Bytes.append(HashBytes, '\x5A');
  for (const SswBlock& Block : Blocks) {
    Append32(Bytes, Block.Address);
    Append32(Bytes, Block.DeclaredSize ? *Block.DeclaredSize : static_cast<uint32_t>(Block.Data.size()));
    Bytes += Block.Data;
  }
  return Bytes;
}

std::string Fill(size_t Count, uint8_t Byte) { return std::string(Count, static_cast<char>(Byte)); }

std::string Ramp(size_t Count, uint8_t Start) {
  std::string Bytes(Count, '\0');
  for (size_t I = 0; I < Count; ++I)
    Bytes[I] = static_cast<char>(static_cast<uint8_t>(Start + I));
  return Bytes;
}

TempDir::TempDir() {
  const char* Base = std::getenv("TMPDIR");
  std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/vkptest.XXXXXX";
  if (!::mkdtemp(Pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  Dir = Pattern;
}

TempDir::~TempDir() {
  std::error_code Ec;
  // Make everything removable again (tests may take write bits away).
  for (auto It = std::filesystem::recursive_directory_iterator(Dir, Ec);
       !Ec && It != std::filesystem::recursive_directory_iterator(); It.increment(Ec)) {
    if (It->is_directory(Ec) && !It->is_symlink(Ec))
      ::chmod(It->path().c_str(), 0755);
  }
  std::filesystem::remove_all(Dir, Ec);
}

bool NobodyCanRun(const std::string& Program) {
  if (::geteuid() != 0)
    return true;
  pid_t Child = ::fork();
  if (Child == 0) {
    bool Can = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
               ::access(Program.c_str(), X_OK) == 0;
    ::_exit(Can ? 0 : 1);
  }
  int Status = 0;
  return Child > 0 && ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
         WEXITSTATUS(Status) == 0;
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out)
    throw std::runtime_error("cannot write " + Path);
}

std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::vector<std::string> DotEntries(const std::string& Folder) {
  std::vector<std::string> Names = Entries(Folder);
  std::erase_if(Names, [](const std::string& Name) { return !Name.starts_with("."); });
  return Names;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    throw std::runtime_error("cannot read " + Path);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

bool FileExists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0;
}

void CopyExecutable(const std::string& From, const std::string& Dest) {
  std::string Source = UnderWine() ? WineExecutable(From) : From;
  std::string Target = UnderWine() ? Dest + ".exe" : Dest;
  std::filesystem::copy_file(Source, Target, std::filesystem::copy_options::overwrite_existing);
  ::chmod(Target.c_str(), 0755);
}

namespace {

// A run that has started: the program's process, the read ends of its
// output pipes (-1 once closed) and the clock it is timed by.
struct TStartedRun {
  pid_t Pid = -1;
  int Out = -1, Err = -1;
  size_t Filler = 0;  // bytes put into the output pipe before the start
  int Capacity = 0;   // of the output pipe, when the run is held on it
  struct timespec Start {};
  int TimeoutSeconds = 0;

  bool OutOfTime() const {
    struct timespec Now;
    ::clock_gettime(CLOCK_MONOTONIC, &Now);
    return Now.tv_sec - Start.tv_sec > TimeoutSeconds;
  }
};

// In the child: sets up the folder, the standard streams and the limits of
// Options, then runs Argv. Pipes are the three pipes (in, out, err).
[[noreturn]] void ExecChild(std::vector<char*>& Argv, std::vector<char*>& Env, bool Search,
                            const RunOptions& Options, const int (&In)[2], const int (&Out)[2],
                            const int (&Err)[2]) {
  ::signal(SIGPIPE, SIG_DFL);
  if (!Options.WorkDir.empty() && ::chdir(Options.WorkDir.c_str()) != 0)
    ::_exit(127);
  ::dup2(Options.Stdin ? In[0] : ::open("/dev/null", O_RDONLY), 0);
  if (Options.CloseStdout)
    ::close(1);
  else if (!Options.StdoutPath.empty())
    ::dup2(::open(Options.StdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
  else
    ::dup2(Out[1], 1);
  ::dup2(Options.ErrIntoOut ? 1 : Err[1], 2);
  if (Options.Unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(127);
  if (Options.FileSizeLimit >= 0) {
    struct rlimit Limit;
    Limit.rlim_cur = Limit.rlim_max = static_cast<rlim_t>(Options.FileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    ::signal(SIGXFSZ, SIG_IGN);
  }
  // The default disposition ends a program that writes past the limit and
  // does not ignore the signal itself.
  if (Options.DefaultFileSizeSignal)
    ::signal(SIGXFSZ, SIG_DFL);
  if (Search)
    ::execvpe(Argv[0], Argv.data(), Env.data());
  else
    ::execve(Argv[0], Argv.data(), Env.data());
  ::_exit(127);
}

// Makes the output pipe one page and fills it up to HeldAfter bytes short of
// full (0: not at all), so that the run is held at the console write that
// fills it.
void PrepareHold(TStartedRun& Run, int WriteEnd, const RunOptions& Options) {
  ::fcntl(WriteEnd, F_SETPIPE_SZ, 4096);
  Run.Capacity = ::fcntl(WriteEnd, F_GETPIPE_SZ);
  if (Options.HeldAfter == 0)
    return;
  Run.Filler = static_cast<size_t>(Run.Capacity) - Options.HeldAfter;
  if (::write(WriteEnd, std::string(Run.Filler, '#').data(), Run.Filler) !=
      static_cast<ssize_t>(Run.Filler))
    throw std::runtime_error("cannot fill the output pipe");
}

// Writes the standard input of Options, which is small in every test: it
// fits the pipe.
void FeedStdin(int WriteEnd, const RunOptions& Options) {
  if (Options.Stdin) {
    const std::string& In = *Options.Stdin;
    size_t Done = 0;
    ::signal(SIGPIPE, SIG_IGN);
    while (Done < In.size()) {
      ssize_t N = ::write(WriteEnd, In.data() + Done, In.size() - Done);
      if (N <= 0)
        break;
      Done += static_cast<size_t>(N);
    }
  }
  ::close(WriteEnd);
}

TStartedRun StartRun(const std::string& Program, const std::vector<std::string>& Args,
                     const RunOptions& Options) {
  int OutPipe[2], ErrPipe[2], InPipe[2];
  if (::pipe2(OutPipe, O_CLOEXEC) != 0 || ::pipe2(ErrPipe, O_CLOEXEC) != 0 ||
      ::pipe2(InPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> Argv = {Program};
  const bool Wine = UnderWine() && !Options.Native;
  if (Wine) {
    StartWine();
    Argv = {"wine", WineExecutable(Program)};
  }
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  std::vector<char*> CArgs;
  for (std::string& A : Argv)
    CArgs.push_back(A.data());
  CArgs.push_back(nullptr);
  // The environment is made before the fork, so that the child only runs
  // exec: the entries of the options, then those of this process that they
  // do not name.
  std::vector<std::string> Environment = Options.Environment;
  for (char** E = environ; *E; ++E) {
    const std::string_view Entry = *E;
    const std::string_view Name = Entry.substr(0, Entry.find('=') + 1);
    if (std::none_of(Options.Environment.begin(), Options.Environment.end(),
                     [&](const std::string& Own) { return Own.starts_with(Name); }))
      Environment.emplace_back(Entry);
  }
  std::vector<char*> CEnv;
  for (std::string& E : Environment)
    CEnv.push_back(E.data());
  CEnv.push_back(nullptr);

  TStartedRun Run;
  Run.TimeoutSeconds = Options.TimeoutSeconds * (Wine ? 3 : 1);
  if (Options.WhileHeld)
    PrepareHold(Run, OutPipe[1], Options);
  Run.Pid = ::fork();
  if (Run.Pid < 0)
    throw std::runtime_error("fork failed");
  if (Run.Pid == 0)
    ExecChild(CArgs, CEnv, Wine, Options, InPipe, OutPipe, ErrPipe);
  ::close(OutPipe[1]);
  ::close(ErrPipe[1]);
  ::close(InPipe[0]);
  Run.Out = OutPipe[0];
  Run.Err = ErrPipe[0];
  if (Options.CloseStdoutReader) {
    ::close(Run.Out);
    Run.Out = -1;
  }
  FeedStdin(InPipe[1], Options);
  ::clock_gettime(CLOCK_MONOTONIC, &Run.Start);
  return Run;
}

// Waits until the run's output fills the pipe, then calls WhileHeld.
void HoldRun(TStartedRun& Run, const RunOptions& Options, RunResult& Result) {
  while (!Result.Held && !Run.OutOfTime()) {
    int Queued = 0;
    Result.Held = ::ioctl(Run.Out, FIONREAD, &Queued) == 0 && Queued >= Run.Capacity;
    if (!Result.Held)
      ::usleep(1000);
  }
  if (Result.Held)
    Options.WhileHeld();
}

// Reads both output pipes until they are closed or the time is up (then the
// run is killed).
void PumpRun(TStartedRun& Run, RunResult& Result, const RunOptions& Options) {
  int* Fds[2] = {&Run.Out, &Run.Err};
  std::string* Sinks[2] = {&Result.Out, &Result.Err};
  while (Run.Out >= 0 || Run.Err >= 0) {
    struct pollfd P[2];
    int N = 0, Map[2];
    for (int I = 0; I < 2; ++I)
      if (*Fds[I] >= 0) {
        P[N].fd = *Fds[I];
        P[N].events = POLLIN;
        Map[N++] = I;
      }
    int R = ::poll(P, static_cast<nfds_t>(N), 200);
    if (Run.OutOfTime()) {
      ::kill(Run.Pid, SIGKILL);
      Result.TimedOut = true;
      break;
    }
    for (int K = 0; K < N && R > 0; ++K) {
      if (!(P[K].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char Buf[65536];
      ssize_t Got = ::read(P[K].fd, Buf, sizeof Buf);
      if (Got <= 0) {
        ::close(P[K].fd);
        *Fds[Map[K]] = -1;
      } else {
        Sinks[Map[K]]->append(Buf, static_cast<size_t>(Got));
        if (Map[K] == 1 && Options.OnErr)
          Options.OnErr(Result.Err);
      }
    }
  }
  for (int* Fd : Fds)
    if (*Fd >= 0)
      ::close(*Fd);
}

// Waits for the run to end, giving it the rest of its time once its pipes
// are closed (it is ending or blocked), and takes its status and memory.
void WaitRun(const TStartedRun& Run, RunResult& Result) {
  int Status = 0;
  struct rusage Usage {};
  while (!Result.TimedOut && ::wait4(Run.Pid, &Status, WNOHANG, &Usage) != Run.Pid) {
    if (Run.OutOfTime()) {
      ::kill(Run.Pid, SIGKILL);
      Result.TimedOut = true;
      break;
    }
    ::usleep(2000);
  }
  if (Result.TimedOut)
    ::wait4(Run.Pid, &Status, 0, &Usage);
  Result.PeakRssKiB = Usage.ru_maxrss;
  if (WIFEXITED(Status))
    Result.ExitStatus = WEXITSTATUS(Status);
  else if (WIFSIGNALED(Status))
    Result.Signal = WTERMSIG(Status);
}

}  // namespace

namespace {

RunResult RunOnce(const std::string& Program, const std::vector<std::string>& Args,
                  const RunOptions& Options) {
  TStartedRun Started = StartRun(Program, Args, Options);
  RunResult Result;
  if (Options.WhileHeld)
    HoldRun(Started, Options, Result);
  PumpRun(Started, Result, Options);
  WaitRun(Started, Result);
  Result.Out.erase(0, std::min(Started.Filler, Result.Out.size()));
  return Result;
}

}  // namespace

bool WineDidNotStart(const RunResult& Result) {
  if (!Result.Out.empty() || Result.Err.empty())
    return false;
  for (const std::string& Line : SplitKeep(Result.Err))
    if (!(Line.starts_with("wine: ") || Line.starts_with("wine client error")) ||
        Line.find("Unhandled") != std::string::npos ||
        Line.find("unimplemented function") != std::string::npos)
      return false;
  return true;
}

RunResult Run(const std::string& Program, const std::vector<std::string>& Args,
              const RunOptions& Options) {
  RunResult Result = RunOnce(Program, Args, Options);
  // Under wine, a run that wine itself could not start (on a busy machine
  // its loader or server may fail) says so on stderr and prints nothing of
  // the program's: it is the emulator's failure, not the program's, and is
  // made again. The programs never write such lines.
  for (int Again = 0; Again < 2 && UnderWine() && !Options.Native && WineDidNotStart(Result); ++Again)
    Result = RunOnce(Program, Args, Options);
  return Result;
}

RunOptions InDir(const TempDir& Dir, int TimeoutSeconds) {
  RunOptions Options;
  Options.WorkDir = Dir.Path();
  Options.TimeoutSeconds = TimeoutSeconds;
  return Options;
}

std::string PlatformText(std::string_view Text, bool Native) {
  const bool Windows = UnderWine() && !Native;
  std::string Out;
  for (char C : Text) {
    if (C == '\n' && Windows)
      Out += '\r';
    Out += C;
  }
  return Out;
}

std::vector<std::string> EntryNames(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string Lines(const std::vector<std::string>& L) {
  std::string Text;
  for (const std::string& Line : L) {
    Text += Line;
    Text += "\r\n";
  }
  return Text;
}

std::string SswReportHead(uint64_t FileSize, uint64_t Count) {
  return Lines({"File size:       " + std::to_string(FileSize), "Firmware format: SSW (BABE)",
                "BABE version:    3", "FS version:      DB2010", "Color:           BLUE",
                "CID:             49", "Block count:     " + std::to_string(Count)});
}

std::string RawReportHead(uint64_t FileSize, uint32_t Base) {
  char Block[80];
  std::snprintf(Block, sizeof Block, "Block in address space: address: %08X, size: %08X",
                static_cast<unsigned>(Base), static_cast<unsigned>(FileSize));
  return Lines({"File size:       " + std::to_string(FileSize), "Firmware format: RAW", "", Block});
}

std::string FirstDifference(const std::string& Expected, const std::string& Actual) {
  if (Expected == Actual)
    return "";
  std::vector<std::string> E = SplitKeep(Expected), A = SplitKeep(Actual);
  size_t I = 0;
  while (I < E.size() && I < A.size() && E[I] == A[I])
    ++I;
  std::ostringstream Text;
  Text << "transcripts differ at line " << (I + 1) << "\n  expected: "
       << (I < E.size() ? Quoted(E[I]) : "(end of text)")
       << "\n  actual:   " << (I < A.size() ? Quoted(A[I]) : "(end of text)");
  return Text.str();
}

::testing::AssertionResult ImagesEqual(const char*, const char*, std::string_view Expected,
                                       std::string_view Actual) {
  if (Expected == Actual)
    return ::testing::AssertionSuccess();
  size_t At = 0;
  while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At])
    ++At;
  // Two rows of 16: the one before the difference's row and its own.
  const size_t Start = At < 16 ? 0 : At / 16 * 16 - 16;
  char Offset[64];
  std::snprintf(Offset, sizeof Offset, "%zu (0x%zX)", At, At);
  return ::testing::AssertionFailure()
         << "images differ: expected size " << Expected.size() << ", actual size " << Actual.size()
         << ", first difference at offset " << Offset << "\nexpected:\n"
         << HexRows(Expected, Start, 32, At) << "actual:\n" << HexRows(Actual, Start, 32, At);
}

void KeepForSchemaTest(const std::string& Json) {
#ifdef VKPTOOLS_JSON_CASES
  static int Count = 0;
  const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The Windows builds' reports under names of their own, beside the Linux
  // builds' of the same tests.
  std::string Name = std::string(UnderWine() ? "wine." : "") + Test->test_suite_name() + "." +
                     Test->name() + "." + std::to_string(Count++) + ".jsonl";
  WriteFile(std::string(VKPTOOLS_JSON_CASES) + "/" + Name, Json);
#else
  (void)Json;
#endif
}

std::string JsonWarningLines(const std::string& Json) {
  std::string Out;
  for (size_t At = 0; At < Json.size();) {
    const size_t End = Json.find('\n', At);
    const std::string Line = Json.substr(At, End - At + 1);
    if (Line.starts_with("{\"type\":\"warning\","))
      Out += Line;
    At = End == std::string::npos ? Json.size() : End + 1;
  }
  return Out;
}

}  // namespace testsupport
