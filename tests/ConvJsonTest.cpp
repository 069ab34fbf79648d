// durnel's JSON objects: texts (valid and invalid UTF-8), numbers, lists.
#include "ConvJson.h"

#include <gtest/gtest.h>

namespace {

TEST(ConvJson, TextTable) {
  struct Case {
    std::string In, Out;
  };
  // Valid UTF-8 passes through with only JSON escapes. A byte that fits no valid sequence becomes
  // U+FFFD, and path_hex then keeps the original bytes: E0 80 80 is overlong, so it gives three
  // replacements, not one.
  const Case Cases[] = {
      {"fw.ssw", R"({"type":"raw","path":"fw.ssw"})"},
      {"a\"b\\c\t", R"({"type":"raw","path":"a\"b\\c\u0009"})"},
      {"\xC3\xA9", "{\"type\":\"raw\",\"path\":\"\xC3\xA9\"}"},
      {"f\xFF.ssw", "{\"type\":\"raw\",\"path\":\"f\xEF\xBF\xBD.ssw\",\"path_hex\":\"66FF2E737377\"}"},
      {"\xE0\x80\x80", "{\"type\":\"raw\",\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
                       "\"path_hex\":\"E08080\"}"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(conv::TJsonObject("raw").Text("path", C.In).Line(), C.Out + "\n");
  }
}

TEST(ConvJson, NumbersAndLists) {
  // Hex32 writes two members from one value: 0x44140000 appears as decimal 1142161408 and again as
  // eight hex digits under the _hex name.
  EXPECT_EQ(conv::TJsonObject("firmware")
                .Number("blocks_placed", 3)
                .Hex32("base_address", 0x44140000)
                .Bool("b", false)
                .Null("cause")
                .Texts("arguments", {"fw.ssw", "512"})
                .Line(),
            R"({"type":"firmware","blocks_placed":3,"base_address":1142161408,)"
            R"("base_address_hex":"44140000","b":false,"cause":null,"arguments":["fw.ssw","512"]})"
            "\n");
  // One invalid element brings in the hex list for all of them, so valid "a" is there as 61 and
  // positions still match.
  EXPECT_EQ(conv::TJsonObject("run").Texts("arguments", {"a", "\xFE"}).Line(),
            "{\"type\":\"run\",\"arguments\":[\"a\",\"\xEF\xBF\xBD\"],\"arguments_hex\":[\"61\",\"FE\"]}\n");
}

}  // namespace
