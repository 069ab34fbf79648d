// durnel's JSON Lines report.
#include "ConvReport.h"

namespace conv {

TConvReport::TConvReport(const std::optional<std::string>& File)
    : On(true), FilePath(File.value_or("")) {}

void TConvReport::Add(const TJsonObject& Object, bool Ends, bool IsFailure) {
  if (!On)
    return;
  Ended = Ends;
  Failed = Failed || IsFailure;
  if (FilePath.empty())
    convos::WriteFragment(Object.Line());
  else
    Gathered += Object.Line();
}

void TConvReport::Error(std::string_view Message) {
  Add(TJsonObject("error").Text("message", Message).Null("cause"), true, true);
}

bool TConvReport::Finish() {
  if (!On || FilePath.empty())
    return true;
  const convos::TSlice Slice{reinterpret_cast<const uint8_t*>(Gathered.data()), Gathered.size()};
  return convos::WriteNewFile(FilePath, KeepId, &Slice, 1);
}

}  // namespace conv
