// Fuzz target: any bytes as the text of a VKP patch file, parsed into a
// fresh store, and every record read back through the accessors into buffers of exactly the
// record's data size, so that a wrong record layout overruns a buffer; then
// the parse explained by the patch lint, one reason a message in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "PatchLint.h"
#include "PatchText.h"
#include "UPReader.h"

namespace {

using fuzzsupport::Check;

const std::string PatchName = "p.vkp";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPReader Store;
  Store.ParsePatch(PatchName, std::string_view(reinterpret_cast<const char*>(Data), Size));
  Check(Store.Records.size() == Store.Names.size());
  Check(Store.PatchCount() == 1);
  Check(Store.PatchName(0) == PatchName);
  // Messages are joined by CR LF, with none before the first or after the last.
  const std::string Errors = Store.ErrorText.Text();
  Check(Errors.empty() == Store.ErrorText.empty());
  Check(Errors.rfind("\r\n", 0) != 0);
  Check(Errors.size() < 2 || Errors.compare(Errors.size() - 2, 2, "\r\n") != 0);
  // Each message belongs to a line of the text, after the line of the one
  // before it, and no more lines are joined onto it than follow it.
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  uint64_t LineCount = 0;
  std::string_view Text;
  for (TPatchLineCursor All(Bytes); All.Line(LineCount + 1, Text);)
    ++LineCount;
  TPatchLineCursor Lines(Bytes);
  uint64_t Last = 0;
  Store.ErrorText.ForEachAt([&](TPatchMessage, uint64_t Line, uint64_t Joined) {
    Check(Line > Last && Lines.Line(Line, Text));
    Check(Line + Joined <= LineCount);
    Last = Line;
  });

  // The lint gives each message its reason, in order, at a line of the
  // text; its warnings stand at lines of the text (or the one a NUL opens),
  // all in ASCII.
  auto Ascii = [](std::string_view T) {
    for (char C : T)
      if (C < 0x20 || C > 0x7E)
        return false;
    return true;
  };
  TPatchMessages::TCursor Cursor(Store.ErrorText);
  TPatchWarnings Warnings =
      LintPatch(Bytes, Store.ErrorText, &Store.Records[0], [&](const TMessageReason& R) {
        TPatchMessage Message;
        uint64_t Line, Joined;
        Check(Cursor.Next(Message, Line, Joined));
        Check(R.Message == Message && R.Line == Line && R.Joined == Joined);
        Check(R.At >= R.Line && R.At <= LineCount && Ascii(R.Reason));
      });
  TPatchMessage Message;
  uint64_t Line, Joined;
  Check(!Cursor.Next(Message, Line, Joined));
  for (const TPatchWarning& W : Warnings)
    Check(W.Line <= LineCount + 1 && Ascii(W.Message));
  Check(Warnings.Shown().size() <= TPatchWarnings::Kept &&
        Warnings.Left() + Warnings.Shown().size() == Warnings.Count());

  for (int I = 0; I < Store.PatchCount(); ++I) {
    for (int J = 0; J < Store.RecordCount(I); ++J) {
      std::string_view Record = Store.Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
      int N = Store.DataSize(I, J);
      Check(N >= 0 && Record.size() == 4 + 2 * static_cast<size_t>(N));
      volatile uint32_t Address = Store.RecordAddress(I, J);
      (void)Address;
      auto Old = std::make_unique<uint8_t[]>(static_cast<size_t>(N));
      auto New = std::make_unique<uint8_t[]>(static_cast<size_t>(N));
      Store.OldData(I, J, Old.get());
      Store.NewData(I, J, New.get());
      for (int K = 0; K < N; ++K) {
        Check(Old[static_cast<size_t>(K)] == static_cast<uint8_t>(Record[4 + static_cast<size_t>(K)]));
        Check(New[static_cast<size_t>(K)] == static_cast<uint8_t>(Record[4 + static_cast<size_t>(N + K)]));
      }
    }
  }
  return 0;
}
