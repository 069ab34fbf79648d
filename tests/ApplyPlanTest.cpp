// Tests of the plan of --apply and --undo: which patches go in, which are
// in place, and every reason that blocks the change.
#include "ApplyPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreSupport.h"

namespace {

// One record: its address and its old and new bytes as hex digits.
struct TRec {
  uint32_t Address;
  std::string Old, New;
};

// A store entry made of Records, as the parser would leave it.
int AddEntry(TPReader& Store, const std::vector<TRec>& Records) {
  std::vector<testsupport::TStoreRecord> Bytes;
  for (const TRec& R : Records) {
    std::string Old(R.Old.size() / 2, '\0'), New(R.New.size() / 2, '\0');
    HexToBytes(R.Old, reinterpret_cast<uint8_t*>(Old.data()), Old.size());
    HexToBytes(R.New, reinterpret_cast<uint8_t*>(New.data()), New.size());
    Bytes.push_back({R.Address, Old, New});
  }
  return testsupport::AddStoreEntry(Store, Bytes);
}

// One patch of a case: its records and what the check found.
struct TCasePatch {
  std::vector<TRec> Records;
  char Status = '-';
  char Mark = ' ';
  bool Warned = false;
  bool Unreadable = false;
};

struct TCase {
  const char* Name;
  TApplyMode Mode;
  std::vector<TCasePatch> Patches;
  std::vector<TRefusal> Expected;
  std::vector<std::string> Folders = {};
  bool FirmwareWarned = false;
};

TApplyPlan Plan(TPReader& Store, const TCase& C) {
  TPlanInput Input;
  Input.Mode = C.Mode;
  Input.Store = &Store;
  for (const TCasePatch& P : C.Patches) {
    int Entry = AddEntry(Store, P.Records);
    const TPatchStatus Status = P.Unreadable    ? TPatchStatus::Unreadable
                                : P.Status == 'X' ? TPatchStatus::Faulty
                                : P.Status == '?' ? TPatchStatus::NotFound
                                : P.Status == '+' ? TPatchStatus::Set
                                                  : TPatchStatus::NotSet;
    Input.Patches.push_back(TPlanPatch{P.Unreadable ? -1 : Entry, Status, P.Mark == '<', P.Warned});
  }
  Input.EmptyFolders = C.Folders;
  Input.FirmwareWarned = C.FirmwareWarned;
  return PlanChange(Input);
}

TRefusal R(TRefusalCode Code, int Patch = -1, int Other = -1, uint32_t Address = 0) {
  TRefusal Reason;
  Reason.Code = Code;
  Reason.Patch = Patch;
  Reason.Other = Other;
  Reason.Address = Address;
  return Reason;
}

std::string Shown(const std::vector<TRefusal>& List) {
  std::string Text;
  for (const TRefusal& Reason : List)
    Text += std::string(RefusalCodeName(Reason.Code)) + "(" + std::to_string(Reason.Patch) + "," +
            std::to_string(Reason.Other) + "," + std::to_string(Reason.Address) + "," + Reason.Path +
            ") ";
  return Text;
}

TEST(ApplyPlanTest, TableOfRefusals) {
  using enum TRefusalCode;
  const TApplyMode A = TApplyMode::Apply, U = TApplyMode::Undo;
  const TCasePatch Good{{{0x1000, "AA", "BB"}}};
  const TCase Cases[] = {
      {"one good patch", A, {Good}, {}},
      {"faulty", A, {{{{0x1000, "AA", "BB"}}, 'X'}}, {R(Faulty, 0)}},
      {"unreadable", A, {{{}, 'X', ' ', false, true}}, {R(Faulty, 0)}},
      {"not found", A, {Good, {{{0x2000, "AA", "BB"}}, '?'}}, {R(NotFound, 1)}},
      {"outside", A, {{{{0x1000, "AA", "BB"}}, '-', '<'}}, {R(Outside, 0)}},
      {"not found and outside", U, {{{{0x1000, "AA", "BB"}}, '?', '<'}}, {R(NotFound, 0), R(Outside, 0)}},
      {"not found, a later record past the top of the address space", A,
       {{{{0x1000, "AA", "BB"}, {0xFFFFFFFF, "AABB", "CCDD"}}, '?'}}, {R(NotFound, 0), R(Outside, 0)}},
      {"the last byte of the address space is inside", U, {{{{0xFFFFFFFF, "AA", "BB"}}, '+'}}, {}},
      {"no records", A, {{{}}}, {R(NoChange, 0)}},
      {"only 0-byte records", A, {{{{0x1000, "", ""}, {0x1001, "", ""}}}}, {R(NoChange, 0)}},
      {"old equal to new", U, {{{{0x1000, "AABB", "AABB"}, {0x2000, "CC", "CC"}}, '-'}}, {R(NoChange, 0)}},
      {"one changed byte is a change", A, {{{{0x1000, "AABB", "AABC"}}}}, {}},
      {"warned patch", A, {Good, {{{0x2000, "AA", "BB"}}, '-', ' ', true}}, {R(Warning, 1)}},
      {"warned firmware", A, {Good}, {R(Warning)}, {}, true},
      {"no patch", A, {}, {R(EmptySet)}},
      {"empty folder", A, {Good}, {[] {
         TRefusal F = R(EmptySet);
         F.Path = "empty/";
         return F;
       }()},
       {"empty/"}},
      {"own records write two bytes to one byte", A,
       {{{{0x1000, "AABB", "1122"}, {0x1001, "BB", "33"}}}}, {R(SelfConflict, 0, -1, 0x1001)}},
      {"own records agree on the byte", A, {{{{0x1000, "AABB", "1122"}, {0x1001, "BB", "22"}}}}, {}},
      {"undo: own records give two old bytes back", U,
       {{{{0x1000, "AABB", "1122"}, {0x1001, "CC", "22"}}, '+'}}, {R(SelfConflict, 0, -1, 0x1001)}},
      {"apply: a shared byte with different new bytes", A,
       {{{{0x1000, "AABB", "1122"}}}, {{{0x1001, "BB", "33"}}}}, {R(Conflict, 0, 1, 0x1001)}},
      {"apply: a byte a patch writes two ways conflicts with the other's first choice", A,
       {{{{0x1000, "AABB", "1122"}, {0x1001, "BB", "33"}}}, {{{0x1001, "BB", "22"}}}},
       {R(SelfConflict, 0, -1, 0x1001), R(Conflict, 0, 1, 0x1001)}},
      {"apply: ... and with its second", A,
       {{{{0x1000, "AABB", "1122"}, {0x1001, "BB", "33"}}}, {{{0x1001, "BB", "33"}}}},
       {R(SelfConflict, 0, -1, 0x1001), R(Conflict, 0, 1, 0x1001)}},
      {"apply: ... whichever of the pair writes it two ways", A,
       {{{{0x1000, "BBCC", "2233"}}}, {{{0x1000, "BBCC", "2233"}, {0x1001, "CC", "44"}}}},
       {R(SelfConflict, 1, -1, 0x1001), R(Conflict, 0, 1, 0x1001)}},
      {"apply: ... only where the other shares it", A,
       {{{{0x1000, "AABB", "1122"}, {0x1001, "BB", "33"}}}, {{{0x1000, "AA", "11"}}}},
       {R(SelfConflict, 0, -1, 0x1001)}},
      {"apply: a shared byte with the same new bytes", A,
       {{{{0x1000, "AABB", "1122"}}}, {{{0x1001, "BB", "22"}}}}, {}},
      {"undo: any shared byte", U,
       {{{{0x1000, "AABB", "1122"}}, '+'}, {{{0x1001, "BB", "22"}}, '+'}}, {R(Overlap, 0, 1, 0x1001)}},
      {"records that only touch", U,
       {{{{0x1000, "AABB", "1122"}}, '+'}, {{{0x1002, "CC", "33"}}, '+'}}, {}},
      {"a 0-byte record shares no byte", U,
       {{{{0x1000, "AABB", "1122"}}, '+'}, {{{0x1001, "", ""}, {0x3000, "AA", "BB"}}, '+'}}, {}},
      {"the last byte of the address space", A, {{{{0xFFFFFFFF, "AA", "BB"}}}}, {}},
      {"three patches over one byte: each pair once, by first patch", A,
       {{{{0x1000, "AA", "11"}}}, {{{0x1000, "AA", "22"}}}, {{{0x0FFF, "AAAA", "0033"}}}},
       {R(Conflict, 0, 1, 0x1000), R(Conflict, 0, 2, 0x1000), R(Conflict, 1, 2, 0x1000)}},
      {"a pair with many shared bytes is listed once", A,
       {{{{0x1000, "AAAA", "1111"}, {0x2000, "AA", "11"}}}, {{{0x1000, "AAAA", "2222"}, {0x2000, "AA", "22"}}}},
       {R(Conflict, 0, 1, 0x1000)}},
      {"every reason, patch by patch, then folders, then pairs", A,
       {{{{0x1000, "AA", "11"}}, 'X'}, {{{0x1000, "AA", "22"}}}, {{{0x1000, "AA", "33"}}, '?'}},
       {R(Faulty, 0), R(NotFound, 2), [] {
          TRefusal F = R(EmptySet);
          F.Path = "e/";
          return F;
        }(), R(Conflict, 1, 2, 0x1000)},
       {"e/"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPReader Store;
    const TApplyPlan P = Plan(Store, C);
    EXPECT_EQ(Shown(C.Expected), Shown(P.Refusals));
  }
}

TEST(ApplyPlanTest, WrittenAndInPlaceByMode) {
  for (TApplyMode Mode : {TApplyMode::Apply, TApplyMode::Undo}) {
    SCOPED_TRACE(ModeName(Mode));
    TPReader Store;
    TCase C{"", Mode,
            {{{{0x2000, "AA", "BB"}}, '-'},
             {{{0x1000, "CCDD", "EEFF"}, {0x3000, "", ""}}, '+'},
             {{{0x4000, "01", "02"}}, '?'}},
            {}};
    const TApplyPlan P = Plan(Store, C);
    const bool Apply = Mode == TApplyMode::Apply;
    EXPECT_EQ(std::vector<int>{Apply ? 0 : 1}, P.Written);
    EXPECT_EQ(std::vector<int>{Apply ? 1 : 0}, P.InPlace);
    // By address, 0-byte records left out; From is what the image holds
    // now, To what it must hold.
    ASSERT_EQ(2u, P.Records.size());
    const TPlacedRecord& First = P.Records[0];
    const TPlacedRecord& Second = P.Records[1];
    EXPECT_EQ(0x1000u, First.Start);
    EXPECT_EQ(2u, First.Size);
    EXPECT_EQ(1, First.Patch);
    EXPECT_EQ(0x2000u, Second.Start);
    EXPECT_EQ(!Apply, First.Write);
    EXPECT_EQ(Apply, Second.Write);
    // Apply: patch 0 goes in (AA to BB), patch 1 is in place at EEFF.
    // Undo: patch 1 goes back (EEFF to CCDD), patch 0 is in place at AA.
    const TPlacedRecord& InPlace = Apply ? First : Second;
    EXPECT_EQ(InPlace.To, InPlace.From) << "in place: the image holds its target bytes already";
    EXPECT_EQ(Apply ? 0xEE : 0xCC, First.To[0]);
    EXPECT_EQ(0xEE, First.From[0]);
    EXPECT_EQ(0xAA, Second.From[0]);
    EXPECT_EQ(Apply ? 0xBB : 0xAA, Second.To[0]);
  }
}

// Many records over the same bytes, within a patch and across two: each
// byte is compared once per patch, not once per pair of records, and the
// pair is found.
TEST(ApplyPlanTest, ManyRecordsOverOneStretch) {
  std::vector<TRec> Same(100000, TRec{0x1000, "AABBCCDD", "11223344"});
  Same.push_back({0x1002, "CC", "99"});
  for (TApplyMode Mode : {TApplyMode::Apply, TApplyMode::Undo}) {
    SCOPED_TRACE(ModeName(Mode));
    TPReader Store;
    const char Status = Mode == TApplyMode::Apply ? '-' : '+';
    TCase C{"", Mode, {{Same, Status}, {{{0x1003, "DD", "44"}}, Status}}, {}};
    const TApplyPlan P = Plan(Store, C);
    using enum TRefusalCode;
    EXPECT_EQ(Shown({Mode == TApplyMode::Apply ? R(SelfConflict, 0, -1, 0x1002) : R(Overlap, 0, 1, 0x1003)}),
              Shown(P.Refusals));
  }
}

TEST(ApplyPlanTest, CodeNames) {
  using enum TRefusalCode;
  EXPECT_EQ("faulty not-found outside no-change self-conflict conflict overlap warning image-mismatch empty-set more-pairs",
            [] {
              std::string All;
              for (TRefusalCode Code : {Faulty, NotFound, Outside, NoChange, SelfConflict, Conflict,
                                        Overlap, Warning, ImageMismatch, EmptySet, MorePairs})
                All += (All.empty() ? "" : " ") + std::string(RefusalCodeName(Code));
              return All;
            }());
}

}  // namespace
