#pragma once

// One change of the widget catalogue as the store's journal keeps it: the
// small parts of the state in full, the devices' widgets and each widget or
// action table the change touched as the change left them. A history names
// the entries it kept unchanged by their version number instead of
// repeating their HTML.
//
// Applying a change is idempotent in effect: replaying changes that a
// widgets.json written after them already holds, and then the rest, gives
// the state the last change left. Each part ends as its last change set it,
// and a kept entry always resolves against that same part's previous value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DovelServer/Catalogue/CatalogueState.hpp"

namespace dovel {

// One entry of a changed widget's history: the number of an entry kept from
// before, a new entry in full, or both: an entry changed apart from its HTML,
// which is the kept one's (the entry's own is left empty).
struct ChangedVersion {
  std::optional<std::int64_t> kept;
  std::optional<Shared<StoredVersion>> entry;

  static constexpr auto fields = std::tuple{
      field("kept", &ChangedVersion::kept),
      field("entry", &ChangedVersion::entry),
  };
};

struct ChangedWidget {
  WidgetManifest manifest;
  std::optional<Shared<std::string>> html;  // absent when unchanged
  std::optional<StoredBytes> iconPNG;
  std::vector<ChangedVersion> versions;

  static constexpr auto fields = std::tuple{
      field("manifest", &ChangedWidget::manifest),
      field("html", &ChangedWidget::html),
      field("iconPNG", &ChangedWidget::iconPNG),
      field("versions", &ChangedWidget::versions),
  };
};

struct CatalogueChange {
  std::optional<std::string> activeWidgetId;
  // The widget each device shows, by device: every device with an entry
  // first shows `everyDeviceShows`, then `devicesShowing` is set and
  // `devicesForgotten` removed. A global choice is one name, whatever the
  // number of devices. An empty name follows the global choice.
  std::optional<std::string> everyDeviceShows;
  std::map<std::string, std::string> devicesShowing;
  std::vector<std::string> devicesForgotten;
  // The whole map, which journals of earlier versions hold; replaces the
  // entries before the three above apply.
  std::optional<std::map<std::string, std::string>> activeByDevice;
  std::int64_t activeVersion = 0;
  std::vector<std::string> order;
  std::map<std::string, std::int64_t> current;
  std::vector<std::string> consented;
  std::map<std::string, ChangedWidget> widgets;  // set or replaced, by id
  std::vector<std::string> removedWidgets;
  std::map<std::string, ActionTable> actions;  // tables set, by widget id
  std::vector<std::string> removedActions;

  static constexpr auto fields = std::tuple{
      field("activeWidgetId", &CatalogueChange::activeWidgetId),
      field("everyDeviceShows", &CatalogueChange::everyDeviceShows),
      field("devicesShowing", &CatalogueChange::devicesShowing, WhenMissing::useDefault),
      field("devicesForgotten", &CatalogueChange::devicesForgotten, WhenMissing::useDefault),
      field("activeByDevice", &CatalogueChange::activeByDevice),
      field("activeVersion", &CatalogueChange::activeVersion),
      field("order", &CatalogueChange::order),
      field("current", &CatalogueChange::current),
      field("consented", &CatalogueChange::consented),
      field("widgets", &CatalogueChange::widgets),
      field("removedWidgets", &CatalogueChange::removedWidgets),
      field("actions", &CatalogueChange::actions),
      field("removedActions", &CatalogueChange::removedActions),
  };
};

// What turned `before` into `after`; costs the touched widgets' new parts,
// whatever the size of the rest.
CatalogueChange changeBetween(const CatalogueState& before, const CatalogueState& after);

// Puts the change into `state`. A kept entry that the widget's history does
// not hold (a replay over a file that already has later changes) is left
// out; the widget's last change sets it right.
void applyChange(CatalogueChange change, CatalogueState& state);

}  // namespace dovel
