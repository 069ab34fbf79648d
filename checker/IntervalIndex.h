// An index of intervals of 64-bit addresses, for the search of all the
// intervals that meet a given one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "KeySort.h"

/// The inclusive interval [From, To].
struct TInterval {
  int64_t From = 0, To = -1;
};

/// Intervals in segments, each sorted by its start and searched as an
/// implicit balanced tree: the middle item of a segment is the root, the
/// items to its left and right its two subtrees, and each item keeps the
/// furthest end in its subtree. A search that meets K intervals takes about
/// (K + 1) times the depth of the tree. An interval starts at -1 or above and
/// below 2^32, and is shorter than 2^32.
class TIntervalIndex {
public:
  void Add(TInterval Interval, int Id) {
    Items.push_back({Interval.From, 0, static_cast<uint32_t>(Interval.To - Interval.From), Id});
  }

  /// Sorts the items added since the last segment by their start, items of
  /// one start in the order they were added, and builds their tree. Returns
  /// where the segment ends; it begins where the last one ended.
  size_t CloseSegment() {
    auto Begin = Items.begin() + static_cast<std::ptrdiff_t>(SegmentStart);
    if (!std::is_sorted(Begin, Items.end(), ByStart))
      SortSegment();
    Build(SegmentStart, Items.size());
    SegmentStart = Items.size();
    return SegmentStart;
  }

  size_t Size() const { return Items.size(); }
  TInterval At(size_t K) const { return {Items[K].From, Items[K].To()}; }
  int IdAt(size_t K) const { return Items[K].Id; }

  /// Calls Hit(Id) for each item of [Lo, Hi), a segment, that meets Query, in
  /// the order of the segment.
  template <class F>
  void Search(size_t Lo, size_t Hi, TInterval Query, F& Hit) const {
    while (Lo < Hi) {
      size_t Mid = Lo + (Hi - Lo) / 2;
      const TItem& Item = Items[Mid];
      if (Item.Furthest < Query.From)
        return;
      Search(Lo, Mid, Query, Hit);
      if (Item.From > Query.To)
        return;
      if (Item.To() >= Query.From)
        Hit(Item.Id);
      Lo = Mid + 1;
    }
  }

private:
  // The interval [From, From + Length].
  struct TItem {
    int64_t From, Furthest;
    uint32_t Length;
    int Id;
    int64_t To() const { return From + Length; }
  };
  std::vector<TItem> Items;
  size_t SegmentStart = 0;

  static bool ByStart(const TItem& X, const TItem& Y) { return X.From < Y.From; }

  // A large segment goes through a radix sort of keys that hold the start
  // plus 1 (0 to 2^32) in their top 33 bits and the item's place in the
  // segment in the other 31, which keeps equal starts in their order.
  void SortSegment() {
    auto Begin = Items.begin() + static_cast<std::ptrdiff_t>(SegmentStart);
    constexpr unsigned PlaceBits = 31;
    const size_t Count = Items.size() - SegmentStart;
    if (Count < 4096 || Count >= (size_t(1) << PlaceBits)) {
      std::stable_sort(Begin, Items.end(), ByStart);
      return;
    }
    std::vector<uint64_t> Keys(Count);
    for (size_t K = 0; K < Count; ++K)
      Keys[K] = (uint64_t(Items[SegmentStart + K].From + 1) << PlaceBits) | K;
    SortByTopBits(Keys, 64 - PlaceBits);
    std::vector<TItem> Sorted(Count);
    for (size_t K = 0; K < Count; ++K)
      Sorted[K] = Items[SegmentStart + size_t(Keys[K] & ((uint64_t(1) << PlaceBits) - 1))];
    std::copy(Sorted.begin(), Sorted.end(), Begin);
  }

  int64_t Build(size_t Lo, size_t Hi) {
    if (Lo >= Hi)
      return std::numeric_limits<int64_t>::min();
    size_t Mid = Lo + (Hi - Lo) / 2;
    int64_t Left = Build(Lo, Mid), Right = Build(Mid + 1, Hi);
    Items[Mid].Furthest = std::max({Items[Mid].To(), Left, Right});
    return Items[Mid].Furthest;
  }
};
