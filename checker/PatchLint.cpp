// Warnings about a patch text and the reasons beside the parser's messages.
#include "PatchLint.h"

#include <algorithm>

#include "PatchDialect.h"
#include "PatchFileWarnings.h"
#include "PatchText.h"
#include "UPReader.h"
#include "UShared.h"

std::string_view LintCodeName(TLintCode Code) {
  static constexpr std::string_view Names[] = {
      "no-patch-data", "utf16-text",    "utf8-bom",       "odd-hex-digits", "address-too-long",
      "nul-byte",      "own-overlap",   "block-comment",  "slash-comment",  "pragma",
      "number-prefix", "comma",         "minus-offset",   "one-data-field", "quoted-string",
      "backslash"};
  return Names[static_cast<size_t>(Code)];
}

bool IsCheckWarning(TLintCode Code) {
  return Code <= TLintCode::NulByte;
}

namespace {

std::string Hex2(unsigned Byte) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[(Byte >> 4) & 15], Digits[Byte & 15]};
}

// A character for a message, in ASCII.
std::string Describe(char C) {
  auto Byte = static_cast<unsigned char>(C);
  if (Byte == ' ')
    return "a blank";
  if (Byte == '\t')
    return "a TAB";
  if (Byte > 0x20 && Byte < 0x7F)
    return std::string("'") + C + "'";
  return "the byte " + Hex2(Byte);
}

bool IsHex(char C) {
  return !(HexDigitValues[static_cast<unsigned char>(C)] & 0xF0);
}

// The first character of Text that is no hex digit; npos for none.
size_t FirstNonHex(std::string_view Text) {
  for (size_t I = 0; I < Text.size(); ++I)
    if (!IsHex(Text[I]))
      return I;
  return std::string_view::npos;
}

// One line that joined onto the target: its number and where its text
// begins in the target's joined text.
struct TSegment {
  uint64_t Line;
  size_t Offset;
};

}  // namespace

// The lines as the joining sees them, each target explained once every
// continuation line is joined onto it, as the parser interprets it; the
// base-offset lines between two targets after the first, in file order.
class TLintWalk {
public:
  // Without Warnings, gives the reasons alone.
  TLintWalk(const TPatchMessages& Messages, const std::function<void(const TMessageReason&)>& Reason,
            TPatchWarnings* Warnings)
      : Cursor(Messages), Reason(Reason), Warnings(Warnings) {
    Pull();
  }

  bool OnTarget(std::string_view Text, size_t Colon, uint64_t Line) {
    if (!Finish())
      return false;
    Own = Text;
    IsJoined = false;
    FirstColon = Colon;
    Segments.assign(1, {Line, 0});
    return true;
  }
  bool OnContinuation(std::string_view Text, uint64_t Line) {
    if (!IsJoined)
      Joined.assign(Own);
    IsJoined = true;
    Joined += ' ';
    Segments.push_back({Line, Joined.size()});
    Joined += Text;
    return true;
  }
  bool OnBaseOffset(std::string_view Text, uint64_t Line) {
    Bases.push_back({Text, Line});
    return true;
  }

  // Explains the target, then the base-offset lines after it; false once
  // the parse ended.
  bool Finish();
  // The messages no line took (a file that could not be held in memory).
  void Rest() {
    while (HasNext) {
      Give({}, Next.Line);
    }
  }

  std::vector<uint64_t> RecordLines;  // the line of each record, in order
  bool LintOnly = true;  // also the warnings of the lint alone (dialect features)

private:
  void Pull() { HasNext = Cursor.Next(Next.Message, Next.Line, Next.Joined); }
  // The next message when it belongs to Line.
  bool MessageAt(uint64_t Line) const { return HasNext && Line > 0 && Next.Line == Line; }
  void Give(std::string Text, uint64_t At) {
    Next.At = At;
    Next.Reason = std::move(Text);
    if (Reason)
      Reason(Next);
    Pull();
  }
  std::string_view Text() const { return IsJoined ? std::string_view(Joined) : Own; }
  uint64_t Line() const { return Segments[0].Line; }
  uint64_t LineOf(const char* Pos) const;
  std::string JoinClause(bool Record) const;
  std::string ContinuesClause(uint64_t At) const;
  void BaseOffset(std::string_view Text, uint64_t Line, bool Target);
  void DataLine();
  void BadPatch(const TDataFields& Fields);
  void DataFault(const TDataFields& Fields);
  void AddressFault(std::string_view Address);
  void SizeFault(const TDataFields& Fields);
  void HexFault(const TDataFields& Fields);
  void RecordWarnings(const TDataFields& Fields);

  TPatchMessages::TCursor Cursor;
  const std::function<void(const TMessageReason&)>& Reason;
  TPatchWarnings* Warnings;
  bool HasNext = false;
  TMessageReason Next;
  std::string_view Own;
  std::string Joined;
  bool IsJoined = false;
  size_t FirstColon = std::string_view::npos;
  std::vector<TSegment> Segments;
  std::vector<std::pair<std::string_view, uint64_t>> Bases;
  bool Ended = false;
};

uint64_t TLintWalk::LineOf(const char* Pos) const {
  size_t Offset = static_cast<size_t>(Pos - Text().data());
  uint64_t Line = Segments[0].Line;
  for (const TSegment& S : Segments)
    if (S.Offset <= Offset)
      Line = S.Line;
  return Line;
}

// "; line 14 has no ':', so it continues the record of line 13" where At,
// the line of a fault, is not the record's first; else empty.
std::string TLintWalk::ContinuesClause(uint64_t At) const {
  if (At == Line())
    return {};
  return "; line " + std::to_string(At) + " has no ':', so it continues the record of line " +
         std::to_string(Line());
}

// "line 13 has no ':', so it continues the record of line 1"; empty when
// nothing joined.
std::string TLintWalk::JoinClause(bool Record) const {
  size_t Count = Segments.size() - 1;
  if (Count == 0)
    return {};
  std::string Onto = Record ? "the record of line " + std::to_string(Line()) : "line " + std::to_string(Line());
  if (Count == 1)
    return "line " + std::to_string(Segments[1].Line) + " has no ':', so it continues " + Onto;
  return "the " + std::to_string(Count) + " lines " + std::to_string(Segments[1].Line) + " to " +
         std::to_string(Segments.back().Line) + " have no ':', so they continue " + Onto;
}

bool TLintWalk::Finish() {
  if (Ended || Segments.empty())
    return !Ended;
  std::string_view Text = this->Text();
  if (!Text.empty() && Text[0] == '+')
    BaseOffset(Text, Line(), true);
  else if (!Text.empty())
    DataLine();
  for (const auto& [Base, Line] : Bases)
    if (!Ended)
      BaseOffset(Base, Line, false);
  Bases.clear();
  Segments.clear();
  return !Ended;
}

void TLintWalk::BaseOffset(std::string_view Text, uint64_t Line, bool Target) {
  if (!MessageAt(Line))
    return;
  std::string_view Digits = Trimmed(Text.substr(1));
  std::string Why = "the base offset" + ShownText(Digits);
  if (Digits.size() > 8)
    Why += " has " + std::to_string(Digits.size()) + " characters, more than 8 hex digits";
  else if (size_t Bad = FirstNonHex(Digits); Bad != std::string_view::npos)
    Why += " holds " + Describe(Digits[Bad]) + ", which is no hex digit";
  Why += "; the lines after it are not read";
  uint64_t At = Line;
  if (Target && Segments.size() > 1) {
    Why = JoinClause(false) + "; " + Why;
    At = Segments[1].Line;
  }
  Ended = true;
  Give(std::move(Why), At);
}

void TLintWalk::DataLine() {
  std::string_view Text = this->Text();
  if (FirstColon == std::string_view::npos) {
    if (MessageAt(Line()))
      BadPatch({});
    return;
  }
  TDataFields Fields = SplitDataFields(Text, FirstColon);
  bool Made = ParseHexAddress(Fields.Address) && Fields.HasBlank &&
              EvenHexPart(Fields.Old).size() == EvenHexPart(Fields.New).size();
  if (MessageAt(Line())) {
    if (Next.Message == TPatchMessage::BadPatch)
      BadPatch(Fields);
    else
      DataFault(Fields);
  }
  if (!Warnings)
    return;
  if (Made) {
    if (LintOnly)
      RecordLines.push_back(Line());
    RecordWarnings(Fields);
  }
  if (!LintOnly)
    return;
  std::string_view Data = Fields.Data;
  if (!Fields.HasBlank && !IsJoined && !Data.empty() &&
      Data.find_first_of("\t,\"") == std::string_view::npos)
    Warnings->push_back({TLintCode::OneDataField, Line(),
                        "a data line with one data field, the old bytes left out" + std::string(DialectNote)});
}

// "Error in patch!": the first line without ":", or data without a blank.
void TLintWalk::BadPatch(const TDataFields& Fields) {
  std::string Join = JoinClause(false);
  if (FirstColon == std::string_view::npos) {
    if (Own.empty() && Segments.size() > 1)
      return Give("line " + std::to_string(Segments[1].Line) +
                      " has no ':' and comes before any data line, so it is joined onto the first "
                      "line, which then holds no ':' either",
                  Segments[1].Line);
    return Give("the first line has no ':'" + (Join.empty() ? "" : "; " + Join), Line());
  }
  const std::string_view Data = Fields.Data;
  if (Data.empty())
    return Give("nothing after ':': a data line is 'address: old new'", Line());
  uint64_t At = LineOf(Data.data());
  std::string Why;
  if (size_t Tab = Data.find('\t'); Tab != std::string_view::npos) {
    At = LineOf(Data.data() + Tab);
    Why = "no blank in the data: a TAB does not separate the old data from the new, only a blank does";
  } else {
    Why = "no blank in the data" + ShownText(Data) + ", so it has old data and no new data";
  }
  Give(Why + ContinuesClause(At), At);
}

// "Patch address is invalid!", the sizes that differ, the pair that is no hex.
void TLintWalk::DataFault(const TDataFields& Fields) {
  if (Next.Message == TPatchMessage::BadPatchAddress)
    return AddressFault(Fields.Address);
  if (Next.Message == TPatchMessage::SizeMismatch)
    return SizeFault(Fields);
  HexFault(Fields);
}

void TLintWalk::AddressFault(std::string_view Address) {
  // Shorter than 8, the address counts as prefixed with zeros, which are
  // hex digits; longer, by its first 8.
  size_t Bad = FirstNonHex(Address.substr(0, 8));
  std::string Why = "the address" + ShownText(Address);
  if (Bad != std::string_view::npos)
    Why += " holds " + Describe(Address[Bad]) + ", which is no hex digit";
  if (Bad != std::string_view::npos && IsSpacing(Address[Bad]))
    Why += ": nothing may stand between the address and ':'";
  Give(std::move(Why), Line());
}

void TLintWalk::SizeFault(const TDataFields& Fields) {
  std::string_view Old = Fields.Old, New = Fields.New;
  std::string Why = "the old data" + ShownText(Old) + " is " + ByteCount(Old.size() / 2) +
                    ", the new data" + ShownText(New) + " is " + ByteCount(New.size() / 2);
  if (New.find(' ') != std::string_view::npos)
    Why += "; the new data holds a blank: only the first blank separates old and new data";
  // The line the fault shows on: a joined line within the new data after
  // its first, else the line where the new data begins.
  const char* NewStart = New.empty() ? Fields.Data.data() + Fields.Data.size() : New.data();
  uint64_t At = LineOf(NewStart);
  for (const TSegment& S : Segments)
    if (S.Line > At && Text().data() + S.Offset < New.data() + New.size()) {
      At = S.Line;
      break;
    }
  std::string Join = JoinClause(true);
  Give(Join.empty() ? Why : Why + "; " + Join, At);
}

// "Error in patch data!": the first pair that is not two hex digits.
void TLintWalk::HexFault(const TDataFields& Fields) {
  std::string_view Field = EvenHexPart(Fields.Old);
  const char* Which = "old";
  size_t Bad = FirstNonHex(Field);
  if (Bad == std::string_view::npos) {
    Field = EvenHexPart(Fields.New);
    Which = "new";
    Bad = FirstNonHex(Field);
  }
  if (Bad == std::string_view::npos)
    return Give({}, Line());
  uint64_t At = LineOf(Field.data() + Bad);
  std::string Why = "the " + std::string(Which) + " data holds " + Describe(Field[Bad]) + ", which is no hex digit";
  if (Field[Bad] == ' ')
    Why += ": only the first blank separates old and new data";
  Give(Why + ContinuesClause(At), At);
}

// A record was made: an address cut to 8 characters, a digit dropped.
void TLintWalk::RecordWarnings(const TDataFields& Fields) {
  std::string_view Address = Fields.Address;
  if (Address.size() > 8)
    Warnings->push_back({TLintCode::AddressTooLong, Line(),
                        "the address" + ShownText(Address) + " has " + std::to_string(Address.size()) +
                            " characters: only its first 8 count" +
                            (ShownText(Address).empty() ? "" : " (" + std::string(Address.substr(0, 8)) + ")")});
  bool OldOdd = Fields.Old.size() % 2, NewOdd = Fields.New.size() % 2;
  if (!OldOdd && !NewOdd)
    return;
  std::string_view First = OldOdd ? Fields.Old : Fields.New;
  std::string What = OldOdd && NewOdd ? "the old data" + ShownText(Fields.Old) + " and the new data" +
                                            ShownText(Fields.New) + " have"
                     : OldOdd ? "the old data" + ShownText(Fields.Old) + " has"
                              : "the new data" + ShownText(Fields.New) + " has";
  Warnings->push_back({TLintCode::OddHexDigits, LineOf(First.data() + First.size() - 1),
                      What + " an odd number of hex digits: the last one is dropped, so the record is " +
                          ByteCount(EvenHexPart(Fields.Old).size() / 2)});
}


TPatchWarnings LintPatch(std::string_view Bytes, const TPatchMessages& Messages, const TDSArray* Records,
                         const std::function<void(const TMessageReason&)>& Reason,
                         std::vector<uint64_t>* RecordLines) {
  TPatchWarnings Warnings;
  bool NoData = Records && Records->Count() == 0 && Messages.empty();
  FileWarnings(Bytes, NoData, Warnings);
  TPatchLines Lines(Bytes);
  TLintWalk Walk(Messages, Reason, &Warnings);
  Lines.Walk(Walk);
  Walk.Finish();
  Walk.Rest();
  if (Records && Records->Count() == Walk.RecordLines.size())
    OwnOverlaps(*Records, Walk.RecordLines, Warnings);
  FindDialectFeatures(Lines, Warnings);
  Warnings.Sort();
  if (RecordLines)
    *RecordLines = std::move(Walk.RecordLines);
  return Warnings;
}

// Without the lint's own searches, which can give a warning for every line
// of a file of any size; the check keeps only these warnings anyway.
TPatchWarnings CheckWarnings(std::string_view Bytes, const TPatchMessages& Messages,
                             const TDSArray* Records, bool RecordQuirks) {
  TPatchWarnings Warnings(IsCheckWarning);
  bool NoData = Records && Records->Count() == 0 && Messages.empty();
  FileWarnings(Bytes, NoData, Warnings);
  // The walk gives only the warnings of records, of which the parse saw none.
  if (!RecordQuirks) {
    Warnings.Sort();
    return Warnings;
  }
  const std::function<void(const TMessageReason&)> NoReasons;  // the walk keeps a reference
  TLintWalk Walk(Messages, NoReasons, &Warnings);
  Walk.LintOnly = false;
  TPatchLines(Bytes).Walk(Walk);
  Walk.Finish();
  Walk.Rest();
  Warnings.Sort();
  return Warnings;
}

void ForEachReason(std::string_view Bytes, const TPatchMessages& Messages,
                   const std::function<void(const TMessageReason&)>& Reason) {
  TLintWalk Walk(Messages, Reason, nullptr);
  TPatchLines(Bytes).Walk(Walk);
  Walk.Finish();
  Walk.Rest();
}

std::vector<TMessageReason> MessageReasons(std::string_view Bytes, const TPatchMessages& Messages,
                                           const TDSArray* Records) {
  std::vector<TMessageReason> Reasons;
  LintPatch(Bytes, Messages, Records, [&](const TMessageReason& R) { Reasons.push_back(R); });
  return Reasons;
}
