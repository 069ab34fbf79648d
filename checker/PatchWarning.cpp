// The bounded list of a patch text's warnings.
#include "PatchWarning.h"

#include <algorithm>

void TPatchWarnings::push_back(TPatchWarning Warning) {
  if (Take && !Take(Warning.Code))
    return;
  ++All;
  // A later warning sorts after every kept one of its line or a lower one.
  if (Cut && Warning.Line >= Last)
    return;
  Items.push_back(std::move(Warning));
  if (Items.size() >= 2 * Kept)
    Sort();
}

// Stable: the warnings of one line stay in the order found, since the kept
// ones stand before every one added after them.
void TPatchWarnings::Sort() {
  std::stable_sort(Items.begin(), Items.end(),
                   [](const TPatchWarning& A, const TPatchWarning& B) { return A.Line < B.Line; });
  if (Items.size() > Kept) {
    Items.resize(Kept);
    Cut = true;
    Last = Items.back().Line;
  }
}

std::string MoreWarningsText(uint64_t Left) {
  return "and " + std::to_string(Left) + (Left == 1 ? " more warning" : " more warnings") +
         " not listed (only the first " + std::to_string(TPatchWarnings::Kept) + " of a file are)";
}
