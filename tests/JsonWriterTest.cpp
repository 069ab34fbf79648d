// The checker's JSON Lines writer: text, numbers, addresses, bytes, nesting;
// and the report's count of a patch read in part.
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchSet.h"
#include "JsonReport.h"
#include "TestSupport.h"
#include "UPReader.h"

namespace {

std::string Written(const std::function<void(TJsonWriter&)>& Make) {
  std::string Out;
  TJsonWriter Writer([&](std::string_view Piece) { Out.append(Piece); });
  Make(Writer);
  Writer.Flush();
  return Out;
}

TEST(JsonWriter, TextTable) {
  struct Case {
    std::string In;
    std::string Out;  // the whole line
  };
  const Case Cases[] = {
      {"plain.vkp", R"({"type":"t","name":"plain.vkp"})"},
      {"", R"({"type":"t","name":""})"},
      {"a\"b\\c", R"({"type":"t","name":"a\"b\\c"})"},
      {"tab\there\r\n\x01\x7F", R"({"type":"t","name":"tab\u0009here\u000D\u000A\u0001\u007F"})"},
      {"\xC3\xA9t\xC3\xA9", "{\"type\":\"t\",\"name\":\"\xC3\xA9t\xC3\xA9\"}"},
      {"\xF0\x9F\x98\x80", "{\"type\":\"t\",\"name\":\"\xF0\x9F\x98\x80\"}"},
      // A Latin-1 name: the byte becomes U+FFFD and the bytes stand beside it.
      {"\xE9t\xE9.vkp",
       "{\"type\":\"t\",\"name\":\"\xEF\xBF\xBDt\xEF\xBF\xBD.vkp\",\"name_hex\":\"E974E92E766B70\"}"},
      // Overlong, surrogate, above U+10FFFF, cut short: each byte replaced.
      {"\xC0\xAF", "{\"type\":\"t\",\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"name_hex\":\"C0AF\"}"},
      {"\xED\xA0\x80",
       "{\"type\":\"t\",\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"name_hex\":\"EDA080\"}"},
      {"\xF4\x90\x80\x80", "{\"type\":\"t\",\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
                           "\"name_hex\":\"F4908080\"}"},
      {"x\xE2\x82", "{\"type\":\"t\",\"name\":\"x\xEF\xBF\xBD\xEF\xBF\xBD\",\"name_hex\":\"78E282\"}"},
      {std::string("nul\0byte", 8), R"({"type":"t","name":"nul\u0000byte"})"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(Written([&](TJsonWriter& W) {
                W.BeginLine("t");
                W.Text("name", C.In);
                W.EndLine();
              }),
              C.Out + "\n");
  }
}

TEST(JsonWriter, Utf8Prefix) {
  EXPECT_EQ(ValidUtf8Prefix("abc"), 3u);
  EXPECT_EQ(ValidUtf8Prefix("a\xC3\xA9z"), 4u);
  EXPECT_EQ(ValidUtf8Prefix("a\xC3"), 1u);
  EXPECT_EQ(ValidUtf8Prefix("\xE0\x9F\x80"), 0u);  // overlong three-byte form
  EXPECT_EQ(ValidUtf8Prefix("\xE0\xA0\x80"), 3u);
}

TEST(JsonWriter, NumbersAddressesBytesAndNesting) {
  const uint8_t Data[] = {0x00, 0xAB, 0xFF};
  std::string Out = Written([&](TJsonWriter& W) {
    W.BeginLine("patch");
    W.Number("index", 0);
    W.Number("big", 4294967296u);
    W.Address("address", 0xFFFFFFF0);
    W.Bool("outside", true);
    W.Null("line");
    W.Bytes("old", Data, 3);
    W.Bytes("none", Data, 0);
    W.BeginArray("errors");
    W.BeginElement();
    W.Number("line", 3);
    W.Close();
    W.BeginElement();
    W.BeginObject("first");
    W.Bool("x", false);
    W.Close();
    W.Close();
    W.Close();
    W.BeginArray("empty");
    W.Close();
    W.BeginArray("names");
    W.TextElement("a");
    W.TextElement("b");
    W.EndLine();  // closes the open array and the object
    W.BeginLine("summary");
    W.EndLine();
  });
  EXPECT_EQ(Out,
            R"({"type":"patch","index":0,"big":4294967296,"address":4294967280,)"
            R"("address_hex":"FFFFFFF0","outside":true,"line":null,"old":"00ABFF","none":"",)"
            R"("errors":[{"line":3},{"first":{"x":false}}],"empty":[],"names":["a","b"]})"
            "\n"
            R"({"type":"summary"})"
            "\n");
}

// A line longer than a piece goes out in pieces as it grows, and the pieces
// together are the line.
TEST(JsonWriter, LongLineInPieces) {
  std::vector<uint8_t> Data(3 * TJsonWriter::PieceSize, 0x5A);
  std::vector<size_t> Pieces;
  std::string Out;
  TJsonWriter W([&](std::string_view Piece) {
    Pieces.push_back(Piece.size());
    Out.append(Piece);
  });
  W.BeginLine("t");
  W.Bytes("b", Data.data(), Data.size());
  W.EndLine();
  W.Flush();
  EXPECT_GE(Pieces.size(), 6u);
  for (size_t Size : Pieces)
    EXPECT_LE(Size, 2 * TJsonWriter::PieceSize);
  std::string Hex;
  for (size_t I = 0; I < Data.size(); ++I)
    Hex += "5A";
  EXPECT_EQ(Out, R"({"type":"t","b":")" + Hex + "\"}\n");
}


// A patch whose load left an entry (memory ran out in the middle of its
// text) is faulty and counted, as the console counts it; only a file that
// left nothing is unreadable.
TEST(JsonReport, APatchReadInPartIsFaulty) {
  testsupport::TempDir Dir;
  testsupport::WriteFile(Dir / "p.vkp", "1000: 10 AA\r\n");
  TPReader Store;
  Store.LoadPatch(Dir / "p.vkp", nullptr);
  ASSERT_EQ(1, Store.PatchCount());
  TPatchFile Part, None;
  Part.Name = Part.Path = "p.vkp";
  Part.Entry = 0;
  Part.Messages.Add(TPatchMessage::CannotReadPatch, 0, 0);
  None.Name = None.Path = "q.vkp";
  None.Messages.Add(TPatchMessage::CannotReadPatch, 0, 0);
  EXPECT_FALSE(Part.Unreadable());
  EXPECT_TRUE(None.Unreadable());
  std::string Out;
  TJsonReport Json([&](std::string_view Piece) { Out.append(Piece); }, false);
  TCheckSummary Summary;
  for (const TPatchFile* File : {&Part, &None}) {
    TPatchEvent Event;
    Event.Index = Summary.Reported;
    Event.Name = File->Name;
    Event.Path = File->Path;
    Event.Status = File->Unreadable() ? TPatchStatus::Unreadable : TPatchStatus::Faulty;
    Event.Messages = &File->Messages;
    Summary.Count(Event);
    Json.Patch(Event);
  }
  Summary.Patches = uint64_t(Store.PatchCount());
  Json.CheckDone(Summary);
  Json.Flush();
  EXPECT_NE(std::string::npos, Out.find("\"name\":\"p.vkp\",\"path\":\"p.vkp\",\"status\":\"faulty\""));
  EXPECT_NE(std::string::npos, Out.find("\"name\":\"q.vkp\",\"path\":\"q.vkp\",\"status\":\"unreadable\""));
  EXPECT_NE(std::string::npos, Out.find("\"patches\":1,")) << Out;
  EXPECT_NE(std::string::npos, Out.find("\"faulty\":1,")) << Out;
}

}  // namespace
