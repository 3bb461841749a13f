#include <algorithm>
#include <future>

#include "DovelServer/Catalogue/HubStore.hpp"

// Which widget each device shows, the catalogue order, deletion and pushed data.

namespace dovel {

bool HubStore::setActiveLocked(const std::string& id) {
  if (!manifestByID_.contains(id)) return false;
  activeWidgetId_ = id;
  // Devices that chose a widget of their own follow the global choice.
  for (auto& [device, widget] : activeByDevice_) widget = id;
  activeVersion_ += 1;
  save();
  notifyChange(control::SetActiveWidget{id}, std::nullopt);
  return true;
}

bool HubStore::setActive(std::string_view id) {
  std::lock_guard lock(mutex_);
  return setActiveLocked(std::string(id));
}

bool HubStore::setActive(std::string_view idText, std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  if (!manifestByID_.contains(idText)) return false;
  const std::string id(idText);
  const std::string device(forDevice);
  activeByDevice_.insert_or_assign(device, id);
  activeVersion_ += 1;
  save();
  notifyChange(control::SetActiveWidget{id}, device);
  return true;
}

std::optional<std::string> HubStore::ensureActive(std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  if (auto entry = activeByDevice_.find(forDevice);
      entry != activeByDevice_.end() && manifestByID_.contains(entry->second)) {
    return entry->second;
  }
  if (!activeWidgetId_) return std::nullopt;
  activeByDevice_.insert_or_assign(std::string(forDevice), *activeWidgetId_);
  save();
  return activeWidgetId_;
}

void HubStore::forgetDevice(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  auto entry = activeByDevice_.find(deviceId);
  if (entry == activeByDevice_.end()) return;
  activeByDevice_.erase(entry);
  save();
}

ActiveWidget HubStore::active(const std::optional<std::string>& forDevice) {
  std::lock_guard lock(mutex_);
  ActiveWidget result;
  result.id = activeWidgetId_;
  if (forDevice) {
    if (auto entry = activeByDevice_.find(*forDevice); entry != activeByDevice_.end()) result.id = entry->second;
  }
  result.version = activeVersion_;
  return result;
}

ListWidgetsResult HubStore::list(const std::optional<std::string>& forDevice) {
  std::lock_guard lock(mutex_);
  ListWidgetsResult result;
  for (const auto& id : order_) {
    if (auto manifest = manifestByID_.find(id); manifest != manifestByID_.end()) {
      result.widgets.push_back(manifest->second);
    }
  }
  result.activeWidgetId = activeWidgetId_;
  if (forDevice) {
    if (auto entry = activeByDevice_.find(*forDevice); entry != activeByDevice_.end()) {
      result.activeWidgetId = entry->second;
    }
  }
  return result;
}

std::size_t HubStore::count() {
  std::lock_guard lock(mutex_);
  return manifestByID_.size();
}

void HubStore::setOrder(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> order;
  auto listed = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) != order.end(); };
  for (const auto& id : ids) {
    if (manifestByID_.contains(id) && !listed(id)) order.push_back(id);
  }
  for (const auto& id : order_) {
    if (manifestByID_.contains(id) && !listed(id)) order.push_back(id);
  }
  order_ = std::move(order);
  save();
}

void HubStore::delete_(std::string_view idText) {
  std::lock_guard lock(mutex_);
  const std::string id(idText);
  const bool wasGlobal = activeWidgetId_ == id;
  std::vector<std::string> devices;
  for (const auto& [device, widget] : activeByDevice_) {
    if (widget == id) devices.push_back(device);
  }

  htmlByID_.erase(id);
  manifestByID_.erase(id);
  dataByID_.erase(id);
  actionsByWidget_.erase(id);
  consentedWidgets_.erase(id);
  iconBytesByID_.erase(id);
  versionsByID_.erase(id);
  currentVersionByID_.erase(id);
  std::erase(order_, id);
  saveData();
  if (onDelete_) onDelete_(id);

  if (!wasGlobal && devices.empty()) {
    save();
    return;
  }
  // The name that sorts first by code point (UTF-8 byte order is code point
  // order); equal names go by id.
  std::optional<std::string> replacement;
  const WidgetManifest* best = nullptr;
  for (const auto& [candidate, manifest] : manifestByID_) {
    if (!best || manifest.name < best->name) {
      best = &manifest;
      replacement = candidate;
    }
  }
  if (wasGlobal) activeWidgetId_ = replacement;
  for (const auto& device : devices) {
    if (replacement) {
      activeByDevice_.insert_or_assign(device, *replacement);
    } else {
      activeByDevice_.erase(device);
    }
  }
  activeVersion_ += 1;
  save();
  if (!replacement) return;
  for (const auto& device : devices) notifyChange(control::SetActiveWidget{*replacement}, device);
}

DataEnvelope HubStore::setData(std::string_view widgetId, JSONValue value, double now) {
  std::promise<void> saved;
  auto future = saved.get_future();
  auto envelope = setData(widgetId, std::move(value), now, [&saved] { saved.set_value(); });
  future.wait();
  return envelope;
}

DataEnvelope HubStore::setData(std::string_view widgetId, JSONValue value, double now, std::function<void()> saved) {
  DataEnvelope envelope{std::string(widgetId), std::move(value), now};
  std::uint64_t change = 0;
  {
    std::lock_guard lock(mutex_);
    dataByID_.insert_or_assign(envelope.widgetId, envelope);
    // Screens need not wait for the disk: the value is queued first, then saved.
    if (onDataChange_) onDataChange_(envelope.widgetId, envelope);
    change = dataChanged();
  }
  // Outside the lock: other pushes go on meanwhile and share the write.
  whenDataSaved(change, std::move(saved));
  return envelope;
}

std::optional<DataEnvelope> HubStore::data(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = dataByID_.find(widgetId);
  if (found == dataByID_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> HubStore::html(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = htmlByID_.find(widgetId);
  if (found == htmlByID_.end()) return std::nullopt;
  return found->second;
}

std::optional<Bytes> HubStore::iconPNG(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = iconBytesByID_.find(widgetId);
  if (found == iconBytesByID_.end()) return std::nullopt;
  return found->second;
}

}  // namespace dovel
