// Test support itself: what a failed image comparison prints, and how a run
// that wine could not start is told.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ReportAgreement.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string Changed(std::string Image, size_t At, char Byte) {
  Image[At] = Byte;
  return Image;
}

// The message names both sizes and the first differing offset, and shows
// the row before the difference's and its own from each image, the byte in
// brackets; an image that ends there says so. Megabytes give no more.
TEST(ImagesEqual, FailureShowsSizesOffsetAndTheBytesAround) {
  struct TCase {
    const char* Name;
    std::string Expected, Actual;
    std::string Message;
  };
  const std::string Ramp0 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
  const TCase Cases[] = {
      {"one byte differs", "abc", "abd",
       "images differ: expected size 3, actual size 3, first difference at offset 2 (0x2)\n"
       "expected:\n  00000000  61 62[63] (end)\n"
       "actual:\n  00000000  61 62[64] (end)\n"},
      {"the actual image is a prefix", Ramp(40), Ramp(20),
       "images differ: expected size 40, actual size 20, first difference at offset 20 (0x14)\n"
       "expected:\n  00000000  " + Ramp0 + "\n"
       "  00000010  10 11 12 13[14]15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
       "actual:\n  00000000  " + Ramp0 + "\n"
       "  00000010  10 11 12 13 (end)\n"},
      {"nothing expected", "", "x",
       "images differ: expected size 0, actual size 1, first difference at offset 0 (0x0)\n"
       "expected:\n  00000000  (end)\n"
       "actual:\n  00000000 [78] (end)\n"},
      {"the last byte of a row", Ramp(32), Changed(Ramp(32), 15, 'A'),
       "images differ: expected size 32, actual size 32, first difference at offset 15 (0xF)\n"
       "expected:\n  00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E[0F]\n"
       "  00000010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
       "actual:\n  00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E[41]\n"
       "  00000010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"},
      {"four mebibytes", Ramp(4 << 20), Changed(Ramp(4 << 20), 0x300005, '\xEE'),
       "images differ: expected size 4194304, actual size 4194304, first difference at offset "
       "3145733 (0x300005)\n"
       "expected:\n  002FFFF0  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
       "  00300000  00 01 02 03 04[05]06 07 08 09 0A 0B 0C 0D 0E 0F\n"
       "actual:\n  002FFFF0  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
       "  00300000  00 01 02 03 04[EE]06 07 08 09 0A 0B 0C 0D 0E 0F\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ::testing::AssertionResult Result = ImagesEqual("E", "A", C.Expected, C.Actual);
    EXPECT_FALSE(Result);
    EXPECT_EQ(C.Message, Result.message());
    EXPECT_TRUE(ImagesEqual("E", "A", C.Expected, C.Expected));
  }
}

TEST(ImagesEqual, TheMacrosReportThroughIt) {
  EXPECT_IMAGE(std::string("abc"), "abc");
  EXPECT_NONFATAL_FAILURE(EXPECT_IMAGE(std::string("abc"), "abd"),
                          "first difference at offset 2 (0x2)");
  EXPECT_FATAL_FAILURE(ASSERT_IMAGE(std::string("abc"), "ab"), "actual size 2,");
}

// The agreement of a console report and its objects finds each kind of
// difference it is there for.
TEST(ReportDisagreement, FindsWhatDiffers) {
  const std::string Console = Lines({"TASK: checking patch(es)...", "", "[ -] a.vkp", "[ X] b.vkp",
                                     "     - Error in patch!", "", "Patch conflicts:", "-----",
                                     "a.vkp", "b.vkp", "", "Patches: 2", "", "TASK DONE."}) +
                              "Press ENTER to exit...\r\n";
  const std::string Run = "{\"type\":\"run\"}\n";
  const std::string A = "{\"type\":\"patch\",\"name\":\"a.vkp\",\"status\":\"not-set\",\"outside\":false,\"errors\":[]}\n";
  const std::string B = "{\"type\":\"patch\",\"name\":\"b.vkp\",\"status\":\"faulty\",\"outside\":false,"
                        "\"errors\":[{\"line\":1,\"message\":\"Error in patch!\"}]}\n";
  const std::string Pair = "{\"type\":\"conflict\",\"first\":{\"index\":0,\"name\":\"a.vkp\"},"
                           "\"second\":{\"index\":1,\"name\":\"b.vkp\"}}\n";
  const std::string Sum = "{\"type\":\"summary\",\"patches\":2,\"set\":0,\"not_set\":1,\"not_found\":0,"
                          "\"faulty\":1,\"unreadable\":0,\"outside\":0,\"conflicts\":1}";
  EXPECT_EQ("", ReportDisagreement(Console, Run + A + B + Pair + Sum));
  EXPECT_EQ(1, JsonExitStatus(Console));
  struct {
    const char* Name;
    std::string Json;
  } Wrong[] = {
      {"no run", A + B + Pair + Sum},
      {"order", Run + B + A + Pair + Sum},
      {"status", Run + std::string(A).replace(A.find("not-set"), 7, "set") + B + Pair + Sum},
      {"outside", Run + std::string(A).replace(A.find("false"), 5, "true") + B + Pair + Sum},
      {"a patch missing", Run + A + Pair + Sum},
      {"no conflict", Run + A + B + Sum},
      {"another pair", Run + A + B + std::string(Pair).replace(Pair.find("b.vkp"), 5, "c.vkp") + Sum},
      {"count", Run + A + B + Pair + std::string(Sum).replace(Sum.find(":2"), 2, ":3")},
      {"outside added on top", Run + A + B + Pair + std::string(Sum).replace(Sum.find("\"outside\":0"), 11, "\"outside\":1")},
      {"no summary", Run + A + B + Pair},
  };
  for (const auto& W : Wrong) {
    SCOPED_TRACE(W.Name);
    EXPECT_NE("", ReportDisagreement(Console, W.Json));
  }
  const std::string Failed = Lines({"TASK: checking patch(es)...", "", "Cannot open firmware file!"}) +
                             "Press ENTER to exit...\r\n";
  EXPECT_EQ("", ReportDisagreement(Failed, Run + "{\"type\":\"error\",\"message\":\"Cannot open firmware file!\",\"cause\":null}"));
  EXPECT_NE("", ReportDisagreement(Failed, Run + Sum));
  EXPECT_EQ(2, JsonExitStatus(Failed));
}

// A run is taken for one wine could not start only when nothing of the
// program's is there: no output, and only wine's own lines on stderr, none
// of them the report of a crash of the program.
TEST(WineDidNotStart, OnlyWinesOwnLinesAndNoOutput) {
  struct TCase {
    const char* Name;
    std::string Out, Err;
    bool NotStarted;
  };
  const TCase Cases[] = {
      {"the loader failed", "", "wine: could not load kernel32.dll, status c0000135\n", true},
      {"the server went away", "", "wine client error:2c: read: Connection reset by peer\n", true},
      {"two lines of wine's", "", "wine: created the configuration directory '/tmp/p'\nwine: failed to initialize\n", true},
      {"a crash of the program", "", "wine: Unhandled page fault on read access to 0000000000000000\n", false},
      {"an unimplemented call", "", "wine: Call from 00006FFFFF to unimplemented function x.dll.y, aborting\n", false},
      {"the program's own message", "", "durnel: cannot write to standard output: Broken pipe\n", false},
      {"wine's line among the program's", "", "wine: x\ndurnel: cannot write fw.raw\n", false},
      {"output was written", "TERVIK 2.0\r\n", "wine: failed to initialize\n", false},
      {"nothing at all", "", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RunResult R;
    R.Out = C.Out;
    R.Err = C.Err;
    R.ExitStatus = 1;
    EXPECT_EQ(C.NotStarted, WineDidNotStart(R));
  }
}

}  // namespace
