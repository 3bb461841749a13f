#pragma once

// The outcome of a change to one of the hub's state services. A change that
// is reported done is on disk; any other outcome changed nothing.

#include <optional>
#include <string_view>

namespace dovel {

// Why a change did not happen.
enum class StoreFailure {
  notFound,   // no such widget, version or device
  noRoom,     // the catalogue already holds its most widgets
  notFinite,  // data holding a number that JSON cannot carry (NaN, infinity)
  notSaved,   // the file could not be written; memory stays as the file has it
  diskFull,   // notSaved, for want of room on the disk
  changed,    // the widget's actions are no longer the set the person was shown
};

std::string_view to_string(StoreFailure failure);

// Why a file could not be written, from the failed call's errno: diskFull
// for a full disk or an exhausted quota, notSaved for any other reason.
StoreFailure savingFailure(int code);

// Done, or the failure that left everything as it was. Test it with
// `if (change)`; discarding it would drop a failed save unnoticed.
class [[nodiscard]] StoreChange {
 public:
  StoreChange() = default;
  StoreChange(StoreFailure failure) : failure_(failure) {}

  bool done() const { return !failure_; }
  explicit operator bool() const { return done(); }
  // Absent when done.
  std::optional<StoreFailure> failure() const { return failure_; }

  friend bool operator==(const StoreChange&, const StoreChange&) = default;

 private:
  std::optional<StoreFailure> failure_;
};

}  // namespace dovel
