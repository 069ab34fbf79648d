// The numbering of a store's records across its patches.
#include <gtest/gtest.h>

#include "RecordNumbers.h"

// Patches without records, first, last and side by side, share their first
// number with the next patch; each number names the patch that holds it.
TEST(RecordNumbers, EachNumberNamesItsPatchAndRecord) {
  const std::vector<std::vector<int>> Layouts = {
      {1}, {0, 1}, {1, 0}, {0, 3, 0, 0, 1, 2, 0}, {2, 2, 2, 2, 2}, {0, 0, 0, 5, 0, 0, 0, 0, 1}};
  for (const std::vector<int>& Counts : Layouts) {
    TPReader Store;
    std::vector<std::pair<int, int>> Expected;
    for (size_t P = 0; P < Counts.size(); ++P) {
      Store.Records.emplace_back();
      Store.Names.push_back("p");
      for (int J = 0; J < Counts[P]; ++J) {
        Store.Records.back().Add(std::string(4, '\0'));
        Expected.push_back({int(P), J});
      }
    }
    TRecordNumbers Numbers(Store);
    ASSERT_EQ(Expected.size(), Numbers.Total());
    for (size_t G = 0; G < Expected.size(); ++G) {
      SCOPED_TRACE(std::to_string(Counts.size()) + " patches, number " + std::to_string(G));
      int P = -1, J = -1;
      Numbers.Find(G, P, J);
      EXPECT_EQ(Expected[G], std::make_pair(P, J));
      EXPECT_EQ(G, Numbers.FirstOf(P) + size_t(J));
    }
  }
}
