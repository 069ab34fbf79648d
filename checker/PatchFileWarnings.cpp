// The warnings about a patch file as a whole: its encoding, a NUL in it, no
// data in it, records of its own that overlap.
#include "PatchFileWarnings.h"

#include <algorithm>

#include "PatchText.h"
#include "UPReader.h"
#include "UShared.h"

std::string ByteCount(size_t Count) {
  return std::to_string(Count) + (Count == 1 ? " byte" : " bytes");
}

namespace {

unsigned char ByteAt(std::string_view Bytes, size_t I) { return static_cast<unsigned char>(Bytes[I]); }

// The kind of UTF-16 text the bytes are ("little-endian", ...), or nullptr.
const char* Utf16Kind(std::string_view Bytes) {
  if (Bytes.size() >= 2 && ByteAt(Bytes, 0) == 0xFF && ByteAt(Bytes, 1) == 0xFE)
    return "little-endian, with a byte-order mark";
  if (Bytes.size() >= 2 && ByteAt(Bytes, 0) == 0xFE && ByteAt(Bytes, 1) == 0xFF)
    return "big-endian, with a byte-order mark";
  // Without a mark: the NUL halves of the ASCII characters of the data
  // lines, all on one side; letters beyond Latin have no NUL half, so
  // three quarters of the characters will do (a text that only begins
  // with a NUL has far fewer).
  size_t Pairs = std::min<size_t>(Bytes.size(), 4096) / 2;
  size_t Even = 0, Odd = 0;
  for (size_t I = 0; I < Pairs; ++I) {
    Even += ByteAt(Bytes, 2 * I) == 0;
    Odd += ByteAt(Bytes, 2 * I + 1) == 0;
  }
  if (Pairs > 0 && Even == 0 && 4 * Odd >= 3 * Pairs)
    return "little-endian";
  if (Pairs > 0 && Odd == 0 && 4 * Even >= 3 * Pairs)
    return "big-endian";
  return nullptr;
}

bool HasUtf8Mark(std::string_view Bytes) {
  return Bytes.size() >= 3 && ByteAt(Bytes, 0) == 0xEF && ByteAt(Bytes, 1) == 0xBB && ByteAt(Bytes, 2) == 0xBF;
}

// Why a file without a record or a message has no patch data (Nul: its
// first NUL).
const char* NoDataReason(std::string_view Bytes, size_t Nul, const TPatchLines& Lines) {
  bool OnlyComments = true;
  Lines.ForEach([&](std::string_view Text, uint64_t) { return OnlyComments = Text.empty(); });
  return Bytes.empty()  ? "it is empty"
         : Nul == 0     ? "it begins with a NUL byte"
         : OnlyComments ? "only comments and blank lines"
                        : "no data line";
}

// The line that the NUL at Nul stands on: after the last line of the text
// before it, or on the next one where a line end comes just before it.
uint64_t LineOfNul(std::string_view Bytes, size_t Nul, const TPatchLines& Lines) {
  uint64_t Line = 1;
  Lines.ForEachRaw([&](std::string_view, uint64_t Number) { return (Line = Number), true; });
  if (Nul > 0 && (Bytes[Nul - 1] == '\r' || Bytes[Nul - 1] == '\n'))
    ++Line;
  return Line;
}

}  // namespace

void FileWarnings(std::string_view Bytes, bool NoData, TPatchWarnings& Out) {
  if (const char* Utf16 = Utf16Kind(Bytes)) {
    Out.push_back({TLintCode::Utf16Text, 0,
                   "the file is UTF-16 text (" + std::string(Utf16) +
                       "), which this tool cannot read: save it as ANSI or UTF-8"});
    return;
  }
  if (HasUtf8Mark(Bytes))
    Out.push_back({TLintCode::Utf8Bom, 1,
                   "the file was saved with a UTF-8 byte-order mark, which is read as text of "
                   "line 1: save it without the mark (UTF-8 without BOM, or ANSI)"});
  size_t Nul = Bytes.find('\0');
  TPatchLines Lines(Bytes);
  if (NoData)
    Out.push_back({TLintCode::NoPatchData, 0,
                   std::string("no patch data in the file (") + NoDataReason(Bytes, Nul, Lines) + ")"});
  if (Nul == std::string_view::npos)
    return;
  std::string_view After = Bytes.substr(Nul + 1);
  if (std::all_of(After.begin(), After.end(), [](char C) { return IsSpacing(C); }))
    return;
  Out.push_back({TLintCode::NulByte, LineOfNul(Bytes, Nul, Lines),
                 "a NUL byte ends the text here: the " + ByteCount(After.size() + 1) +
                     " from it to the end of the file are not read"});
}

namespace {

// A record of at least one byte: the addresses [Start, End) it writes.
struct TSpan {
  uint64_t Start, End;
  size_t Index;  // in the patch's records
};

// The records of at least one byte, by start and then in file order.
std::vector<TSpan> SpansByStart(const TDSArray& Records) {
  std::vector<TSpan> Spans;
  for (size_t I = 0; I < Records.Count(); ++I) {
    std::string_view R = Records[I];
    uint64_t Size = (R.size() - 4) / 2;
    if (Size > 0) {
      uint64_t Start = LoadLE32(reinterpret_cast<const uint8_t*>(R.data()));
      Spans.push_back({Start, Start + Size, I});
    }
  }
  std::sort(Spans.begin(), Spans.end(),
            [](const TSpan& A, const TSpan& B) { return A.Start != B.Start ? A.Start < B.Start : A.Index < B.Index; });
  return Spans;
}

// Finds, for each record, an earlier record that writes other new data to
// one of its bytes: a sweep by start over the spans that still reach it.
class TOwnOverlapSweep {
public:
  TOwnOverlapSweep(const TDSArray& Records, const std::vector<uint64_t>& Lines, TPatchWarnings& Out)
      : Records(Records), Lines(Lines), Out(Out), Warned(Records.Count(), false) {}

  void Run() {
    constexpr size_t Cap = 64;
    for (const TSpan& S : SpansByStart(Records)) {
      while (!Active.empty() && Active.front().End <= S.Start) {
        std::pop_heap(Active.begin(), Active.end(), EndsFirst);
        Active.pop_back();
      }
      for (size_t K = 0; K < Active.size() && K < Cap; ++K)
        if (WarnOfPair(Active[K], S))
          break;
      Active.push_back(S);
      std::push_heap(Active.begin(), Active.end(), EndsFirst);
    }
  }

private:
  static bool EndsFirst(const TSpan& A, const TSpan& B) { return A.End > B.End; }

  char NewByte(const TSpan& S, uint64_t Address) const {
    std::string_view R = Records[S.Index];
    size_t Size = (R.size() - 4) / 2;
    return R[4 + Size + static_cast<size_t>(Address - S.Start)];
  }

  // The first address from S's start where A (starting no later) and S
  // write different bytes, or the end of their overlap where none does.
  uint64_t FirstDifference(const TSpan& A, const TSpan& S) const {
    uint64_t End = std::min(A.End, S.End);
    for (uint64_t Address = S.Start; Address < End; ++Address)
      if (NewByte(A, Address) != NewByte(S, Address))
        return Address;
    return End;
  }

  // Warns at the later of A and S where they write different bytes and it
  // has no warning yet; true where it warned.
  bool WarnOfPair(const TSpan& A, const TSpan& S) {
    uint64_t Differs = FirstDifference(A, S);
    if (Differs == std::min(A.End, S.End))
      return false;
    const TSpan& Later = A.Index > S.Index ? A : S;
    const TSpan& Earlier = A.Index > S.Index ? S : A;
    if (Warned[Later.Index])
      return false;
    Warned[Later.Index] = true;
    Out.push_back({TLintCode::OwnOverlap, Lines[Later.Index],
                   "the record changes the byte at " + HexDWord(static_cast<uint32_t>(Differs)) +
                       ", which the record of line " + std::to_string(Lines[Earlier.Index]) +
                       " changes to other data: which one wins depends on the order they are written"});
    return true;
  }

  const TDSArray& Records;
  const std::vector<uint64_t>& Lines;
  TPatchWarnings& Out;
  std::vector<bool> Warned;
  std::vector<TSpan> Active;  // a heap of the spans that reach the current one, soonest end on top
};

}  // namespace

void OwnOverlaps(const TDSArray& Records, const std::vector<uint64_t>& Lines,
                 TPatchWarnings& Out) {
  TOwnOverlapSweep(Records, Lines, Out).Run();
}
