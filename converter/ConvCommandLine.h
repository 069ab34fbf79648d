// durnel's command line: long options and positional arguments.
//
// An argument that begins with "--" is a long option, "--name" or
// "--name=value", the name exact and case-sensitive; "--" alone ends the
// options, so that every later argument is positional (durnel -- --odd.ssw).
// Every other argument is positional as it stands, one that begins with a
// single "-" too: durnel has no switch letters.
//
// To add a long option: give TConvOptions a TConvOptionArg field for it, add
// a row to OptionTable in ConvCommandLine.cpp naming it and whether it takes
// a value, and read the field in RunConverter (Converter.cpp); a line for the
// help text goes into ConvText.h's HelpText.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conv {

/// One long option as the command line gave it.
struct TConvOptionArg {
  bool Given = false;
  /// The text after the first "=" of "--name=value"; nullopt for "--name".
  /// Given more than once, the last one counts.
  /// "--json=-" reads as "--json".
  std::optional<std::string> Value;
};

/// The long options of a run, one field each.
struct TConvOptions {
  TConvOptionArg Help;     // --help
  TConvOptionArg Version;  // --version
  TConvOptionArg Json;     // --json (on standard output) or --json=FILE
};

/// What a command line holds.
struct TConvCommandLine {
  std::vector<std::string> Arguments;  // the SSW path, the header type, ...
  TConvOptions Options;
  /// Why the command line is refused ("unknown option --x"), empty when it
  /// is not; the first such argument counts.
  std::string Error;
};

/// Splits the command-line arguments (the program's own name excluded; the
/// OS layer has skipped empty ones).
TConvCommandLine ReadCommandLine(const std::vector<std::string>& Words);

}  // namespace conv
