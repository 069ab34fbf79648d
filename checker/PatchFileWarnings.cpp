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

void FileWarnings(std::string_view Bytes, bool NoData, std::vector<TPatchWarning>& Out) {
  auto Byte = [&](size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  const char* Utf16 = nullptr;
  if (Bytes.size() >= 2 && Byte(0) == 0xFF && Byte(1) == 0xFE)
    Utf16 = "little-endian, with a byte-order mark";
  else if (Bytes.size() >= 2 && Byte(0) == 0xFE && Byte(1) == 0xFF)
    Utf16 = "big-endian, with a byte-order mark";
  else {
    // Without a mark: the NUL halves of the ASCII characters of the data
    // lines, all on one side; letters beyond Latin have no NUL half, so
    // three quarters of the characters will do (a text that only begins
    // with a NUL has far fewer).
    size_t Pairs = std::min<size_t>(Bytes.size(), 4096) / 2;
    size_t Even = 0, Odd = 0;
    for (size_t I = 0; I < Pairs; ++I) {
      Even += Byte(2 * I) == 0;
      Odd += Byte(2 * I + 1) == 0;
    }
    if (Pairs > 0 && Even == 0 && 4 * Odd >= 3 * Pairs)
      Utf16 = "little-endian";
    else if (Pairs > 0 && Odd == 0 && 4 * Even >= 3 * Pairs)
      Utf16 = "big-endian";
  }
  if (Utf16) {
    Out.push_back({TLintCode::Utf16Text, 0,
                   "the file is UTF-16 text (" + std::string(Utf16) +
                       "), which this tool cannot read: save it as ANSI or UTF-8"});
    return;
  }
  if (Bytes.size() >= 3 && Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF)
    Out.push_back({TLintCode::Utf8Bom, 1,
                   "the file was saved with a UTF-8 byte-order mark, which is read as text of "
                   "line 1: save it without the mark (UTF-8 without BOM, or ANSI)"});
  size_t Nul = Bytes.find('\0');
  TPatchLines Lines(Bytes);
  if (NoData) {
    bool OnlyComments = true;
    Lines.ForEach([&](std::string_view Text, uint64_t) { return OnlyComments = Text.empty(); });
    Out.push_back({TLintCode::NoPatchData, 0,
                   std::string("no patch data in the file (") +
                       (Bytes.empty()    ? "it is empty"
                        : Nul == 0       ? "it begins with a NUL byte"
                        : OnlyComments   ? "only comments and blank lines"
                                         : "no data line") +
                       ")"});
  }
  if (Nul == std::string_view::npos)
    return;
  std::string_view After = Bytes.substr(Nul + 1);
  if (std::all_of(After.begin(), After.end(), [](char C) { return IsSpacing(C); }))
    return;
  uint64_t Line = 1;
  Lines.ForEachRaw([&](std::string_view, uint64_t Number) { return (Line = Number), true; });
  if (Nul > 0 && (Bytes[Nul - 1] == '\r' || Bytes[Nul - 1] == '\n'))
    ++Line;
  Out.push_back({TLintCode::NulByte, Line,
                 "a NUL byte ends the text here: the " + ByteCount(After.size() + 1) +
                     " from it to the end of the file are not read"});
}


void OwnOverlaps(const TDSArray& Records, const std::vector<uint64_t>& Lines,
                 std::vector<TPatchWarning>& Out) {
  constexpr size_t Cap = 64;
  struct TSpan {
    uint64_t Start, End;
    size_t Index;
  };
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
  std::vector<bool> Warned(Records.Count(), false);
  auto NewByte = [&](const TSpan& S, uint64_t Address) {
    std::string_view R = Records[S.Index];
    size_t Size = (R.size() - 4) / 2;
    return R[4 + Size + static_cast<size_t>(Address - S.Start)];
  };
  auto EndsFirst = [](const TSpan& A, const TSpan& B) { return A.End > B.End; };
  std::vector<TSpan> Active;  // a heap of the spans that reach the current one, soonest end on top
  for (const TSpan& S : Spans) {
    while (!Active.empty() && Active.front().End <= S.Start) {
      std::pop_heap(Active.begin(), Active.end(), EndsFirst);
      Active.pop_back();
    }
    for (size_t K = 0; K < Active.size() && K < Cap; ++K) {
      const TSpan& A = Active[K];
      uint64_t End = std::min(A.End, S.End), Differs = End;
      for (uint64_t Address = S.Start; Address < End && Differs == End; ++Address)
        if (NewByte(A, Address) != NewByte(S, Address))
          Differs = Address;
      if (Differs == End)
        continue;
      const TSpan& Later = A.Index > S.Index ? A : S;
      const TSpan& Earlier = A.Index > S.Index ? S : A;
      if (Warned[Later.Index])
        continue;
      Warned[Later.Index] = true;
      Out.push_back({TLintCode::OwnOverlap, Lines[Later.Index],
                     "the record changes the byte at " + HexDWord(static_cast<uint32_t>(Differs)) +
                         ", which the record of line " + std::to_string(Lines[Earlier.Index]) +
                         " changes to other data: which one wins depends on the order they are written"});
      break;
    }
    Active.push_back(S);
    std::push_heap(Active.begin(), Active.end(), EndsFirst);
  }
}

