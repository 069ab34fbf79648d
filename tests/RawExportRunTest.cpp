// tervik -c end to end, and what stands under the RAW name: a symbolic link there, on
// both builds, and what other programs do to the RAW name and the firmware
// while it runs, each race played out at every file-system call the program
// makes on the RAW name (PausedRun.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <csignal>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PausedRun.h"
#include "TestSupport.h"
#include "UFwReader.h"

using namespace testsupport;

namespace {

// Two blocks with a gap: the image is larger than the file-size limit below.
std::string Firmware(uint8_t Seed) {
  return SswBuilder().Add(0x1000, Ramp(0x3000, Seed)).Add(0x8000, Ramp(0x2000, Seed + 7)).BuildHashed();
}

std::string Image(uint8_t Seed) {
  return Ramp(0x3000, Seed) + Fill(0x4000, 0xFF) + Ramp(0x2000, Seed + 7);
}

// The transcript of tervik -c fw.ssw on Firmware(1) whose report ends in
// Last (the success's empty line and "TASK DONE.", or an error line), taken
// from an undisturbed run.
std::string Transcript(std::string_view Last) {
  static const std::string Plain = [] {
    TempDir Dir;
    WriteFile(Dir / "fw.ssw", Firmware(1));
    return Run(TERVIK_EXE, {"-c", "fw.ssw"}, InDir(Dir)).Out;
  }();
  const std::string Tail = "\r\nTASK DONE.\r\n" + std::string(TervikPrompt);
  EXPECT_TRUE(Plain.ends_with(Tail)) << Plain;
  return Plain.substr(0, Plain.size() - Tail.size()) + std::string(Last) + "\r\n" +
         std::string(TervikPrompt);
}

const std::string Done = "\r\nTASK DONE.";

void SetFirmware(const TempDir& Dir) {
  WriteFile(Dir / "fw.ssw", Firmware(1));
  // Its times a minute back, so that a change made within the same tick of
  // the file system's clock still shows.
  struct timespec Back[2];
  ::clock_gettime(CLOCK_REALTIME, &Back[0]);
  Back[0].tv_sec -= 60;
  Back[1] = Back[0];
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, (Dir / "fw.ssw").c_str(), Back, 0));
}

bool IsLink(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

// Puts a symbolic link to Target under Name in one step.
void SwapInLink(const TempDir& Dir, const std::string& Target, const std::string& Name) {
  ::unlink((Dir / "swap.lnk").c_str());
  ASSERT_EQ(0, ::symlink(Target.c_str(), (Dir / "swap.lnk").c_str()));
  ASSERT_EQ(0, ::rename((Dir / "swap.lnk").c_str(), (Dir / Name).c_str()));
}

// Limits the address space of the held run (this process's one child) to
// what it holds now and Room bytes more: its next large allocation fails.
void LimitHeldRunsMemory(rlim_t Room) {
  const int Pid = HeldRun();
  ASSERT_LT(0, Pid) << "no held run found";
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  long SizeKiB = -1;
  for (std::string Line; std::getline(Status, Line);)
    std::sscanf(Line.c_str(), "VmSize: %ld", &SizeKiB);
  ASSERT_LE(0, SizeKiB);
  const struct rlimit Limit = {rlim_t(SizeKiB) * 1024 + Room, rlim_t(SizeKiB) * 1024 + Room};
  ASSERT_EQ(0, ::prlimit(Pid, RLIMIT_AS, &Limit, nullptr));
}

// The two programs that write a RAW file, each with its arguments for
// fw.ssw and its words for a refused RAW name.
struct TWriter {
  const char* Exe;
  std::vector<std::string> Args;
  const char* Refused;  // the stderr line of a RAW name that cannot be had
  const char* Cannot;   // that line up to its cause
  const char* NewFile;  // the names of its new files, for the pause shim
  const char* Replaced;  // its note of a RAW file written over one (tervik's: up to the size)
};

const TWriter Writers[] = {
    {TERVIK_EXE, {"-c", "fw.ssw"}, "tervik: cannot create fw.raw: Permission denied\n",
     "tervik: cannot create fw.raw: ", ".tervik-*", "tervik: wrote fw.raw, "},
    {DURNEL_EXE, {"fw.ssw"}, "durnel: cannot write fw.raw: Permission denied\n", "durnel: cannot write fw.raw: ",
     ".durnel-*", "durnel: fw.raw: replaced the file that was there before\n"},
};

// What Writer says on standard error when it wrote the RAW file Raw over a
// file that was there: tervik the file and its size, durnel the file replaced.
std::string WrittenNote(const TWriter& Writer, const std::string& Raw) {
  if (std::string(Writer.Exe) == TERVIK_EXE)
    return Writer.Replaced + std::to_string(Raw.size()) + " bytes\n";
  return Writer.Replaced;
}

// The RAW file Writer makes of Firmware(1), from an undisturbed run.
std::string ReferenceRaw(const TWriter& Writer) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware(1));
  testsupport::Run(Writer.Exe, Writer.Args, InDir(Dir));
  return ReadFile(Dir / "fw.raw");
}

mode_t ModeOf(const std::string& Path) {
  struct stat St = {};
  ::lstat(Path.c_str(), &St);
  return St.st_mode & 07777;
}

// A folder where no new file can be made, for the runs of Programs: closed
// by its permission bits, or, where the tests run as root (whom those do
// not stop), made immutable; where the file system allows no immutable
// folder, closed by its bits for runs as nobody. Closed false with the
// reason in Why when none of that can be had (a skip). Cause is the
// system's word for a new file refused there.
class TClosedFolder {
public:
  TClosedFolder(const std::string& Path, const std::vector<std::string>& Programs) : Path(Path) {
    if (::geteuid() == 0 && SetImmutable(Path, true)) {
      Immutable = Closed = true;
      Cause = "Operation not permitted";
      return;
    }
    const std::string NoImmutable = ::geteuid() == 0 ? "the folder cannot be made immutable here, and " : "";
    for (const std::string& Program : Programs)
      if (!NobodyCanRun(Program)) {
        Why = NoImmutable + "nobody cannot run " + Program + " (a folder on its path is closed)";
        return;
      }
    Closed = ::chmod(Path.c_str(), 0555) == 0;
    Unprivileged = true;
    Cause = "Permission denied";
  }
  ~TClosedFolder() {
    if (Immutable)
      SetImmutable(Path, false);
  }
  TClosedFolder(const TClosedFolder&) = delete;
  TClosedFolder& operator=(const TClosedFolder&) = delete;

  bool Closed = false;
  bool Unprivileged = false;  // runs as nobody, whom the bits stop
  std::string Cause;
  std::string Why;

private:
  std::string Path;
  bool Immutable = false;
};

// The programs of Writers, for a TClosedFolder.
std::vector<std::string> WriterPrograms() {
  std::vector<std::string> Programs;
  for (const TWriter& W : Writers)
    Programs.push_back(W.Exe);
  return Programs;
}

}  // namespace

// The run's memory cut short at any moment it is on the RAW name, so that
// the export's buffers cannot be had: a run that ends in the fatal error
// "out of memory" removes its unfinished image with it, and nothing else
// (a file beside it whose name is of the same form stays).
TEST(RawExportRace, AFatalErrorTakesTheUnfinishedImageAlong) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
#ifdef VKPTOOLS_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory does not bear an address-space limit";
#endif
  const std::string Other = ".tervik-000000000000";
  std::unique_ptr<TempDir> Dir;
  auto Prepare = [&] {
    Dir = std::make_unique<TempDir>();
    SetFirmware(*Dir);
    WriteFile(*Dir / Other, "another run's");
    return InDir(*Dir);
  };
  int OutOfMemory = 0;
  const int Calls = ForEachCall(
      TERVIK_EXE, {"-c", "fw.ssw"}, Prepare, "fw.raw", [] { LimitHeldRunsMemory(256 * 1024); },
      [&](const PausedResult& R) {
        if (R.Run.ExitStatus == 1) {
          EXPECT_EQ("tervik: fatal error: out of memory\n", R.Run.Err);
          EXPECT_FALSE(FileExists(*Dir / "fw.raw"));
          ++OutOfMemory;
        } else {
          EXPECT_TRANSCRIPT(Transcript(Done), R.Run.Out);
          EXPECT_IMAGE(Image(1), ReadFile(*Dir / "fw.raw"));
        }
        EXPECT_EQ(std::vector<std::string>{Other}, DotEntries(Dir->Path()));
        EXPECT_EQ("another run's", ReadFile(*Dir / Other));
      });
  // The first call on the RAW name comes before the image's file is made.
  EXPECT_LE(1, OutOfMemory);
  EXPECT_LE(1, Calls);
}

// A symbolic link to another file put under the RAW name at any moment of
// the run, whatever stood there before: the file it leads to is never
// written, and the run ends with the complete image under the RAW name (or,
// where a device was written, with the link left as it is).
TEST(RawExportRace, ALinkSwappedInUnderTheRawNameIsNeverFollowed) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  struct TStart {
    const char* Name;
    std::function<void(const TempDir&)> Make;
  };
  const TStart Starts[] = {
      {"no RAW file", [](const TempDir&) {}},
      {"an old RAW file", [](const TempDir& D) { WriteFile(D / "fw.raw", Fill(0x100, 0x11)); }},
      {"a link to a device", [](const TempDir& D) { ASSERT_EQ(0, ::symlink("/dev/null", (D / "fw.raw").c_str())); }},
      {"a link to nothing", [](const TempDir& D) { ASSERT_EQ(0, ::symlink("nowhere", (D / "fw.raw").c_str())); }},
  };
  const std::string Precious = Fill(0x800, 0x5A);
  for (const TStart& S : Starts) {
    SCOPED_TRACE(S.Name);
    std::unique_ptr<TempDir> Dir;
    auto Prepare = [&] {
      Dir = std::make_unique<TempDir>();
      SetFirmware(*Dir);
      WriteFile(*Dir / "target.bin", Precious);
      S.Make(*Dir);
      return InDir(*Dir);
    };
    const int Calls = ForEachCall(
        TERVIK_EXE, {"-c", "fw.ssw"}, Prepare, "fw.raw", [&] { SwapInLink(*Dir, "target.bin", "fw.raw"); },
        [&](const PausedResult& R) {
          EXPECT_TRANSCRIPT(Transcript(Done), R.Run.Out);
          ASSERT_TRUE(FileExists(*Dir / "target.bin"));
          EXPECT_IMAGE(Precious, ReadFile(*Dir / "target.bin"));
          if (!IsLink(*Dir / "fw.raw")) {
            EXPECT_IMAGE(Image(1), ReadFile(*Dir / "fw.raw"));
          }
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
        });
    EXPECT_LE(1, Calls);
  }
}

// A file moved under the RAW name at any moment of a run whose export then
// fails (a file-size limit below the image): the run reports the failed
// write, and the file stays under the RAW name, not one byte changed.
TEST(RawExportRace, AFileMovedUnderTheRawNameOutlivesAFailedExport) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::string Precious = Fill(0x800, 0x5A);
  std::unique_ptr<TempDir> Dir;
  auto Prepare = [&] {
    Dir = std::make_unique<TempDir>();
    SetFirmware(*Dir);
    WriteFile(*Dir / "precious.bin", Precious);
    RunOptions Options = InDir(*Dir);
    Options.FileSizeLimit = 0x4000;
    return Options;
  };
  const int Calls = ForEachCall(
      TERVIK_EXE, {"-c", "fw.ssw"}, Prepare, "fw.raw",
      [&] { ASSERT_EQ(0, ::rename((*Dir / "precious.bin").c_str(), (*Dir / "fw.raw").c_str())); },
      [&](const PausedResult& R) {
        EXPECT_TRANSCRIPT(Transcript(MsgCannotWriteRaw), R.Run.Out);
        EXPECT_EQ("tervik: cannot write fw.raw: File too large\n", R.Run.Err);
        ASSERT_TRUE(FileExists(*Dir / "fw.raw"));
        EXPECT_IMAGE(Precious, ReadFile(*Dir / "fw.raw"));
        EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
      });
  EXPECT_LE(1, Calls);
}

// The firmware cut, grown, written over in place (same size, other bytes)
// or replaced by a copy of itself, at any moment of the run, for both
// programs: before the export has read it all, the export fails with one
// cause, and leaves no RAW file; a change after that leaves the complete
// image of the firmware as it was opened. Never an image of both.
TEST(RawExportRace, AFirmwareChangedDuringTheExportFailsIt) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  struct TChange {
    const char* Name;
    std::function<void(const TempDir&)> Make;
  };
  const TChange Changes[] = {
      {"cut", [](const TempDir& D) { ASSERT_EQ(0, ::truncate((D / "fw.ssw").c_str(), 0x2000)); }},
      {"grown", [](const TempDir& D) { WriteFile(D / "fw.ssw", Firmware(1) + Fill(0x1000, 0)); }},
      {"written over in place", [](const TempDir& D) { WriteFile(D / "fw.ssw", Firmware(2)); }},
      {"replaced by a copy", [](const TempDir& D) {
         WriteFile(D / "copy.ssw", Firmware(1));
         ASSERT_EQ(0, ::rename((D / "copy.ssw").c_str(), (D / "fw.ssw").c_str()));
       }},
  };
  for (const TWriter& W : Writers) {
    const bool Tervik = std::string(W.Exe) == TERVIK_EXE;
    const std::string Reference = ReferenceRaw(W);
    const std::string Cause = std::string(Tervik ? "tervik" : "durnel") +
                              ": cannot write fw.raw: fw.ssw changed while it was read\n";
    for (const TChange& C : Changes) {
      SCOPED_TRACE(std::string(W.Exe) + ", " + C.Name);
      std::unique_ptr<TempDir> Dir;
      auto Prepare = [&] {
        Dir = std::make_unique<TempDir>();
        SetFirmware(*Dir);
        return InDir(*Dir);
      };
      int Failed = 0;
      const int Calls = ForEachCall(
          W.Exe, W.Args, Prepare, "fw.raw", [&] { C.Make(*Dir); },
          [&](const PausedResult& R) {
            if (FileExists(*Dir / "fw.raw")) {
              if (Tervik) {
                EXPECT_TRANSCRIPT(Transcript(Done), R.Run.Out);
              }
              EXPECT_IMAGE(Reference, ReadFile(*Dir / "fw.raw"));
            } else {
              if (Tervik) {
                EXPECT_TRANSCRIPT(Transcript(MsgCannotWriteRaw), R.Run.Out);
              }
              EXPECT_EQ(Cause, R.Run.Err);
              ++Failed;
            }
            EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
          });
      // The first call on the RAW name comes before the export reads a byte.
      EXPECT_LE(1, Failed);
      EXPECT_LE(1, Calls);
    }
  }
}

// A symbolic link under the RAW name is replaced by the new image, on Linux
// and under wine alike: the file it leads to (or the missing name) stays as
// it was.
TEST(RawExport, ALinkUnderTheRawNameIsReplacedNotWrittenThrough) {
  const std::pair<const char*, const char*> Links[] = {
      {"a file beside it", "target.bin"},
      {"a file in another folder", "sub/target.bin"},
      {"a missing file", "missing.bin"},
  };
  const std::string Precious = Fill(0x800, 0x5A);
  for (const auto& [Name, Target] : Links) {
    SCOPED_TRACE(Name);
    TempDir Dir;
    SetFirmware(Dir);
    ASSERT_EQ(0, ::mkdir((Dir / "sub").c_str(), 0755));
    WriteFile(Dir / "target.bin", Precious);
    WriteFile(Dir / "sub/target.bin", Precious);
    ASSERT_EQ(0, ::symlink(Target, (Dir / "fw.raw").c_str()));
    const RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "fw.ssw"}, InDir(Dir));
    EXPECT_TRANSCRIPT(Transcript(Done), R.Out);
    EXPECT_FALSE(IsLink(Dir / "fw.raw"));
    EXPECT_IMAGE(Image(1), ReadFile(Dir / "fw.raw"));
    EXPECT_IMAGE(Precious, ReadFile(Dir / "target.bin"));
    EXPECT_IMAGE(Precious, ReadFile(Dir / "sub/target.bin"));
    EXPECT_FALSE(FileExists(Dir / "missing.bin"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
  }
}

// Runs W once for each call on Name in a folder holding the old RAW file
// Old, signalled with Signal when held there: the run ends by that signal,
// the old RAW file stays as it was and no new file is left behind. Also
// hands each result to More; returns the number of calls.
static int SignalAtEachCall(const TWriter& W, int Signal, const std::string& Old, const std::string& Name,
                     const std::function<void(const PausedResult&)>& More = {}) {
  std::unique_ptr<TempDir> Dir;
  auto Prepare = [&] {
    Dir = std::make_unique<TempDir>();
    SetFirmware(*Dir);
    WriteFile(*Dir / "fw.raw", Old);
    return InDir(*Dir);
  };
  return ForEachCall(
      W.Exe, W.Args, Prepare, Name, [&] { ASSERT_EQ(0, ::kill(HeldRun(), Signal)); },
      [&](const PausedResult& R) {
        if (More)
          More(R);
        EXPECT_EQ(Signal, R.Run.Signal);
        EXPECT_IMAGE(Old, ReadFile(*Dir / "fw.raw"));
        EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
      });
}

// A signal that ends the run (Ctrl-C, a kill, a closed terminal) at any
// moment it is on the RAW name: the run ends by that signal, its new file
// goes with it, and the old RAW file stays as it was.
TEST(RawExportRace, ASignalEndingTheRunTakesItsNewFileAlong) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::string Old = Fill(0x100, 0x11);
  for (const TWriter& W : Writers) {
    for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(W.Exe) + ", signal " + std::to_string(Signal));
      const int Calls = SignalAtEachCall(W, Signal, Old, "fw.raw");
      // The last call on the RAW name is the rename of the complete image.
      EXPECT_LE(2, Calls);
    }
  }
}

// A signal that ends the run at any call on its new file, from its making
// and while it is given the old RAW file's owner and mode, to its rename:
// the new file goes with the run, never left behind empty, and the old RAW
// file stays as it was.
TEST(RawExportRace, ASignalWhileTheNewFileIsMadeTakesItAlong) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::string Old = Fill(0x100, 0x11);
  for (const TWriter& W : Writers) {
    for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(W.Exe) + ", signal " + std::to_string(Signal));
      std::vector<std::string> Held;
      const int Calls =
          SignalAtEachCall(W, Signal, Old, W.NewFile, [&](const PausedResult& R) { Held.push_back(R.Call); });
      // Its making, its owner and mode, its rename at least.
      EXPECT_LE(4, Calls);
      EXPECT_NE(Held.end(), std::find(Held.begin(), Held.end(), "fchmod"));
    }
  }
}

// A writable RAW file in a folder where no new file can be made: written in
// place, as the one way there is; should that write fail (a file-size
// limit), no part of the image stays: the folder keeps the file from going,
// so it is left empty. A link there cannot be replaced: the
// run is refused and the link stays.
TEST(RawExport, AWritableRawFileInAClosedFolderIsWrittenInPlace) {
  if (UnderWine())
    GTEST_SKIP() << "folder permissions are not kept under wine";
  for (const TWriter& W : Writers) {
    SCOPED_TRACE(W.Exe);
    const std::string Reference = ReferenceRaw(W);
    struct TCase {
      const char* Name;
      bool Link;
      long Limit;  // -1: none
    };
    for (const TCase C : {TCase{"a file", false, -1}, TCase{"a file, a write that fails", false, 0x4000},
                          TCase{"a link", true, -1}}) {
      SCOPED_TRACE(C.Name);
      TempDir Dir;
      ASSERT_EQ(0, ::chmod(Dir.Path().c_str(), 0755));
      const std::string In = Dir / "b";
      ASSERT_EQ(0, ::mkdir(In.c_str(), 0755));
      SetFirmware(Dir);
      ASSERT_EQ(0, ::rename((Dir / "fw.ssw").c_str(), (In + "/fw.ssw").c_str()));
      WriteFile(In + "/old.raw", "old");
      if (C.Link)
        ASSERT_EQ(0, ::symlink("old.raw", (In + "/fw.raw").c_str()));
      else
        WriteFile(In + "/fw.raw", "old");
      ASSERT_EQ(0, ::chmod((In + "/old.raw").c_str(), 0666));
      ASSERT_EQ(0, ::chmod(C.Link ? (In + "/old.raw").c_str() : (In + "/fw.raw").c_str(), 0666));
      const TClosedFolder Closed(In, WriterPrograms());
      if (!Closed.Closed)
        GTEST_SKIP() << Closed.Why;
      RunOptions Options;
      Options.WorkDir = In;
      Options.Unprivileged = Closed.Unprivileged;
      Options.FileSizeLimit = C.Limit;
      const RunResult R = testsupport::Run(W.Exe, W.Args, Options);
      if (C.Link) {
        EXPECT_EQ(W.Cannot + Closed.Cause + "\n", R.Err);
        EXPECT_TRUE(IsLink(In + "/fw.raw"));
        EXPECT_EQ("old", ReadFile(In + "/old.raw"));
      } else if (C.Limit >= 0) {
        EXPECT_NE("", R.Err);
        EXPECT_EQ("", ReadFile(In + "/fw.raw"));
      } else {
        EXPECT_EQ(WrittenNote(W, Reference), R.Err);
        EXPECT_EQ(0, R.ExitStatus);
        EXPECT_IMAGE(Reference, ReadFile(In + "/fw.raw"));
      }
      EXPECT_EQ(std::vector<std::string>{}, DotEntries(In));
    }
  }
}

// A RAW file with another hard link (a backup in a folder of its own) in a
// folder where no new file can be made: writing it in place would change,
// or on a failure empty, the backup too, so the run is refused with the
// cause, whether its conversion would succeed or fail (a file-size limit),
// and both names keep the old content.
TEST(RawExport, ARawFileWithOtherHardLinksIsNotWrittenInPlace) {
  if (UnderWine())
    GTEST_SKIP() << "folder permissions are not kept under wine";
  const std::string Links = " (the folder allows no new file, and the file has other hard links)\n";
  for (const TWriter& W : Writers) {
    SCOPED_TRACE(W.Exe);
    for (long Limit : {-1L, 0x4000L}) {
      SCOPED_TRACE(Limit < 0 ? "a conversion that succeeds" : "a conversion that fails");
      TempDir Dir;
      ASSERT_EQ(0, ::chmod(Dir.Path().c_str(), 0755));
      const std::string In = Dir / "b", Backup = Dir / "backup";
      ASSERT_EQ(0, ::mkdir(In.c_str(), 0755));
      ASSERT_EQ(0, ::mkdir(Backup.c_str(), 0755));
      SetFirmware(Dir);
      ASSERT_EQ(0, ::rename((Dir / "fw.ssw").c_str(), (In + "/fw.ssw").c_str()));
      WriteFile(In + "/fw.raw", "old");
      ASSERT_EQ(0, ::chmod((In + "/fw.raw").c_str(), 0666));
      ASSERT_EQ(0, ::link((In + "/fw.raw").c_str(), (Backup + "/fw.raw").c_str()));
      const TClosedFolder Closed(In, WriterPrograms());
      if (!Closed.Closed)
        GTEST_SKIP() << Closed.Why;
      RunOptions Options;
      Options.WorkDir = In;
      Options.Unprivileged = Closed.Unprivileged;
      Options.FileSizeLimit = Limit;
      const RunResult R = testsupport::Run(W.Exe, W.Args, Options);
      EXPECT_EQ(W.Cannot + Closed.Cause + Links, R.Err);
      EXPECT_EQ(0, R.ExitStatus);
      EXPECT_EQ("old", ReadFile(In + "/fw.raw"));
      EXPECT_EQ("old", ReadFile(Backup + "/fw.raw"));
      EXPECT_EQ(std::vector<std::string>{}, DotEntries(In));
    }
  }
}

// A RAW file replaced by the new image: the new file has the old one's
// permission bits (and owner, where the run may give it); one without any
// write permission bit is refused, whoever runs the program.
TEST(RawExport, AReplacedRawFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  if (UnderWine())
    GTEST_SKIP() << "permission bits are not kept under wine";
  for (const TWriter& W : Writers) {
    SCOPED_TRACE(W.Exe);
    const std::string Reference = ReferenceRaw(W);
    for (mode_t Mode : {0600, 0640, 0664}) {
      SCOPED_TRACE(Mode);
      TempDir Dir;
      SetFirmware(Dir);
      WriteFile(Dir / "fw.raw", "old");
      ASSERT_EQ(0, ::chmod((Dir / "fw.raw").c_str(), Mode));
      const bool Root = ::geteuid() == 0;
      if (Root) {
        ASSERT_EQ(0, ::chown((Dir / "fw.raw").c_str(), 65534, 65534));
      }
      const RunResult R = testsupport::Run(W.Exe, W.Args, InDir(Dir));
      EXPECT_EQ(0, R.ExitStatus);
      EXPECT_IMAGE(Reference, ReadFile(Dir / "fw.raw"));
      EXPECT_EQ(Mode, ModeOf(Dir / "fw.raw"));
      struct stat St = {};
      ASSERT_EQ(0, ::stat((Dir / "fw.raw").c_str(), &St));
      if (Root) {
        EXPECT_EQ(65534u, St.st_uid);
      }
    }
    TempDir Dir;
    SetFirmware(Dir);
    WriteFile(Dir / "fw.raw", "old");
    ASSERT_EQ(0, ::chmod((Dir / "fw.raw").c_str(), 0444));
    const RunResult R = testsupport::Run(W.Exe, W.Args, InDir(Dir));
    EXPECT_EQ(W.Refused, R.Err);
    EXPECT_EQ("old", ReadFile(Dir / "fw.raw"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
  }
}

// A symbolic link to a folder under the RAW name, for both programs: the
// Linux build replaces the link; under wine, which shows the link as the
// folder it leads to, the name is refused as a folder before anything is
// written. The folder and what it holds stay as they were either way.
TEST(RawExport, ALinkToAFolderUnderTheRawNameIsReplacedOrRefusedAtOnce) {
  for (const TWriter& W : Writers) {
    SCOPED_TRACE(W.Exe);
    const bool Tervik = std::string(W.Exe) == TERVIK_EXE;
    const std::string Reference = ReferenceRaw(W);
    TempDir Dir;
    SetFirmware(Dir);
    ASSERT_EQ(0, ::mkdir((Dir / "sub").c_str(), 0755));
    WriteFile(Dir / "sub/keep.bin", "kept");
    ASSERT_EQ(0, ::symlink("sub", (Dir / "fw.raw").c_str()));
    const RunResult R = testsupport::Run(W.Exe, W.Args, InDir(Dir));
    if (UnderWine()) {
      EXPECT_EQ(Tervik ? "tervik: cannot create fw.raw: Is a directory\r\n"
                       : "durnel: cannot write fw.raw: Is a directory\r\n",
                R.Err);
      EXPECT_TRUE(IsLink(Dir / "fw.raw"));
    } else {
      EXPECT_EQ(WrittenNote(W, Reference), R.Err);
      EXPECT_FALSE(IsLink(Dir / "fw.raw"));
      EXPECT_IMAGE(Reference, ReadFile(Dir / "fw.raw"));
    }
    EXPECT_EQ("kept", ReadFile(Dir / "sub/keep.bin"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir / "sub"));
  }
}

// The folder of the RAW name swapped for another one (a link on the path
// pointed elsewhere) at any moment of the run, for both programs: the new
// file is renamed or removed in the folder it was made in, so neither
// folder keeps a file of the run's own, and the other folder gets nothing.
TEST(RawExportRace, AFolderSwappedOnTheRawPathLeavesNoFileBehind) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  for (const TWriter& W : Writers) {
    SCOPED_TRACE(W.Exe);
    std::vector<std::string> Args = W.Args;
    Args.back() = "d/fw.ssw";
    std::unique_ptr<TempDir> Dir;
    auto Prepare = [&] {
      Dir = std::make_unique<TempDir>();
      ::mkdir((*Dir / "A").c_str(), 0755);
      ::mkdir((*Dir / "B").c_str(), 0755);
      SetFirmware(*Dir);
      ::rename((*Dir / "fw.ssw").c_str(), (*Dir / "A/fw.ssw").c_str());
      EXPECT_EQ(0, ::symlink("A", (*Dir / "d").c_str()));
      return InDir(*Dir);
    };
    const int Calls = ForEachCall(
        W.Exe, Args, Prepare, "fw.raw", [&] { SwapInLink(*Dir, "B", "d"); },
        [&](const PausedResult&) {
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(*Dir / "A"));
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(*Dir / "B"));
          EXPECT_FALSE(FileExists(*Dir / "B/fw.raw"));
        });
    EXPECT_LE(2, Calls);
  }
}

// The RAW name removed at any moment of the run, for both programs, whether
// a file or a link to a device stood there: what is gone is nothing to
// refuse, and the run ends well, with no file of its own left.
TEST(RawExportRace, ARawNameRemovedDuringTheRunIsNoFailure) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::pair<const char*, const char*> Starts[] = {{"an old RAW file", nullptr},
                                                        {"a link to a device", "/dev/null"}};
  for (const TWriter& W : Writers) {
    const std::string Note = WrittenNote(W, ReferenceRaw(W));
    const bool Tervik = std::string(W.Exe) == TERVIK_EXE;
    for (const auto& [Name, Link] : Starts) {
      SCOPED_TRACE(std::string(W.Exe) + ", " + Name);
      std::unique_ptr<TempDir> Dir;
      auto Prepare = [&] {
        Dir = std::make_unique<TempDir>();
        SetFirmware(*Dir);
        if (Link)
          EXPECT_EQ(0, ::symlink(Link, (*Dir / "fw.raw").c_str()));
        else
          WriteFile(*Dir / "fw.raw", "old");
        return InDir(*Dir);
      };
      const int Calls = ForEachCall(
          W.Exe, W.Args, Prepare, "fw.raw", [&] { ::unlink((*Dir / "fw.raw").c_str()); },
          [&](const PausedResult& R) {
            // tervik names the file it wrote; durnel tells of a file seen
            // under the name before the write.
            EXPECT_TRUE(R.Run.Err == Note || (!Tervik && R.Run.Err.empty())) << R.Run.Err;
            EXPECT_EQ(0, R.Run.ExitStatus);
            EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
          });
      EXPECT_LE(2, Calls);
    }
  }
}

// --apply and --undo write a new file beside the name and nothing else: a
// writable file in a folder where no new file can be made is refused before
// the run, never written in place, and a signal at any call on the new file
// takes it along and leaves the old file under the name.
TEST(RawExport, AnApplyImageIsNeverWrittenInPlace) {
  if (UnderWine())
    GTEST_SKIP() << "folder permissions are not kept under wine";
  TempDir Dir;
  ASSERT_EQ(0, ::chmod(Dir.Path().c_str(), 0755));
  const std::string In = Dir / "b";
  ASSERT_EQ(0, ::mkdir(In.c_str(), 0755));
  SetFirmware(Dir);
  ASSERT_EQ(0, ::rename((Dir / "fw.ssw").c_str(), (In + "/fw.ssw").c_str()));
  WriteFile(In + "/p.vkp", "1000: 01 AA\r\n");
  WriteFile(In + "/out.raw", "old");
  ASSERT_EQ(0, ::chmod((In + "/out.raw").c_str(), 0666));
  const TClosedFolder Closed(In, {TERVIK_EXE});
  if (!Closed.Closed)
    GTEST_SKIP() << Closed.Why;
  RunOptions Options;
  Options.WorkDir = In;
  Options.Unprivileged = Closed.Unprivileged;
  const RunResult R = testsupport::Run(TERVIK_EXE, {"--apply=out.raw", "fw.ssw", "p.vkp"}, Options);
  EXPECT_EQ("tervik: cannot create the image file out.raw: " + Closed.Cause +
                "\ntervik: try 'tervik --help' for the command line\n",
            R.Err);
  EXPECT_EQ("", R.Out);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("old", ReadFile(In + "/out.raw"));
}

TEST(RawExportRace, ASignalEndingAnApplyTakesItsNewFileAlong) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::string Old = Fill(0x100, 0x11);
  for (int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(Signal));
    std::unique_ptr<TempDir> Dir;
    auto Prepare = [&] {
      Dir = std::make_unique<TempDir>();
      SetFirmware(*Dir);
      WriteFile(*Dir / "p.vkp", "1000: 01 AA\r\n");
      WriteFile(*Dir / "out.raw", Old);
      return InDir(*Dir);
    };
    const int Calls = ForEachCall(
        TERVIK_EXE, {"--apply=out.raw", "fw.ssw", "p.vkp"}, Prepare, "out.raw",
        [&] { ASSERT_EQ(0, ::kill(HeldRun(), Signal)); },
        [&](const PausedResult& R) {
          EXPECT_EQ(Signal, R.Run.Signal);
          EXPECT_IMAGE(Old, ReadFile(*Dir / "out.raw"));
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
        });
    EXPECT_LE(2, Calls);
  }
}
