// The reports of --make-patch: the console lines a person reads and, with
// --json, the JSON objects (run, the two firmwares, their warnings, the
// two proof patches, the made patch and summary, or refusal or error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JsonReport.h"
#include "JsonWriter.h"
#include "MakePatchCompare.h"
#include "PatchStatus.h"
#include "Report.h"

/// Why no patch was written once the two firmwares were compared.
enum class TMakeRefusal {
  NoDifference,   // exit status 1
  TooLarge,       // 1
  ImageMismatch,  // 2: the patch could not be applied to the original's image
  NotProven,      // 2: it did not check as made
};

/// The made patch, written and proven.
struct TMadeFacts {
  std::string_view Path;
  uint64_t Size = 0;
  std::string Sha256;  // 64 lower-case hex digits
  uint64_t Records = 0;
  uint64_t ChangedBytes = 0;
};

/// The proof of the made patch on one firmware, as the check reports it.
struct TProofSide {
  std::string_view Path;         // the patch file
  TStatusMark Mark;
  uint64_t Records = 0;
  std::string_view Description;  // the comment lines at its top
};

/// Both reports of one run: the console's lines when Console is set, the
/// JSON objects when Json is given (its run object already written).
class TMakePatchReport {
public:
  TMakePatchReport(bool Console, TJsonReport* Json, TJsonWriter::TOutput JsonOutput);

  /// The run object of the JSON report.
  void Run(const std::vector<std::string>& CommandLine);
  /// The task begins.
  void Start();
  /// A firmware opened; its console lines were the reader's.
  void Firmware(const TFirmwareEvent& Firmware);
  /// An empty line on the console, between parts of the report.
  void Gap();
  /// A warning: on standard error and as a JSON object.
  void Warning(const TWarningEvent& Warning);
  /// The task ends with Message; Console: the message is a console line
  /// (else it goes to standard error alone); Cause on standard error.
  void TaskError(std::string_view Message, std::string_view Cause, bool Console);
  /// What the comparison found.
  void Compared(const TDifference& Difference);
  /// The proof on both firmwares.
  void Proof(const TProofSide& OnOriginal, const TProofSide& OnModified);
  /// No patch written, for Reason; Address for ImageMismatch.
  void Refused(TMakeRefusal Reason, const TDifference& Difference, uint32_t Address = 0);
  /// The patch written and proven; Warnings: warnings of the run.
  void Written(const TMadeFacts& Made, const TDifference& Difference, uint64_t Warnings);
  /// Hands what is gathered on.
  void Flush();
  /// Whether the console report is written.
  bool OnConsole() const { return Console; }

private:
  void Field(std::string_view Label, const std::string& Value) const;
  void Line(std::string_view Text) const;
  void Counted(std::string_view Key, const TByteCount& Count);

  bool Console;
  TJsonReport* Json;
  TJsonWriter Writer;  // the objects of this task, beside Json's
};

/// The status line text of a proof mark: "[ -] not set", "[ +] set", ...
std::string ProofStatusText(TStatusMark Mark);
