// durnel's command line.
#include "ConvCommandLine.h"

namespace conv {

namespace {

// Sorts the words in one pass into positional arguments and long options, looking each option up
// in a table that says whether it may carry a value and which TConvOptions field receives it. The
// first refused option ends the pass with Error set, and what was read before it stays in the
// result. After a lone "--" no word is looked up.
enum class TTakes { NoValue, MaybeValue, Value };

struct TOptionRow {
  std::string_view Name;  // without the dashes
  TTakes Takes;
  TConvOptionArg TConvOptions::*Field;
};

constexpr TOptionRow OptionTable[] = {
    {"help", TTakes::NoValue, &TConvOptions::Help},
    {"version", TTakes::NoValue, &TConvOptions::Version},
    {"json", TTakes::MaybeValue, &TConvOptions::Json},
};

// The option as a message shows it: the part before "=", each control byte
// as "?".
std::string Shown(std::string_view Option) {
  std::string Text(Option);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      C = '?';
  return Text;
}

// Reads the long option Word into Line; false when it is refused.
bool ReadOption(std::string_view Word, TConvCommandLine& Line) {
  const size_t Equals = Word.find('=');
  const bool HasValue = Equals != std::string_view::npos;
  const std::string_view Option = Word.substr(0, Equals);
  for (const TOptionRow& Row : OptionTable) {
    if (Option.substr(2) != Row.Name)
      continue;
    if (HasValue && Row.Takes == TTakes::NoValue)
      Line.Error = "option " + Shown(Option) + " takes no value";
    else if (!HasValue && Row.Takes == TTakes::Value)
      Line.Error = "option " + Shown(Option) + " needs a value (" + Shown(Option) + "=...)";
    else if (Row.Takes != TTakes::NoValue && (Line.Options.*(Row.Field)).Given)
      Line.Error = "option " + Shown(Option) + " given twice";  // which value was meant?
    if (!Line.Error.empty())
      return false;
    TConvOptionArg& Arg = Line.Options.*(Row.Field);
    Arg.Given = true;
    Arg.Value = HasValue ? std::optional<std::string>(Word.substr(Equals + 1)) : std::nullopt;
    return true;
  }
  Line.Error = "unknown option " + Shown(Option);
  return false;
}

}  // namespace

TConvCommandLine ReadCommandLine(const std::vector<std::string>& Words) {
  TConvCommandLine Line;
  size_t I = 0;
  for (; I < Words.size() && Words[I] != "--"; ++I) {
    if (!Words[I].starts_with("--"))
      Line.Arguments.push_back(Words[I]);
    else if (!ReadOption(Words[I], Line))
      return Line;
  }
  for (++I; I < Words.size(); ++I)
    Line.Arguments.push_back(Words[I]);
  // "-" is standard output, as for the tools that take a file name for
  // their output: --json=- is --json ("./-" names a file "-").
  if (Line.Options.Json.Value == "-")
    Line.Options.Json.Value.reset();
  return Line;
}

}  // namespace conv
