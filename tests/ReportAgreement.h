// The console report of a check and its JSON Lines objects, held against
// each other.
#pragma once

#include <string>

namespace testsupport {

/// Empty when the JSON Lines objects Json of a run say the same as its
/// console transcript Console: the same patches in the same order with the
/// same marks and names, as many messages and record details, the same
/// conflicting pairs with as many detail lines, the same count, a summary
/// whose counts add up, or an error object with the task's message where
/// the check did not run. Else what differs first.
std::string ReportDisagreement(const std::string& Console, const std::string& Json);

/// The exit status tervik gives with --json for the console transcript
/// Console of the same run, whose standard error was Err: 2 when the task
/// did not run, 1 when a patch is faulty or not found, a pair conflicts, no
/// patch was checked or a warning came, else 0.
int JsonExitStatus(const std::string& Console, const std::string& Err = "");

/// The value of the first member Key of the JSON object Line (a dotted Key,
/// "first.name", is the first "name" after the first "first"): the text
/// of a string with its escapes undone, else the value as written; empty
/// when there is none.
std::string JsonValue(const std::string& Line, const std::string& Key);

}  // namespace testsupport
