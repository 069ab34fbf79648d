// The features of the wider VKP dialect, line by line.
#include "PatchDialect.h"

#include "PatchText.h"

namespace {

bool StartsWith(std::string_view Text, std::string_view Start) {
  // The substr length is clamped, so a Text shorter than Start simply compares unequal.
  return Text.substr(0, Start.size()) == Start;
}

char Lower(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// A token of the wider dialect's number syntax: "0x", "0i" or "0n" before
// the digits. None of x, i, n is a hex digit, so a plain hex run never
// begins so.
bool HasNumberPrefix(std::string_view Token) {
  // The size test must come first, since it guards both index reads.
  if (Token.size() < 2 || Token[0] != '0')
    return false;
  char Kind = Lower(Token[1]);
  return Kind == 'x' || Kind == 'i' || Kind == 'n';
}

// The part of Text outside double quotes.
std::string Unquoted(std::string_view Text) {
  std::string Out;
  // An unclosed quote drops the rest of the text. The parts around a closed one are joined:
  // 12"ab"34 gives 1234.
  bool Inside = false;
  for (char C : Text) {
    if (C == '"')
      Inside = !Inside;
    else if (!Inside)
      Out += C;
  }
  return Out;
}

// The first token of Data with a number prefix; Data split at spacing,
// commas and colons.
std::string_view PrefixedToken(std::string_view Data) {
  size_t Pos = 0;
  while (Pos < Data.size()) {
    auto IsSeparator = [](char C) { return IsSpacing(C) || C == ',' || C == ':'; };
    while (Pos < Data.size() && IsSeparator(Data[Pos]))
      ++Pos;
    size_t End = Pos;
    while (End < Data.size() && !IsSeparator(Data[End]))
      ++End;
    // After trailing separators the token is empty, fails the prefix test and ends the loop. The
    // result is a view into Data, so Data must outlive it.
    std::string_view Token = Data.substr(Pos, End - Pos);
    if (HasNumberPrefix(Token))
      return Token;
    Pos = End;
  }
  return {};
}

std::string PrefixMessage(std::string_view Token) {
  // Serves only as a test that the token is short and printable. If it is not, the message names
  // just the two prefix characters, which HasNumberPrefix has already matched.
  std::string Shown = ShownText(Token);
  std::string Message = "a number with a " + std::string(Token.substr(0, 2)) + " prefix";
  if (!Shown.empty())
    Message += " (" + std::string(Token) + ")";
  return Message;
}

// Lines must arrive in file order, one scan per text, because an open block comment carries over
// from line to line.
class TDialectScan {
public:
  explicit TDialectScan(TPatchWarnings& Warnings) : Warnings(Warnings) {}

  void Line(std::string_view Raw, uint64_t Number) {
    std::string_view Text = Trimmed(Raw);
    if (InBlock) {
      InBlock = Text.find("*/") == std::string_view::npos;
      return;
    }
    if (StartsWith(Text, "/*")) {
      Add(TLintCode::BlockComment, Number, "a block comment (/* ... */) begins here: its lines are read as patch lines");
      InBlock = Text.find("*/", 2) == std::string_view::npos;
      return;
    }
    // What the parser reads of the line: the part before a ";".
    std::string_view Code = Trimmed(Text.substr(0, Text.find(';')));
    if (Code.empty())
      return;
    if (StartsWith(Code, "#pragma"))
      return Add(TLintCode::Pragma, Number, "a #pragma line, read as patch data");
    size_t Slashes = Code.find("//");
    if (Slashes != std::string_view::npos) {
      Add(TLintCode::SlashComment, Number, "a // comment: the text after // is read as data");
      Code = Trimmed(Code.substr(0, Slashes));
      if (Code.empty())
        return;
    }
    if (Code[0] == '-')
      Add(TLintCode::MinusOffset, Number,
          "a '-' base-offset line, read as data that continues the data line before it");
    if (Code[0] == '+' || Code[0] == '-') {
      // The sign is cut off first, as "+0x10" would otherwise be a token starting with '+' and not
      // match.
      std::string_view Token = PrefixedToken(Code.substr(1));
      if (!Token.empty())
        Add(TLintCode::NumberPrefix, Number,
            PrefixMessage(Token));
      // Base-offset lines stop here, so a comma or quote in them gives no warning.
      return;
    }
    DataFeatures(Code, Number);
  }

private:
  void DataFeatures(std::string_view Code, uint64_t Number) {
    if (Code.find('"') != std::string_view::npos)
      Add(TLintCode::QuotedString, Number, "a quoted string in the data");
    // Commas and prefixes inside quotes are text, not numbers, so they are searched for only
    // outside them.
    std::string Plain = Unquoted(Code);
    std::string_view Token = PrefixedToken(Plain);
    if (!Token.empty())
      Add(TLintCode::NumberPrefix, Number, PrefixMessage(Token));
    if (Plain.find(',') != std::string::npos)
      Add(TLintCode::Comma, Number, "a comma between data items");
    // Code is not empty here, as Line returns early on empty text, so back() is valid.
    if (Code.back() == '\\')
      Add(TLintCode::Backslash, Number, "a data line that ends in a backslash");
  }

  void Add(TLintCode Code, uint64_t Number, std::string Message) {
    Warnings.push_back({Code, Number, std::move(Message) + std::string(DialectNote)});
  }

  TPatchWarnings& Warnings;
  bool InBlock = false;
};

}  // namespace

std::string ShownText(std::string_view Text) {
  constexpr size_t Longest = 40;
  if (Text.empty() || Text.size() > Longest)
    return {};
  // Bytes from 0x80 up fail one of the two bounds whether char is signed or not.
  for (char C : Text)
    if (C < 0x20 || C > 0x7E || C == '"')
      return {};
  // The leading blank lets callers append the result straight after a word.
  return " \"" + std::string(Text) + "\"";
}

void FindDialectFeatures(const TPatchLines& Lines, TPatchWarnings& Warnings) {
  TDialectScan Scan(Warnings);
  Lines.ForEachRaw([&](std::string_view Raw, uint64_t Number) {
    Scan.Line(Raw, Number);
    return true;
  });
}
