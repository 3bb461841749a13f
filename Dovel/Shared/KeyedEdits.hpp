#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dovel {

// One step of a keyed list change: remove the row at `row`, or insert at
// `row` the entry at `row` of the new list.
struct RowEdit {
  enum class Kind { remove, insert };
  Kind kind;
  int row;

  friend bool operator==(const RowEdit&, const RowEdit&) = default;
};

// The removals (last first) and then the insertions (first first) that turn
// the rows keyed `before` into those keyed `after`, so that views animate
// each row that comes or goes and keep the others. Nothing when the rows
// both lists hold changed their order: the caller then resets. Keys are
// unique within each list.
std::optional<std::vector<RowEdit>> keyedEdits(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after);

}  // namespace dovel
