#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// One revision of a widget's document as listed to clients. `isCurrent`
// defaults to false for construction only: decoding requires the member.
struct WidgetVersion {
  std::int64_t version = 0;
  std::string htmlHash;
  double updatedAt = 0;
  std::optional<std::string> note;
  bool isCurrent = false;
  std::optional<std::int64_t> builtInVersion;

  static constexpr auto fields = std::tuple{
      field("version", &WidgetVersion::version),     field("htmlHash", &WidgetVersion::htmlHash),
      field("updatedAt", &WidgetVersion::updatedAt), field("note", &WidgetVersion::note),
      field("isCurrent", &WidgetVersion::isCurrent), field("builtInVersion", &WidgetVersion::builtInVersion),
  };

  // Revisions are keyed by their number.
  [[nodiscard]] std::int64_t id() const { return version; }
};

}  // namespace dovel
