// Test support: SSW containers built from fields, temporary folders, files,
// runs of a built program with exact captured output, and comparisons of
// transcripts and images that show where they differ.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

/// One block record of an SSW container.
struct SswBlock {
  uint32_t Address = 0;
  std::string Data;                                      // the data bytes written
  std::optional<uint32_t> DeclaredSize = std::nullopt;   // size field, when not Data.size()
};

/// Builds an SSW (BABE) container: 896-byte header, hash section, records.
struct SswBuilder {
  uint8_t Magic0 = 0xBA, Magic1 = 0xBE;
  uint8_t Version = 3;
  uint8_t Color = 0xFF;
  uint32_t Platform = 0x20001000;
  uint8_t Cid = 49;
  std::optional<uint32_t> BlockCount;     // header field; default: Blocks.size()
  uint32_t HashLength = 0;                // bytes written as hash section
  std::vector<SswBlock> Blocks;

  SswBuilder() = default;
  /// A container of the given version, header block count (nullopt: the
  /// number of records) and hash section length.
  SswBuilder(uint8_t FormatVersion, std::optional<uint32_t> Count, uint32_t HashBytes,
             std::vector<SswBlock> Records);
  /// Version 3 with a block count of 0 and no hash section: the records
  /// follow the header. durnel takes the count for the hash section's
  /// length only, so this is its plainest file.
  static SswBuilder Uncounted(std::vector<SswBlock> Records);

  SswBuilder& Add(uint32_t Address, std::string Data);
  std::string Build() const;
  /// Build() with the hash section that the checker's reader takes for a
  /// CID below 50, such as the default 49: one byte per block the header
  /// counts (HashLength is not used).
  std::string BuildHashed() const;

private:
  std::string Build(uint32_t HashBytes) const;
};

/// Bytes of Count copies of Byte.
std::string Fill(size_t Count, uint8_t Byte);
/// Bytes Start, Start+1, ... (mod 256), Count of them.
std::string Ramp(size_t Count, uint8_t Start = 0);

/// A new empty folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return Dir; }
  /// Path of Name inside the folder.
  std::string operator/(const std::string& Name) const { return Dir + "/" + Name; }

private:
  std::string Dir;
};

void WriteFile(const std::string& Path, const std::string& Bytes);
/// True unless the tests run as root and nobody (the user of
/// RunOptions::Unprivileged) cannot run Program: a checkout in a folder
/// that only root may enter.
bool NobodyCanRun(const std::string& Program);
/// Names of the entries of Folder, sorted.
std::vector<std::string> Entries(const std::string& Folder);
/// Names of the entries of Folder that begin with ".", sorted: files a run
/// made for itself and left behind.
std::vector<std::string> DotEntries(const std::string& Folder);
std::string ReadFile(const std::string& Path);
bool FileExists(const std::string& Path);
/// Copies an executable (mode kept) to Dest. Under wine it copies the
/// Windows build of the program to Dest + ".exe".
void CopyExecutable(const std::string& From, const std::string& Dest);

/// True when the programs under test are the Windows builds, run under wine:
/// the environment variable VKPTOOLS_WINE_BIN names the Windows build folder
/// (holding tervik.exe and durnel.exe, directly or in checker/ and
/// converter/). Tests use it to skip, or to switch expectations, only where
/// the platform rightly differs.
bool UnderWine();

/// Sets or clears the immutable flag of the folder Path (chattr +i): no
/// entry can then be made, renamed or removed in it, by root either. False
/// where the file system or the process's privileges do not allow it.
bool SetImmutable(const std::string& Path, bool On);

/// How long a run may take before it is ended, unless its options say else.
/// It only ends a run that hangs: every run of the tests takes well under a
/// second on an idle machine, and a busy two-core machine running the
/// sanitized build meets this with a wide margin. Under wine it is tripled.
inline constexpr int DefaultTimeoutSeconds = 120;

struct RunOptions {
  std::string WorkDir;                    // "" = current folder
  std::optional<std::string> Stdin;       // nullopt: standard input at its end
  std::string StdoutPath;                 // "" = captured; else opened for writing (say /dev/full)
  bool CloseStdout = false;               // start with standard output closed
  bool CloseStdoutReader = false;         // captured pipe whose reader is closed
  long FileSizeLimit = -1;                // RLIMIT_FSIZE in bytes, -1 = none
  bool DefaultFileSizeSignal = false;     // SIGXFSZ as the system sets it, not ignored
  int TimeoutSeconds = DefaultTimeoutSeconds;  // tripled under wine
  bool Native = false;                    // the Linux build, also under wine
  // When set, standard output goes to a pipe of one page that is read only
  // once it is full, so the run is held at a console write: after HeldAfter
  // bytes of its output (filler, left out of Out, fills the rest of the pipe
  // first), or with HeldAfter 0 wherever its own output fills the pipe.
  // WhileHeld is called while the run is held; then the pipe is drained.
  std::function<void()> WhileHeld;
  size_t HeldAfter = 0;
  std::vector<std::string> Environment;   // "NAME=value" entries added for the program
  bool ErrIntoOut = false;                // standard error into Out too, in the order written
  // When set, called with all of standard error so far each time more of it
  // has come, while the run goes on: a test acts on a notice as it comes.
  std::function<void(const std::string& Err)> OnErr;
  bool Unprivileged = false;              // run as nobody when the tests run as root, so
                                          // that modes taken away hold for it too
};

struct RunResult {
  std::string Out;
  std::string Err;
  int ExitStatus = -1;                    // -1 when ended by a signal
  int Signal = 0;
  bool TimedOut = false;
  long PeakRssKiB = 0;                    // peak resident memory of the run
  bool Held = false;                      // held on its console, WhileHeld called
};

/// Options for a run in the folder Dir that may take TimeoutSeconds.
RunOptions InDir(const TempDir& Dir, int TimeoutSeconds = DefaultTimeoutSeconds);

/// Runs Program with Args and returns what it wrote and how it ended. Under
/// wine, Program (a Linux build's path, or a copy made by CopyExecutable)
/// stands for its Windows build, which runs as "wine <program>.exe"; a run
/// that wine could not start (WineDidNotStart) is made again, twice at most.
RunResult Run(const std::string& Program, const std::vector<std::string>& Args,
              const RunOptions& Options = {});

/// True when Result is that of a run wine could not start: nothing on
/// standard output, and on standard error only wine's own lines ("wine: ...",
/// "wine client error..."), none of them a report of the program's crash.
bool WineDidNotStart(const RunResult& Result);

/// Keeps the JSON Lines report Json of an end-to-end case in the folder
/// VKPTOOLS_JSON_CASES (set by the build), under the running test's name,
/// for the test that validates every such report against the schema.
void KeepForSchemaTest(const std::string& Json);

/// The lines of the JSON Lines report Json whose type is "warning", each
/// with its LF.
std::string JsonWarningLines(const std::string& Json);

/// Joins lines, each followed by CR LF.
std::string Lines(const std::vector<std::string>& L);

/// Text with each "\n" as the line end of the programs' standard error and
/// of --help and --version: the platform's, CR LF for the Windows builds
/// under wine (unless Native: the Linux build, also under wine), LF else.
std::string PlatformText(std::string_view Text, bool Native = false);

/// The names of the entries of Folder, sorted: to tell that a run made or
/// removed nothing there.
std::vector<std::string> EntryNames(const std::string& Folder);

// tervik's fixed console texts as a run prints them.
/// The banner: three lines and an empty one.
inline constexpr std::string_view TervikBanner =
    "TERVIK 2.0\r\n"
    "Supported: BABE version: 3-4\r\n"
    "           CID: 29-53, FS version: DB2000/2010/2012/2020/PNX5230\r\n"
    "\r\n";
/// The check task's marking legend: an empty line, seven lines, an empty line.
inline constexpr std::string_view TervikLegend =
    "\r\n"
    "Marking (statuses of patches):\r\n"
    "  [< ] - patch is out of firmware's address space\r\n"
    "         (patch status cannot be define exactly)\r\n"
    "  [ -] - patch data found in firmware, but patch is not set\r\n"
    "  [ +] - patch data found in firmware, and patch is set\r\n"
    "  [ X] - error in patch!\r\n"
    "  [ ?] - patch data not found in firmware!!!\r\n"
    "\r\n";
/// The exit prompt.
inline constexpr std::string_view TervikPrompt = "Press ENTER to exit...\r\n";
/// The firmware lines of a report on an SSW file of FileSize bytes with
/// SswBuilder's header fields (version 3, DB2010, BLUE, CID 49) and a header
/// block count of Count: from "File size:" to "Block count:".
std::string SswReportHead(uint64_t FileSize, uint64_t Count);
/// The firmware lines of a report on a RAW file of FileSize bytes at Base:
/// "File size:", "Firmware format: RAW", an empty line and its one block.
std::string RawReportHead(uint64_t FileSize, uint32_t Base);

/// Empty when Expected equals Actual; else a description of the first line
/// that differs (with both lines shown escaped).
std::string FirstDifference(const std::string& Expected, const std::string& Actual);

/// Success when Expected equals Actual byte for byte. Else a failure that
/// gives both sizes, the first offset where they differ and 32 bytes around
/// it from each, never the images themselves. The predicate-formatter of
/// EXPECT_IMAGE.
::testing::AssertionResult ImagesEqual(const char* ExpectedText, const char* ActualText,
                                       std::string_view Expected, std::string_view Actual);

}  // namespace testsupport

/// Byte-exact comparison of two console transcripts.
#define EXPECT_TRANSCRIPT(Expected, Actual) \
  EXPECT_EQ("", ::testsupport::FirstDifference((Expected), (Actual)))

/// Byte-exact comparison of two images, files or other long byte strings.
#define EXPECT_IMAGE(Expected, Actual) \
  EXPECT_PRED_FORMAT2(::testsupport::ImagesEqual, Expected, Actual)
#define ASSERT_IMAGE(Expected, Actual) \
  ASSERT_PRED_FORMAT2(::testsupport::ImagesEqual, Expected, Actual)
