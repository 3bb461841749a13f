#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"

namespace dovel {

// One widget's catalogue entry; its identity is `id`. `version` defaults to 1
// for construction only: decoding requires the member.
struct WidgetManifest {
  std::string id;
  std::string name;
  std::int64_t refreshMs = 0;
  std::string htmlHash;
  std::int64_t version = 1;
  std::optional<double> publishedAt;
  std::optional<WidgetIcon> icon;  // a png icon's value is its image digest
  std::optional<std::string> builtInSlug;
  std::optional<std::int64_t> builtInVersion;
  std::optional<std::string> templateHash;
  std::optional<WidgetSource> source;
  // Listings only, never stored: the version that is live while it is not
  // the newest (after a revert), as `version` is the newest.
  std::optional<std::int64_t> liveVersion;

  static constexpr auto fields = std::tuple{
      field("id", &WidgetManifest::id),
      field("name", &WidgetManifest::name),
      field("refreshMs", &WidgetManifest::refreshMs),
      field("htmlHash", &WidgetManifest::htmlHash),
      field("version", &WidgetManifest::version),
      field("publishedAt", &WidgetManifest::publishedAt),
      field("icon", &WidgetManifest::icon),
      field("builtInSlug", &WidgetManifest::builtInSlug),
      field("builtInVersion", &WidgetManifest::builtInVersion),
      field("templateHash", &WidgetManifest::templateHash),
      field("source", &WidgetManifest::source),
      field("liveVersion", &WidgetManifest::liveVersion),
  };
};

// Compiled once, in WidgetManifest.cpp.
DOVEL_EXTERN_RECORD_CODER(WidgetManifest);

}  // namespace dovel
