// tervik's command line.
#include "CommandLine.h"

#include "UShared.h"

namespace {

constexpr TLongOption LongOptionTable[] = {
    {"help", TOptionValue::None, &TLongOptions::Help},
    {"version", TOptionValue::None, &TLongOptions::Version},
    {"json", TOptionValue::Optional, &TLongOptions::Json},
    {"lint", TOptionValue::None, &TLongOptions::Lint},
    {"apply", TOptionValue::Required, &TLongOptions::Apply},
    {"undo", TOptionValue::Required, &TLongOptions::Undo},
    {"make-patch", TOptionValue::Required, &TLongOptions::MakePatch},
    {"description", TOptionValue::Required, &TLongOptions::Description},
};

const TLongOption* FindLongOption(std::string_view Name) {
  for (const TLongOption& Option : LongOptionTable)
    if (Option.Name == Name)
      return &Option;
  return nullptr;
}

// Takes the long option Word ("--name" or "--name=value") into Line.
void TakeLongOption(std::string_view Word, TCommandLine& Line) {
  size_t Equals = Word.find('=');
  std::string_view Name = Word.substr(2, Equals == std::string_view::npos ? Word.npos : Equals - 2);
  std::string Shown = PrintableName(Word.substr(0, Equals));
  const TLongOption* Option = FindLongOption(Name);
  if (!Option) {
    Line.Error = "unknown option " + Shown;
  } else if (Equals != std::string_view::npos && Option->Value == TOptionValue::None) {
    Line.Error = "option " + Shown + " takes no value";
  } else if (Equals == std::string_view::npos && Option->Value == TOptionValue::Required) {
    Line.Error = "option " + Shown + " needs a value (" + Shown + "=...)";
  } else if (Option->Value != TOptionValue::None && (Line.Options.*(Option->Field)).Given) {
    // Which of two values was meant cannot be told: "--json=a --json".
    Line.Error = "option --" + std::string(Option->Name) + " given twice";
  } else {
    TOptionArg& Arg = Line.Options.*(Option->Field);
    Arg.Given = true;
    Arg.Value.reset();
    if (Equals != std::string_view::npos)
      Arg.Value = std::string(Word.substr(Equals + 1));
  }
}

// A lone "-" adds nothing; repeated letters are kept, and none is checked here.
void TakeSwitches(std::string_view Word, std::string& Switches) {
  for (char C : Word.substr(1))
    Switches.push_back(C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C);
}

}  // namespace

TCommandLine SplitCommandLine(const std::vector<std::string>& Words) {
  TCommandLine Line;
  bool OptionsEnded = false;
  for (const std::string& Word : Words) {
    if (Word.empty())
      continue;
    if (OptionsEnded || Word[0] != '-') {
      Line.Arguments.push_back(Word);
    } else if (Word == "--") {
      OptionsEnded = true;
    } else if (Word.starts_with("--")) {
      if (Line.Error.empty())
        TakeLongOption(Word, Line);
    } else {
      TakeSwitches(Word, Line.Switches);
    }
  }
  // "-" is standard output, as for the tools that take a file name for
  // their output: --json=- is --json ("./-" names a file "-").
  if (Line.Options.Json.Value == "-")
    Line.Options.Json.Value.reset();
  return Line;
}
