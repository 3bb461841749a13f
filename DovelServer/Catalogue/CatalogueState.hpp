#pragma once

// Everything widgets.json holds, as the widget store keeps it in memory.
// HTML documents, version entries and the devices' entries are shared, so
// that a copy of the whole state (which each change keeps for undoing
// itself, and a fold takes for writing) costs pointers, not documents.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelServer/Catalogue/DeviceWidgets.hpp"
#include "DovelServer/Catalogue/HubStoreFiles.hpp"

namespace dovel {

struct CatalogueState {
  std::map<std::string, Shared<std::string>, std::less<>> htmlByID;
  std::map<std::string, WidgetManifest, std::less<>> manifestByID;
  std::map<std::string, ActionTable, std::less<>> actionsByWidget;
  std::map<std::string, Bytes, std::less<>> iconBytesByID;
  std::map<std::string, VersionHistory, std::less<>> versionsByID;
  std::map<std::string, std::int64_t, std::less<>> currentVersionByID;
  std::vector<std::string> order;
  std::optional<std::string> activeWidgetId;
  DeviceWidgets activeByDevice;
  std::int64_t activeVersion = 0;
  std::set<std::string, std::less<>> consentedWidgets;
};

// The state as widgets.json spells it; shares the state's documents.
Snapshot snapshotOf(const CatalogueState& state);

// A control message for the screens of one device, or of every device.
struct ScreenMessage {
  ControlMessage message;
  std::optional<std::string> deviceId;
};

// What the screens that were told `told` must hear to show `state` again.
std::vector<ScreenMessage> messagesRestoring(const CatalogueState& state, const std::vector<ScreenMessage>& told);

}  // namespace dovel
