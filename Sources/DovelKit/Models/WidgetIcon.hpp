#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The picture that stands for a widget. A png icon's value is the image's
// standard base64 on the way to the hub, and its SHA-256 hex digest in the
// manifests that the hub stores and lists.
struct WidgetIcon {
  enum class Kind { sfSymbol, emoji, png };

  Kind kind{};
  std::string value;

  static constexpr auto fields = std::tuple{
      field("kind", &WidgetIcon::kind),
      field("value", &WidgetIcon::value),
  };
};

constexpr auto enumTexts(WidgetIcon::Kind) {
  using Kind = WidgetIcon::Kind;
  return std::array{std::pair{Kind::sfSymbol, std::string_view("sfSymbol")},
                    std::pair{Kind::emoji, std::string_view("emoji")}, std::pair{Kind::png, std::string_view("png")}};
}

// Who published a widget; a widget may have none.
enum class WidgetSource { builtin, mcp, cli };

constexpr auto enumTexts(WidgetSource) {
  return std::array{std::pair{WidgetSource::builtin, std::string_view("builtin")},
                    std::pair{WidgetSource::mcp, std::string_view("mcp")},
                    std::pair{WidgetSource::cli, std::string_view("cli")}};
}

}  // namespace dovel
