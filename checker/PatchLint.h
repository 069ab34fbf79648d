// What a patch text holds beyond the parser's messages: warnings about it,
// and the reason beside each message.
//
// The parse itself stays as it is: these functions take a patch file's bytes
// and what TPReader::ParsePatch (or LoadPatch) made of them, its messages and
// its records, and only explain. They give plain values:
//
//   - TPatchWarning: a code (LintCodeName gives its kebab-case name for a
//     JSON report), the line it is about (0 for the file as a whole) and the
//     text to show, which names neither the file nor the line: a report puts
//     them in front ("p.vkp:13: warning: <Message>", or "tervik: warning:
//     p.vkp: line 13: <Message>"). IsCheckWarning tells the warnings that the
//     check reports beside a verdict from those that only the lint gives.
//   - TMessageReason: one message of the parse with its line and joined count
//     as the parse keeps them, the line the fault is at (a line joined onto
//     the message's line, where the fault is there) and the reason in words.
//
// A text of many faulty lines must not cost a reason per line in memory, so
// the reasons are handed out one at a time, in the order of the messages;
// the warnings, few in any file a person writes, come back as one list
// sorted by line, which keeps the first of them whole and counts the rest
// (TPatchWarnings).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PatchMessages.h"
#include "PatchWarning.h"

class TDSArray;

/// The kebab-case name of Code ("odd-hex-digits"), for a JSON report.
std::string_view LintCodeName(TLintCode Code);

/// True for the warnings the check reports beside its verdict (the data of
/// the file is not what it looks like); false for those of the lint alone
/// (records of the file that overlap, features of the wider dialect).
bool IsCheckWarning(TLintCode Code);

/// One message of a parse, explained.
struct TMessageReason {
  TPatchMessage Message = TPatchMessage::BadPatch;
  uint64_t Line = 0;    // as the parse gives it: the line of the record or offset
  uint64_t Joined = 0;  // the number of lines joined onto Line
  uint64_t At = 0;      // the line the fault is at: Line, or a line joined onto it
  std::string Reason;   // ASCII; empty for a message of no line (a file not read)
};

/// Explains the parse of the patch text Bytes (the file's bytes, all of
/// them, NUL and what follows included), whose messages are Messages and
/// whose records are *Records (nullptr when the load made no entry): calls
/// Reason, where given, for each message in order, and returns the warnings
/// sorted by line (those of the whole file, line 0, first). With
/// RecordLines, leaves there the line of each record, in record order.
/// Reads only its arguments; cannot fail, apart from running out of memory.
TPatchWarnings LintPatch(std::string_view Bytes, const TPatchMessages& Messages, const TDSArray* Records,
                         const std::function<void(const TMessageReason&)>& Reason = {},
                         std::vector<uint64_t>* RecordLines = nullptr);

/// The warnings of LintPatch for which IsCheckWarning is true, in the same
/// order, found without the searches of the lint alone: what the check
/// reports beside its verdict, at a cost of the order of the file's records.
/// RecordQuirks is TPReader::RecordQuirks of the parse that gave Messages
/// and Records: without it the lines are not walked again (the file-wide
/// warnings alone are looked for).
TPatchWarnings CheckWarnings(std::string_view Bytes, const TPatchMessages& Messages,
                             const TDSArray* Records, bool RecordQuirks = true);

/// Only the reasons of LintPatch, without looking for warnings: for a
/// report of the check, whose faulty file may be of any size.
void ForEachReason(std::string_view Bytes, const TPatchMessages& Messages,
                   const std::function<void(const TMessageReason&)>& Reason);

/// The reasons of every message of the parse, in order (a list of them all:
/// for a report of a few messages, and for tests).
std::vector<TMessageReason> MessageReasons(std::string_view Bytes, const TPatchMessages& Messages,
                                           const TDSArray* Records);
