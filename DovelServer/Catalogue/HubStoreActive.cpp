/*
 * Tracks which widget is shown globally and per device, the catalogue order, deletion, and pushed
 * widget data. Mutations run under mutex_ and follow the before/commit pattern. Active-widget
 * changes increment activeVersion and call notifyChange. Deletion is split in two: removeWidget
 * clears the state under the lock, and the delete hook runs after the lock is released. Pushed
 * data goes through storeData, which rejects non-finite numbers, hands the value to data_,
 * announces it through onDataChange_, and reports the outcome through a callback. The blocking
 * setData waits on that callback through a promise.
 */
#include <algorithm>
#include <cmath>
#include <future>

#include "DovelServer/Catalogue/HubStore.hpp"

// Which widget each device shows, the catalogue order, deletion and pushed data.

namespace dovel {

// The caller must hold mutex_. An unknown id returns false and changes nothing.
bool HubStore::setActiveLocked(const std::string& id) {
  if (!state_.manifestByID.contains(id)) return false;
  state_.activeWidgetId = id;
  // Devices that chose a widget of their own follow the global choice.
  state_.activeByDevice.followAll();
  // activeVersion rises on every active change, so a reader of active() can tell that the choice
  // moved.
  state_.activeVersion += 1;
  notifyChange(control::SetActiveWidget{id}, std::nullopt);
  return true;
}

StoreChange HubStore::setActive(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (!state_.manifestByID.contains(id)) return StoreFailure::notFound;
  CatalogueState before = state_;
  // The result is ignored because the id was checked just above.
  setActiveLocked(std::string(id));
  return commit(std::move(before));
}

StoreChange HubStore::setActive(std::string_view idText, std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  if (!state_.manifestByID.contains(idText)) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(idText);
  const std::string device(forDevice);
  // Only this device's record changes; the global choice stays, and the notification is addressed
  // to this device alone.
  state_.activeByDevice.set(device, id);
  state_.activeVersion += 1;
  notifyChange(control::SetActiveWidget{id}, device);
  return commit(std::move(before));
}

std::optional<std::string> HubStore::ensureActive(std::string_view forDevice) {
  std::lock_guard lock(mutex_);
  // If the device's shown widget still exists, it is returned with no commit.
  if (auto shown = state_.activeByDevice.shownBy(forDevice, state_.activeWidgetId);
      shown && state_.manifestByID.contains(*shown)) {
    return shown;
  }
  if (!state_.activeWidgetId) return std::nullopt;
  CatalogueState before = state_;
  // Here the device's shown widget is missing or was deleted. The device is recorded as following
  // the global widget, which is then returned.
  state_.activeByDevice.follow(std::string(forDevice));
  // Unsaved, the device still shows the global widget: only its record is missing.
  (void)commit(std::move(before));
  return state_.activeWidgetId;
}

StoreChange HubStore::forgetDevice(std::string_view deviceId) {
  std::lock_guard lock(mutex_);
  // An unknown device returns a default StoreChange without committing.
  if (!state_.activeByDevice.contains(deviceId)) return {};
  CatalogueState before = state_;
  state_.activeByDevice.forget(deviceId);
  return commit(std::move(before));
}

ActiveWidget HubStore::active(const std::optional<std::string>& forDevice) {
  std::lock_guard lock(mutex_);
  ActiveWidget result;
  result.id = state_.activeWidgetId;
  if (forDevice) {
    if (auto shown = state_.activeByDevice.shownBy(*forDevice, state_.activeWidgetId)) result.id = std::move(shown);
  }
  result.version = state_.activeVersion;
  return result;
}

ListWidgetsResult HubStore::list(const std::optional<std::string>& forDevice) {
  std::lock_guard lock(mutex_);
  ListWidgetsResult result;
  for (const auto& id : state_.order) {
    if (auto manifest = state_.manifestByID.find(id); manifest != state_.manifestByID.end()) {
      result.widgets.push_back(manifest->second);
      auto live = state_.currentVersionByID.find(id);
      // liveVersion is set only when the current version differs from the manifest's version.
      if (live != state_.currentVersionByID.end() && live->second != manifest->second.version) {
        result.widgets.back().liveVersion = live->second;
      }
    }
  }
  result.activeWidgetId = state_.activeWidgetId;
  if (forDevice) {
    if (auto shown = state_.activeByDevice.shownBy(*forDevice, state_.activeWidgetId)) {
      result.activeWidgetId = std::move(shown);
    }
  }
  return result;
}

std::size_t HubStore::count() {
  std::lock_guard lock(mutex_);
  return state_.manifestByID.size();
}

bool HubStore::contains(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  return state_.manifestByID.contains(widgetId);
}

// Example: order [a, b, c] with ids [c, x, c], where x is unknown, gives [c, a, b]. Unknown and
// repeated ids are dropped, and unlisted widgets follow in their previous relative order.
StoreChange HubStore::setOrder(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> order;
  auto listed = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) != order.end(); };
  for (const auto& id : ids) {
    if (state_.manifestByID.contains(id) && !listed(id)) order.push_back(id);
  }
  for (const auto& id : state_.order) {
    if (state_.manifestByID.contains(id) && !listed(id)) order.push_back(id);
  }
  CatalogueState before = state_;
  state_.order = std::move(order);
  return commit(std::move(before));
}

StoreChange HubStore::delete_(std::string_view idText) {
  const std::string id(idText);
  DeleteHook deleted;
  // mutex_ is taken only inside removeWidget, so it is already released when the hook runs.
  const StoreChange change = removeWidget(id, deleted);
  // Outside the lock: what the hook removes may wait for other locks and
  // the disk, and no reader of the catalogue waits with it.
  if (deleted) deleted(id);
  return change;
}

StoreChange HubStore::removeWidget(const std::string& id, DeleteHook& deleted) {
  std::lock_guard lock(mutex_);
  // If data_ fails to erase the widget's data, that failure is returned and the catalogue keeps
  // the widget.
  if (auto erased = data_.erase(id); !erased) return erased;
  CatalogueState before = state_;
  const bool wasGlobal = state_.activeWidgetId == id;
  std::vector<std::string> devices;
  for (const auto& [device, widget] : state_.activeByDevice.entries()) {
    // An empty entry means the device follows the global choice. Such a device counts as showing
    // the deleted widget only when that widget was the global one.
    if (widget.empty() ? wasGlobal : widget == id) devices.push_back(device);
  }

  state_.htmlByID.erase(id);
  state_.manifestByID.erase(id);
  state_.actionsByWidget.erase(id);
  state_.consentedWidgets.erase(id);
  state_.iconBytesByID.erase(id);
  state_.versionsByID.erase(id);
  state_.currentVersionByID.erase(id);
  std::erase(state_.order, id);

  if (wasGlobal || !devices.empty()) {
    // The name that sorts first by code point (UTF-8 byte order is code point
    // order); equal names go by id.
    std::optional<std::string> replacement;
    const WidgetManifest* best = nullptr;
    // Example: "Clock"/id b, "Clock"/id a and "Alarm"/id c pick c. Between the two Clocks, the
    // strict < keeps the first in map order, which is a.
    for (const auto& [candidate, manifest] : state_.manifestByID) {
      if (!best || manifest.name < best->name) {
        best = &manifest;
        replacement = candidate;
      }
    }
    // When no widgets remain, the global choice becomes nullopt and affected devices are
    // forgotten.
    if (wasGlobal) state_.activeWidgetId = replacement;
    for (const auto& device : devices) {
      if (replacement) {
        state_.activeByDevice.set(device, *replacement);
        notifyChange(control::SetActiveWidget{*replacement}, device);
      } else {
        state_.activeByDevice.forget(device);
      }
    }
    state_.activeVersion += 1;
  }
  const StoreChange change = commit(std::move(before));
  // The hook is handed out only after a successful commit; delete_ calls it.
  if (change) deleted = onDelete_;
  return change;
}

namespace {

// Numbers must be finite, and arrays and objects are checked recursively. Strings, booleans and
// null pass.
bool isFinite(const JSONValue& value) {
  if (const auto* number = value.ifNumber()) return std::isfinite(*number);
  if (const auto* array = value.ifArray()) return std::all_of(array->begin(), array->end(), isFinite);
  if (const auto* object = value.ifObject()) {
    return std::all_of(object->begin(), object->end(), [](const auto& member) { return isFinite(member.second); });
  }
  return true;
}

}  // namespace

StoreChange HubStore::setData(std::string_view widgetId, JSONValue value, double now) {
  // Blocks until the callback passed below has been called, whether storeData calls it directly or
  // data_ calls it later.
  std::promise<StoreChange> saved;
  auto future = saved.get_future();
  setData(widgetId, std::move(value), now, [&saved](StoreChange change) { saved.set_value(change); });
  return future.get();
}

void HubStore::setData(std::string_view widgetId, JSONValue value, double now, std::function<void(StoreChange)> saved) {
  storeData(widgetId, std::move(value), now, std::move(saved), false);
}

void HubStore::setWidgetData(std::string_view widgetId, JSONValue value, double now,
                             std::function<void(StoreChange)> saved) {
  // Unlike setData, this rejects ids that are not in the catalogue.
  storeData(widgetId, std::move(value), now, std::move(saved), true);
}

void HubStore::storeData(std::string_view widgetId, JSONValue value, double now, std::function<void(StoreChange)> saved,
                         bool catalogueOnly) {
  // Refused at the door: one such number would make data.json unwritable.
  if (!isFinite(value) || !std::isfinite(now)) return saved(StoreFailure::notFinite);
  DataEnvelope envelope{std::string(widgetId), std::move(value), now};
  std::optional<StoreChange> settled;
  {
    std::unique_lock lock(mutex_);
    if (catalogueOnly && !state_.manifestByID.contains(widgetId)) {
      lock.unlock();
      return saved(StoreFailure::notFound);
    }
    // A returned value means the outcome is known now, and saved is called below. An empty result
    // leaves the call to data_, which was given saved.
    settled = data_.set(envelope, saved);
    // Screens need not wait for the disk: the value is announced as it is
    // handed to the writer, in the order of the store's changes.
    if ((!settled || *settled) && onDataChange_) onDataChange_(envelope.widgetId, envelope);
  }
  // Outside the lock: other pushes go on meanwhile and share the write.
  if (settled) saved(*settled);
}

std::optional<DataEnvelope> HubStore::data(std::string_view widgetId) { return data_.get(widgetId); }
std::optional<std::string> HubStore::html(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = state_.htmlByID.find(widgetId);
  if (found == state_.htmlByID.end()) return std::nullopt;
  return *found->second;
}

// Returns the stored pointer, whereas html() copies the string into its optional.
std::shared_ptr<const std::string> HubStore::sharedHTML(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = state_.htmlByID.find(widgetId);
  if (found == state_.htmlByID.end()) return nullptr;
  return found->second;
}

std::optional<Bytes> HubStore::iconPNG(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = state_.iconBytesByID.find(widgetId);
  if (found == state_.iconBytesByID.end()) return std::nullopt;
  return found->second;
}

}  // namespace dovel
