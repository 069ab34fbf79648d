// The text of a made patch.
#include "MakePatchText.h"

#include <algorithm>

#include "MakePatchCompare.h"
#include "UShared.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

// One comment line per line of Line: the parser ends a line at CR, LF or
// CR LF, so each of them starts a new comment line here (a CR alone left in
// would end the comment and read what follows it as a record).
void AddComment(std::string& Text, std::string_view Line) {
  while (true) {
    const size_t End = Line.find_first_of("\r\n");
    const std::string_view Part = Line.substr(0, End);
    Text += Part.empty() ? ";" : "; ";
    Text += Part;
    Text += LineEnd;
    if (End == std::string_view::npos)
      return;
    Line.remove_prefix(End + (Line.substr(End, 2) == "\r\n" ? 2 : 1));
  }
}

std::string InputLine(std::string_view Label, const std::string& Name, bool Raw, uint32_t Base) {
  std::string Line = std::string(Label) + Name;
  if (Raw)
    Line += " (RAW, base address " + HexDWord(Base) + ")";
  return Line;
}

}  // namespace

std::string HeaderText(const TPatchHeader& Header, uint64_t ChangedBytes, uint64_t Records) {
  std::string Text;
  AddComment(Text, Header.Description);
  AddComment(Text, InputLine("Original: ", Header.Original, Header.OriginalRaw, Header.OriginalBase));
  AddComment(Text, InputLine("Modified: ", Header.Modified, Header.ModifiedRaw, Header.ModifiedBase));
  AddComment(Text, std::to_string(ChangedBytes) + (ChangedBytes == 1 ? " byte" : " bytes") + " changed in " + std::to_string(Records) +
                       (Records == 1 ? " record" : " records"));
  return Text;
}

std::string RecordLine(const TMadeRecord& Record) {
  std::string Line = HexDWord(Record.Address) + ": ";
  AppendHexBytes(Line, Record.Old, Record.Size);
  Line += ' ';
  AppendHexBytes(Line, Record.New, Record.Size);
  Line += LineEnd;
  return Line;
}

void TRecordWriter::Add(std::string_view Text) {
  Buffer += Text;
  if (Buffer.size() >= PieceSize)
    Flush();
}

void TRecordWriter::AddRun(const TSpan& Run) {
  uint8_t Old[MaxRecordBytes], New[MaxRecordBytes];
  char Mark;
  for (uint64_t A = Run.Start; A < Run.End; A += MaxRecordBytes) {
    const uint32_t Size = uint32_t(std::min<uint64_t>(MaxRecordBytes, Run.End - A));
    Original.ReadRange(uint32_t(A), Size, Old, Mark);
    Modified.ReadRange(uint32_t(A), Size, New, Mark);
    Add(RecordLine({uint32_t(A), Size, Old, New}));
    ++Count;
  }
}

void TRecordWriter::AddRun(const TSpan& Run, const uint8_t* Old, const uint8_t* New) {
  for (uint64_t A = Run.Start; A < Run.End; A += MaxRecordBytes) {
    const uint32_t Size = uint32_t(std::min<uint64_t>(MaxRecordBytes, Run.End - A));
    const size_t At = size_t(A - Run.Start);
    Add(RecordLine({uint32_t(A), Size, Old + At, New + At}));
    ++Count;
  }
}

void TRecordWriter::Flush() {
  if (!Buffer.empty())
    Output(Buffer);
  Buffer.clear();
}
