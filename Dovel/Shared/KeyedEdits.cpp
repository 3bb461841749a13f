/*
 * Compares two keyed lists. When the keys they share keep their order, it returns removals then
 * insertions that turn one list into the other; otherwise it returns nothing.
 */
#include "Dovel/Shared/KeyedEdits.hpp"

#include <set>

namespace dovel {

std::optional<std::vector<RowEdit>> keyedEdits(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after) {
  const std::set<std::string> was(before.begin(), before.end());
  const std::set<std::string> is(after.begin(), after.end());
  std::vector<std::string> keptBefore;
  std::vector<std::string> keptAfter;
  for (const auto& key : before) {
    if (is.contains(key)) keptBefore.push_back(key);
  }
  for (const auto& key : after) {
    if (was.contains(key)) keptAfter.push_back(key);
  }
  if (keptBefore != keptAfter) return std::nullopt;

  std::vector<RowEdit> edits;
  // Removals run last to first, so each one leaves the rows above it at their indexes.
  for (int row = static_cast<int>(before.size()) - 1; row >= 0; --row) {
    if (!is.contains(before[static_cast<std::size_t>(row)])) edits.push_back({RowEdit::Kind::remove, row});
  }
  // Ascending inserts at new indexes rebuild the list: before a,b,c and after b,d,c give remove 0,
  // then insert 1.
  for (int row = 0; row < static_cast<int>(after.size()); ++row) {
    if (!was.contains(after[static_cast<std::size_t>(row)])) edits.push_back({RowEdit::Kind::insert, row});
  }
  return edits;
}

}  // namespace dovel
