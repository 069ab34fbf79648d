// The reports as formatters: hand-made events in, the console's exact bytes
// and the JSON objects out, with no firmware, store or check behind them;
// and the exit status that the run's outcome gives for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"
#include "ConsoleReport.h"
#include "JsonReport.h"
#include "PatchMessages.h"
#include "RunOutcome.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// A patch event of Path, shown as Name.
TPatchEvent Event(std::string_view Name, std::string_view Path, TPatchStatus Status) {
  TPatchEvent E;
  E.Name = Name;
  E.Path = Path;
  E.Status = Status;
  return E;
}

// The events of one check, kept alive while the reports read them.
struct HandMadeCheck {
  std::vector<TBlockFacts> Blocks = {{1, 0x1000, 0x100}, {2, 0x2000, 0x10}};
  TPatchMessages None, Faulty, Unread;
  const uint8_t Old[4] = {0x10, 0x11, 0xAA, 0xBB};
  const uint8_t New[4] = {0xAA, 0xBB, 0x10, 0x11};
  const uint8_t Fw[2] = {0x12, 0x34};
  std::vector<TRecordResult> Records;
  std::span<const TRecordResult> RecordSpan;
  HandMadeCheck() {
    Faulty.Add(TPatchMessage::BadPatchAddress, 2, 0);
    Faulty.Add(TPatchMessage::BadPatchData, 3, 1);
    Unread.Add(TPatchMessage::CannotReadPatch, 0, 0);
    // A record set, one out of the address space and not found.
    Records.push_back({0x1000, {Old, 2}, {New, 2}, {New, 2}, TPatchStatus::Set, false});
    Records.push_back({0x20FF, {Old + 2, 2}, {New + 2, 2}, {Fw, 2}, TPatchStatus::NotFound, true});
    RecordSpan = Records;
  }

  // Hands the whole check to Report, Full as the reports were made.
  void Feed(TReport& Report, bool Full) {
    Report.TaskStart(false);
    TFirmwareEvent Firmware;
    Firmware.Path = "fw.ssw";
    Firmware.FileSize = 4096;
    Firmware.Version = 3;
    Firmware.Platform = "DB2020";
    Firmware.Color = "RED";
    Firmware.Cid = 49;
    Firmware.BlockCount = 2;
    Firmware.FirstBlock = Blocks[0];
    Firmware.LastBlock = Blocks[1];
    if (Full)
      Firmware.Blocks = Blocks;
    Report.Firmware(Firmware);
    Report.Legend();
    TCheckSummary Summary;
    auto Patch = [&](TPatchEvent Event) {
      Event.Index = Summary.Reported;
      if (!Event.Messages)
        Event.Messages = &None;
      Summary.Count(Event);
      Report.Patch(Event);
    };
    TPatchEvent A = Event("a.vkp", "p/a.vkp", TPatchStatus::NotSet);
    A.Outside = true;
    A.Description = "Bigger font";
    Patch(A);
    TPatchEvent B = Event("b.vkp", "p/b.vkp", TPatchStatus::NotFound);
    B.RecordCount = 2;
    if (Full)
      B.Records = TRecordResults(RecordSpan);
    Patch(B);
    TPatchEvent C = Event("c.vkp", "p/c.vkp", TPatchStatus::Faulty);
    C.RecordCount = 1;
    C.Messages = &Faulty;
    C.Text = "; c\r\n1000 10 AA\r\nzz: 00\r\n11\r\n";
    Patch(C);
    TPatchEvent D = Event("d.vkp", "p/d.vkp", TPatchStatus::Unreadable);
    D.Messages = &Unread;
    D.Cause = "p/d.vkp: Permission denied";
    Patch(D);
    Report.UnlistedFolder("locked", "Permission denied");
    ++Summary.Unlisted;
    Report.ConflictPair({"a.vkp", 0}, {"b.vkp", 1}, true);
    if (Full) {
      Report.ConflictDetail({0x1000, {Old, 1}, {New, 1}, {Old, 1}, {New, 1}, true});
      Report.ConflictDetail({0x1001, {Old + 1, 1}, {New + 1, 1}, {Old, 1}, {New + 3, 1}, false});
    }
    Report.ConflictsEnd(true);
    Summary.Conflicts = 1;
    Summary.Patches = 3;
    Report.CheckDone(Summary);
  }
};

std::string ConsoleOf(bool Full) {
  HandMadeCheck Check;
  TConsoleReport Console(Full);
  std::string Out;
  os::CaptureConsole(&Out);
  Check.Feed(Console, Full);
  os::CaptureConsole(nullptr);
  return Out;
}

std::string JsonOf(bool Full) {
  HandMadeCheck Check;
  std::string Out;
  TJsonReport Json([&](std::string_view Piece) { Out.append(Piece); }, Full);
  Check.Feed(Json, Full);
  Json.Flush();
  return Out;
}

const std::string Legend = Lines({"", "Marking (statuses of patches):",
                                  "  [< ] - patch is out of firmware's address space",
                                  "         (patch status cannot be define exactly)",
                                  "  [ -] - patch data found in firmware, but patch is not set",
                                  "  [ +] - patch data found in firmware, and patch is set",
                                  "  [ X] - error in patch!",
                                  "  [ ?] - patch data not found in firmware!!!", ""});

}  // namespace

// The console shows the marks of the statuses, the details of a patch whose
// data was not found and the messages of a faulty one only with -f, and
// names the patches of a conflict as the event names them.
TEST(ConsoleReport, WritesTheLinesOfTheEventsItIsGiven) {
  const std::string Head = Lines({"TASK: checking patch(es)...", ""}) + Legend;
  const std::string Tail = Lines({"", "Patches: 3", "", "TASK DONE."});
  EXPECT_TRANSCRIPT(Head + Lines({"[<-] a.vkp", "[ ?] b.vkp", "[ X] c.vkp", "[ X] d.vkp", "",
                                  "Patch conflicts:", "-----", "a.vkp", "b.vkp"}) +
                        Tail,
                    ConsoleOf(false));
  EXPECT_TRANSCRIPT(
      Head + Lines({"[<-] a.vkp", "[ ?] b.vkp", "     [ +] address: 00001000, size: 00000002",
                    "     [<?] address: 000020FF, firmware: 1234",
                    "                               source: AABB",
                    "                               result: 1011", "[ X] c.vkp",
                    "     - Patch address is invalid!", "     - Error in patch data!", "[ X] d.vkp",
                    "     - Error while reading patch!", "", "Patch conflicts:", "-----",
                    "[1] a.vkp", "[2] b.vkp", "    00001000: [1] 10 AA", "              [2] same",
                    "    00001001: [1] 11 BB", "              [2] 10 11"}) +
          Tail,
      ConsoleOf(true));
}

// The JSON objects carry what the events carry: each patch's index, status
// word and messages with the lines of its kept text, a conflict's sides by
// index and name, the summary's counts as the check made them.
TEST(JsonReport, WritesTheObjectsOfTheEventsItIsGiven) {
  const std::string Firmware =
      R"({"type":"firmware","path":"fw.ssw","format":"SSW","file_size":4096,"version":3,)"
      R"("platform":"DB2020","color":"RED","cid":49,"block_count":2,)"
      R"("first_block":{"number":1,"address":4096,"address_hex":"00001000","size":256,"size_hex":"00000100"},)"
      R"("last_block":{"number":2,"address":8192,"address_hex":"00002000","size":16,"size_hex":"00000010"}})"
      "\n";
  const std::string Blocks =
      R"({"type":"block","number":1,"address":4096,"address_hex":"00001000","size":256,"size_hex":"00000100"})"
      "\n"
      R"({"type":"block","number":2,"address":8192,"address_hex":"00002000","size":16,"size_hex":"00000010"})"
      "\n";
  const std::string PatchA =
      R"({"type":"patch","index":0,"name":"a.vkp","path":"p/a.vkp","status":"not-set",)"
      R"("outside":true,"record_count":0,"description":"Bigger font","errors":[])";
  const std::string PatchB =
      R"({"type":"patch","index":1,"name":"b.vkp","path":"p/b.vkp","status":"not-found",)"
      R"("outside":false,"record_count":2,"description":"","errors":[])";
  const std::string Records =
      R"(,"records":[{"address":4096,"address_hex":"00001000","size":2,"old":"1011","new":"AABB",)"
      R"("firmware":"AABB","status":"set","outside":false},)"
      R"({"address":8447,"address_hex":"000020FF","size":2,"old":"AABB","new":"1011","firmware":"1234",)"
      R"("status":"not-found","outside":true}])";
  const std::string Rest =
      R"({"type":"patch","index":2,"name":"c.vkp","path":"p/c.vkp","status":"faulty",)"
      R"("outside":false,"record_count":1,"description":"","errors":[)"
      R"({"line":2,"joined":0,"message":"Patch address is invalid!","text":"1000 10 AA"},)"
      R"({"line":3,"joined":1,"message":"Error in patch data!","text":"zz: 00"}]})"
      "\n"
      R"({"type":"patch","index":3,"name":"d.vkp","path":"p/d.vkp","status":"unreadable",)"
      R"("outside":false,"record_count":0,"description":"","errors":[)"
      R"({"line":null,"joined":0,"message":"Error while reading patch!","text":null,)"
      R"("cause":"p/d.vkp: Permission denied"}]})"
      "\n"
      R"({"type":"folder","path":"locked","cause":"Permission denied"})"
      "\n";
  const std::string Pair = R"({"type":"conflict","first":{"index":0,"name":"a.vkp"},)"
                           R"("second":{"index":1,"name":"b.vkp"})";
  const std::string Details =
      R"(,"details":[{"address":4096,"address_hex":"00001000","first":{"old":"10","new":"AA"},)"
      R"("second":{"old":"10","new":"AA"},"same":true},)"
      R"({"address":4097,"address_hex":"00001001","first":{"old":"11","new":"BB"},)"
      R"("second":{"old":"10","new":"11"},"same":false}])";
  const std::string Summary =
      R"({"type":"summary","patches":3,"set":0,"not_set":1,"not_found":1,"faulty":1,)"
      R"("unreadable":1,"outside":1,"conflicts":1})"
      "\n";
  EXPECT_TRANSCRIPT(Firmware + PatchA + "}\n" + PatchB + "}\n" + Rest + Pair + "}\n" + Summary,
                    JsonOf(false));
  EXPECT_TRANSCRIPT(Firmware + Blocks + PatchA + R"(,"records":[]})" + "\n" + PatchB + Records +
                        "}\n" + Rest + Pair + Details + "}\n" + Summary,
                    JsonOf(true));
}

// The exit status of a JSON run follows what the task came to; a console run
// ends with 0 whatever it found.
TEST(RunOutcome, ExitStatusOfWhatTheRunCameTo) {
  auto Checked = [](auto Change) {
    TCheckSummary S;
    S.Patches = S.Reported = S.NotSet = 2;
    Change(S);
    return S;
  };
  struct Case {
    std::string What;
    TCheckSummary Summary;
    int Json;
  } Cases[] = {
      {"all not set", Checked([](TCheckSummary&) {}), 0},
      {"set and not set", Checked([](TCheckSummary& S) { S.Set = 1, S.NotSet = 1; }), 0},
      {"outside only", Checked([](TCheckSummary& S) { S.Outside = 2; }), 0},
      {"no patch", TCheckSummary{}, 1},
      {"not found", Checked([](TCheckSummary& S) { S.NotFound = 1; }), 1},
      {"faulty", Checked([](TCheckSummary& S) { S.Faulty = 1; }), 1},
      {"unreadable", Checked([](TCheckSummary& S) { S.Unreadable = 1; }), 1},
      {"a conflict", Checked([](TCheckSummary& S) { S.Conflicts = 1; }), 1},
      {"a folder not listed", Checked([](TCheckSummary& S) { S.Unlisted = 1; }), 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TRunOutcome Outcome;
    Outcome.CheckDone(C.Summary);
    EXPECT_EQ(C.Json, Outcome.ExitStatus(true));
    EXPECT_EQ(0, Outcome.ExitStatus(false));
  }
  TRunOutcome NoEnd, Failed, Converted;
  Failed.TaskError("Cannot open firmware file!", "");
  Converted.RawWritten("fw.raw", 16);
  EXPECT_EQ(2, NoEnd.ExitStatus(true));
  EXPECT_EQ(2, Failed.ExitStatus(true));
  EXPECT_EQ(0, Converted.ExitStatus(true));
  EXPECT_EQ(0, Failed.ExitStatus(false));
}
