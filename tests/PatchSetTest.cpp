// The patch set of a check: what each patch argument gives, in order, and
// what a name given again costs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <variant>
#include <vector>

#include "PatchSet.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// The items of Set as text: a file by its shown name and store entry, a
// notice by its line.
std::vector<std::string> Described(const TPatchSet& Set) {
  std::vector<std::string> Out;
  for (const TPatchItem& Item : Set.Items()) {
    if (const TPatchFile* File = std::get_if<TPatchFile>(&Item))
      Out.push_back(File->Name + " #" + std::to_string(File->Entry));
    else
      Out.push_back("notice: " + std::get<TPatchNotice>(Item).Text);
  }
  return Out;
}

}  // namespace

// A folder named again, under any name, is one notice in its place, however
// many files it holds: the set grows with the distinct files, not with the
// times they are named. Its files named one by one are a notice each.
TEST(PatchSet, AFolderNamedAgainIsOneNotice) {
  TempDir Dir;
  ::mkdir((Dir / "f").c_str(), 0755);
  const int Files = 300;
  for (int I = 0; I < Files; ++I)
    WriteFile(Dir / ("f/p" + std::to_string(1000 + I) + ".vkp"), "1000: 10 AA\r\n");
  std::vector<std::string> Args;
  for (int I = 0; I < 40; ++I)
    Args.push_back(Dir / (I % 2 ? "f/" : "f"));
  Args.push_back(Dir / "f/p1000.vkp");
  TPReader Store;
  TPatchSet Set(Store, Args, "", false);
  ASSERT_EQ(size_t(Files + 39 + 1), Set.Items().size());
  EXPECT_EQ(Files, Store.PatchCount());
  const std::vector<std::string> Items = Described(Set);
  EXPECT_EQ(PrintableName(Dir / "f/p1000.vkp") + " #0", Items[0]);
  EXPECT_EQ(PrintableName(Dir / "f/p1299.vkp") + " #299", Items[Files - 1]);
  EXPECT_EQ("notice: " + Dir / "f/" + ": the same folder as " + Dir / "f" + ", checked once",
            Items[Files]);
  EXPECT_EQ("notice: " + Dir / "f/p1000.vkp" + ": the same file as " + Dir / "f/p1000.vkp" +
                ", checked once",
            Items.back());
}

// One argument: a file by its file name alone, a folder's files by theirs;
// nothing is a notice, and the conflicts name each entry as its line does.
TEST(PatchSet, EachEntryIsNamedAsItsLineShowsIt) {
  TempDir Dir;
  ::mkdir((Dir / "f").c_str(), 0755);
  WriteFile(Dir / "f/b.vkp", "1000: 10 AA\r\n");
  WriteFile(Dir / "f/a.vkp", "zz: 10 AA\r\n");
  WriteFile(Dir / "q.vkp", "1000: 10 AA\r\n");
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Items;
  } Cases[] = {
      {{Dir / "q.vkp"}, {"q.vkp #0"}},
      {{Dir / "f"}, {"a.vkp #0", "b.vkp #1"}},
      {{Dir / "missing.vkp"}, {"missing.vkp #-1"}},
      {{Dir / "f/", Dir / "q.vkp"},
       {Dir / "f/a.vkp #0", Dir / "f/b.vkp #1", Dir / "q.vkp #2"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    TPReader Store;
    TPatchSet Set(Store, C.Args, "", false);
    EXPECT_EQ(C.Items, Described(Set));
    std::vector<TPatchRef> Refs = Set.TakeRefs();
    ASSERT_EQ(size_t(Store.PatchCount()), Refs.size());
    for (size_t E = 0; E < Refs.size(); ++E)
      EXPECT_EQ(C.Items[E], Refs[E].Name + " #" + std::to_string(E));
    EXPECT_TRUE(Set.Items().empty());
  }
}

// A run lists each patch folder once: what the run's outputs were checked
// against (PatchInputPaths) is what the check then loads, through the same
// listings; without them a set lists its folders itself.
TEST(PatchSet, AFolderListedForTheRunIsNotListedAgain) {
  TempDir Dir;
  ::mkdir((Dir / "f").c_str(), 0755);
  WriteFile(Dir / "f/a.vkp", "1000: 10 AA\r\n");
  const std::vector<std::string> Args = {Dir / "f"};
  TFolderListings Listings;
  EXPECT_EQ((std::vector<std::string>{Dir / "f", Dir / "f/a.vkp"}),
            PatchInputPaths(Args, "", &Listings));
  WriteFile(Dir / "f/b.vkp", "1000: 10 AA\r\n");
  TPReader Listed, Fresh;
  TPatchSet FromListings(Listed, Args, "", TPatchSetMode{}, &Listings);
  TPatchSet OwnListing(Fresh, Args, "", TPatchSetMode{});
  EXPECT_EQ(1, Listed.PatchCount());
  EXPECT_EQ(2, Fresh.PatchCount());
}
