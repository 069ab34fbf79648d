// Fuzz target: any bytes as a text of the JSON report (a patch's line, a
// file name). The string written is valid UTF-8 with every control byte
// escaped, it is said to be clean exactly when the bytes were valid UTF-8,
// and a member of such a text carries the exact bytes beside it when not.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "JsonWriter.h"
#include "UShared.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  std::string Out;
  bool Clean = AppendJsonString(Out, Text);
  Check(Clean == (ValidUtf8Prefix(Text) == Text.size()));
  Check(ValidUtf8Prefix(Out) == Out.size());
  for (size_t I = 0; I < Out.size(); ++I) {
    auto C = static_cast<unsigned char>(Out[I]);
    Check(C >= 0x20 && C != 0x7F);
    // A quote stands only after a backslash of an escape.
    if (C == '"')
      Check(I > 0 && Out[I - 1] == '\\');
  }
  std::string Line;
  TJsonWriter Writer([&](std::string_view Piece) { Line.append(Piece); });
  Writer.BeginLine("t");
  Writer.Text("text", Text);
  Writer.EndLine();
  Writer.Flush();
  Check(Line.back() == '\n' && Line.find('\n') == Line.size() - 1);
  std::string Hex = "\"text_hex\":\"" + HexBytes(Data, Size) + "\"";
  Check((Line.find(Hex) != std::string::npos) == !Clean);
  return 0;
}
