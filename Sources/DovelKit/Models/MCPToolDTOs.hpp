#pragma once

// Requests and answers of the administration listener and the MCP tools:
// publishing and revising widgets, the catalogue, data pushes and status.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelKit/Models/WidgetVersion.hpp"

namespace dovel {

// POST /admin/publish; the arguments of publish_widget.
struct PublishWidgetArgs {
  std::string name;
  std::string html;
  std::optional<std::int64_t> refreshMs;  // absent: the hub's default interval
  std::optional<WidgetIcon> icon;
  std::optional<WidgetSource> source;
  std::optional<std::vector<ActionSpec>> actions;  // absent or empty registers none

  static constexpr auto fields = std::tuple{
      field("name", &PublishWidgetArgs::name),           field("html", &PublishWidgetArgs::html),
      field("refreshMs", &PublishWidgetArgs::refreshMs), field("icon", &PublishWidgetArgs::icon),
      field("source", &PublishWidgetArgs::source),       field("actions", &PublishWidgetArgs::actions),
  };
  // The document is kept as it came.
  static constexpr std::array<std::string_view, 1> textsNotKept{"html"};
};

struct PublishWidgetResult {
  std::string id;  // the new widget's lower-case UUID

  static constexpr auto fields = std::tuple{field("id", &PublishWidgetResult::id)};
};

// The body of a publish refused with 409 because another widget's name reads
// the same as people read names; a 409 without it is the widget cap.
struct NameTakenAnswer {
  std::string takenById;
  std::string takenName;  // as that widget has it

  static constexpr auto fields = std::tuple{
      field("takenById", &NameTakenAnswer::takenById),
      field("takenName", &NameTakenAnswer::takenName),
  };
};

// POST /admin/update. Absent icon or refreshMs keeps the widget's own.
struct UpdateWidgetArgs {
  std::string id;
  std::string html;
  std::optional<WidgetIcon> icon;
  std::optional<std::int64_t> refreshMs;
  std::optional<std::string> note;  // annotates the version the update creates

  static constexpr auto fields = std::tuple{
      field("id", &UpdateWidgetArgs::id),     field("html", &UpdateWidgetArgs::html),
      field("icon", &UpdateWidgetArgs::icon), field("refreshMs", &UpdateWidgetArgs::refreshMs),
      field("note", &UpdateWidgetArgs::note),
  };
  // The id is looked up; the document is kept as it came.
  static constexpr std::array<std::string_view, 2> textsNotKept{"id", "html"};
};

// The answer to POST /admin/update: the version the update made, so that a
// caller names it even while others update the widget too. Hubs that answer
// with an empty body leave it out.
struct UpdateWidgetResult {
  std::optional<std::int64_t> version;

  static constexpr auto fields = std::tuple{field("version", &UpdateWidgetResult::version)};
};

// POST /admin/set-icon; the icon is required, so it cannot clear one.
struct SetWidgetIconArgs {
  std::string id;
  WidgetIcon icon;

  static constexpr auto fields =
      std::tuple{field("id", &SetWidgetIconArgs::id), field("icon", &SetWidgetIconArgs::icon)};
  static constexpr std::array<std::string_view, 1> textsNotKept{"id"};  // looked up
};

// A widget's stored versions, newest first.
struct ListVersionsResult {
  std::vector<WidgetVersion> versions;

  static constexpr auto fields = std::tuple{field("versions", &ListVersionsResult::versions)};
};

// POST /admin/revert: makes a stored version live without creating one.
struct RevertWidgetArgs {
  std::string id;
  std::int64_t version = 0;

  static constexpr auto fields =
      std::tuple{field("id", &RevertWidgetArgs::id), field("version", &RevertWidgetArgs::version)};
  static constexpr std::array<std::string_view, 1> textsNotKept{"id"};  // looked up
};

// Names one widget: the body of set-active and delete, and several MCP tools.
struct WidgetIDArgs {
  std::string id;

  static constexpr auto fields = std::tuple{field("id", &WidgetIDArgs::id)};
  static constexpr std::array<std::string_view, 1> textsNotKept{"id"};  // looked up
};

// The catalogue in its order, and the active widget (for all devices on the
// administration listener, the asking device's own on the device listener).
struct ListWidgetsResult {
  std::vector<WidgetManifest> widgets;
  std::optional<std::string> activeWidgetId;

  static constexpr auto fields = std::tuple{
      field("widgets", &ListWidgetsResult::widgets),
      field("activeWidgetId", &ListWidgetsResult::activeWidgetId),
  };
};

// The arguments of push_data only; the hub client pushes the bare value.
struct PushDataArgs {
  std::string id;
  JSONValue data;  // null is a value here, written as null

  static constexpr auto fields = std::tuple{field("id", &PushDataArgs::id), field("data", &PushDataArgs::data)};
};

// Where an outside program POSTs a widget's data, and the bearer token it
// sends (the hub's write token, shared by all widgets).
struct DataEndpoint {
  std::string url;
  std::string token;

  static constexpr auto fields = std::tuple{field("url", &DataEndpoint::url), field("token", &DataEndpoint::token)};
};

// GET /active on the device listener: what the asking device should show.
struct ActiveWidget {
  std::optional<std::string> id;
  std::int64_t version = 0;  // the hub's change counter
  std::optional<std::int64_t> birdIndex;

  static constexpr auto fields = std::tuple{
      field("id", &ActiveWidget::id),
      field("version", &ActiveWidget::version),
      field("birdIndex", &ActiveWidget::birdIndex),
  };
};

// GET /admin/pair-status; the names are those of the earliest-paired device.
struct PairStatus {
  bool paired = false;
  bool connected = false;
  std::optional<std::string> deviceName;
  std::optional<std::string> deviceKind;

  static constexpr auto fields = std::tuple{
      field("paired", &PairStatus::paired),
      field("connected", &PairStatus::connected),
      field("deviceName", &PairStatus::deviceName),
      field("deviceKind", &PairStatus::deviceKind),
  };
};

// Compiled once, in MCPToolDTOs.cpp.
DOVEL_EXTERN_RECORD_CODER(PublishWidgetArgs);
DOVEL_EXTERN_RECORD_CODER(PublishWidgetResult);
DOVEL_EXTERN_RECORD_CODER(NameTakenAnswer);
DOVEL_EXTERN_RECORD_CODER(UpdateWidgetArgs);
DOVEL_EXTERN_RECORD_CODER(SetWidgetIconArgs);
DOVEL_EXTERN_RECORD_CODER(ListVersionsResult);
DOVEL_EXTERN_RECORD_CODER(RevertWidgetArgs);
DOVEL_EXTERN_RECORD_CODER(WidgetIDArgs);
DOVEL_EXTERN_RECORD_CODER(ListWidgetsResult);
DOVEL_EXTERN_RECORD_CODER(PushDataArgs);
DOVEL_EXTERN_RECORD_CODER(DataEndpoint);
DOVEL_EXTERN_RECORD_CODER(ActiveWidget);
DOVEL_EXTERN_RECORD_CODER(PairStatus);

}  // namespace dovel
