// The reports of tervik --lint: lines in the form of a compiler's messages,
// and JSON Lines objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JsonWriter.h"
#include "PatchLint.h"
#include "PatchMessages.h"

/// One message of a patch load, explained.
struct TLintError {
  TPatchMessage Message = TPatchMessage::BadPatch;
  uint64_t Line = 0;         // as the parse gives it; 0 for a file not read
  uint64_t Joined = 0;       // lines joined onto Line
  uint64_t At = 0;           // the line the fault is at
  std::string_view Reason;   // empty where there is none
  std::string_view Text;     // line Line as it stands
  std::string_view AtText;   // line At as it stands
  std::string_view Cause;    // a file not read: the system's cause, without the file's name
};

/// One record of a patch, with -f.
struct TLintRecord {
  uint64_t Line = 0;  // its data line; 0 where it cannot be told
  uint32_t Address = 0;
  std::string_view Old, New;  // its bytes
};

/// One patch file as the lint found it, before its messages.
struct TLintFile {
  std::string_view Name;  // the path as typed, printable
  std::string_view Path;  // as it was opened
  std::string_view Description;
  uint64_t RecordCount = 0;
  const TPatchWarnings* Warnings = nullptr;           // sorted by line
  const std::vector<TLintRecord>* Records = nullptr;     // with -f, in file order
};

/// What a lint counted.
struct TLintSummary {
  uint64_t Files = 0, WithErrors = 0, WithWarnings = 0;
  uint64_t Errors = 0, Warnings = 0;
  bool FolderTrouble = false;  // a folder could not be listed or held no patch file
  /// 0 when no file has an error or a warning and every folder gave files, else 1.
  int ExitStatus() const { return WithErrors + WithWarnings > 0 || FolderTrouble ? 1 : 0; }
};

/// Where the lint hands what it finds, file by file, in the order of the
/// arguments.
class TLintReport {
public:
  virtual ~TLintReport() = default;
  /// A file begins; its messages follow, then EndFile.
  virtual void BeginFile(const TLintFile& File) = 0;
  virtual void Error(const TLintError& Error) = 0;
  virtual void EndFile() = 0;
  /// The folder Folder, as typed, could not be listed (for Cause), or, with
  /// Cause empty, holds no patch file.
  virtual void Folder(std::string_view Folder, std::string_view Cause) = 0;
  /// The lint is done.
  virtual void Done(const TLintSummary& Summary) = 0;
};

/// Lines for a person and for the editors and CI systems that read
/// compilers' messages: "path:line: error: message: reason", "path:line:
/// warning: text", "path: error: ..." for what belongs to no line, with -f
/// "path:line: ADDRESS size N" for each record; at most 10 lines a file
/// (all with -f), then "path: ... and N more"; last the count line.
class TLintConsole final : public TLintReport {
public:
  explicit TLintConsole(bool Full) : Full(Full) {}
  void BeginFile(const TLintFile& File) override;
  void Error(const TLintError& Error) override;
  void EndFile() override;
  void Folder(std::string_view Folder, std::string_view Cause) override;
  void Done(const TLintSummary& Summary) override;

private:
  void Put(const std::string& Line);
  // The warnings and records before line Line (all of them for none).
  void Before(uint64_t Line);

  bool Full;
  TLintFile File;
  size_t NextWarning = 0, NextRecord = 0;
  uint64_t Shown = 0, More = 0;
};

/// The lint as JSON Lines: the run object (task "lint"), one patch object a
/// file with its errors (and with -f its records), the warning objects of
/// that file after it, folder and warning objects for folders, and the lint
/// summary last.
class TLintJson final : public TLintReport {
public:
  TLintJson(TJsonWriter::TOutput Output, bool Full) : Writer(std::move(Output)), Full(Full) {}
  void Start(const std::vector<std::string>& CommandLine);
  /// The error object that ends a run cut short.
  void Fatal(std::string_view What);
  void Flush() { Writer.Flush(); }

  void BeginFile(const TLintFile& File) override;
  void Error(const TLintError& Error) override;
  void EndFile() override;
  void Folder(std::string_view Folder, std::string_view Cause) override;
  void Done(const TLintSummary& Summary) override;

private:
  void Warning(std::string_view Code, std::string_view Path, uint64_t Line, std::string_view Message);

  TJsonWriter Writer;
  bool Full;
  TLintFile File;
  uint64_t Index = 0;
};

/// Hands every event to two reports, First before Second.
class TLintPair final : public TLintReport {
public:
  TLintPair(TLintReport& First, TLintReport& Second) : First(First), Second(Second) {}
  void BeginFile(const TLintFile& File) override {
    First.BeginFile(File);
    Second.BeginFile(File);
  }
  void Error(const TLintError& Error) override {
    First.Error(Error);
    Second.Error(Error);
  }
  void EndFile() override {
    First.EndFile();
    Second.EndFile();
  }
  void Folder(std::string_view Folder, std::string_view Cause) override {
    First.Folder(Folder, Cause);
    Second.Folder(Folder, Cause);
  }
  void Done(const TLintSummary& Summary) override {
    First.Done(Summary);
    Second.Done(Summary);
  }

private:
  TLintReport& First;
  TLintReport& Second;
};
