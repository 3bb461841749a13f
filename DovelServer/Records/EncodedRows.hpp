#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace dovel {

// The rows of one database whose stored body a query found in the compact
// form, for one version of the database: any commit, this connection's or
// another's, gives a new version, and the rows are checked afresh. Queries
// hand those bodies through without scanning them again. Ids are kept as
// bits in a window around the first one remembered; others are checked
// each time.
class EncodedRows {
 public:
  // Forgets every row unless `version` is the one they were found under; an
  // unknown version is never the same.
  void atVersion(std::optional<std::uint32_t> version) {
    if (version && version == version_) return;
    version_ = version;
    bits_.clear();
  }

  [[nodiscard]] bool contains(std::int64_t id) const {
    const std::int64_t slot = id - base_;
    return !bits_.empty() && slot >= 0 && slot < span && ((bits_[slot / 64] >> (slot % 64)) & 1) != 0;
  }

  void insert(std::int64_t id) {
    if (bits_.empty()) {
      base_ = std::max<std::int64_t>(0, id - span / 2);
      bits_.assign(span / 64, 0);
    }
    const std::int64_t slot = id - base_;
    if (slot >= 0 && slot < span) bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }

 private:
  static constexpr std::int64_t span = 1 << 15;  // 4 KiB of bits

  std::optional<std::uint32_t> version_;
  std::int64_t base_ = 0;
  std::vector<std::uint64_t> bits_;
};

}  // namespace dovel
