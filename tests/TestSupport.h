// Test support: SSW containers built from fields, temporary folders, files,
// and runs of a built program with exact captured output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// One block record of an SSW container.
struct SswBlock {
  uint32_t Address = 0;
  std::string Data;                       // the data bytes written
  std::optional<uint32_t> DeclaredSize;   // size field, when not Data.size()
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

  SswBuilder& Add(uint32_t Address, std::string Data);
  std::string Build() const;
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

struct RunOptions {
  std::string WorkDir;                    // "" = current folder
  std::optional<std::string> Stdin;       // nullopt: standard input at its end
  std::string StdoutPath;                 // "" = captured; else opened for writing (say /dev/full)
  bool CloseStdout = false;               // start with standard output closed
  bool CloseStdoutReader = false;         // captured pipe whose reader is closed
  long FileSizeLimit = -1;                // RLIMIT_FSIZE in bytes, -1 = none
  bool DefaultFileSizeSignal = false;
  int TimeoutSeconds = 20;                // tripled under wine
  bool Native = false;                    // the Linux build, also under wine
};

struct RunResult {
  std::string Out;
  std::string Err;
  int ExitStatus = -1;                    // -1 when ended by a signal
  int Signal = 0;
  bool TimedOut = false;
  long PeakRssKiB = 0;                    // peak resident memory of the run
};

/// Runs Program with Args and returns what it wrote and how it ended. Under
/// wine, Program (a Linux build's path, or a copy made by CopyExecutable)
/// stands for its Windows build, which runs as "wine <program>.exe".
RunResult Run(const std::string& Program, const std::vector<std::string>& Args,
              const RunOptions& Options = {});

/// Joins lines, each followed by CR LF.
std::string Lines(const std::vector<std::string>& L);

/// Empty when Expected equals Actual; else a description of the first line
/// that differs (with both lines shown escaped).
std::string FirstDifference(const std::string& Expected, const std::string& Actual);

}  // namespace testsupport

/// Byte-exact comparison of two console transcripts.
#define EXPECT_TRANSCRIPT(Expected, Actual) \
  EXPECT_EQ("", ::testsupport::FirstDifference((Expected), (Actual)))
