#include "DovelServer/Catalogue/HubStore.hpp"

#include <algorithm>
#include <chrono>

#include "DovelServer/Catalogue/StoreFile.hpp"
#include "DovelServer/Pairing/RandomUUID.hpp"

// Publishing, versions and icons. Active widgets, order and data are in
// HubStoreActive.cpp, actions and consent in HubStoreActions.cpp, the files
// in HubStorePersistence.cpp.

namespace dovel {

namespace {

HubStoreEnvironment completed(HubStoreEnvironment environment) {
  if (!environment.now) {
    environment.now = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
  if (!environment.newWidgetId) environment.newWidgetId = randomUUID;
  return environment;
}

std::optional<std::filesystem::path> inFolder(const std::optional<std::filesystem::path>& folder, const char* name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

HubStore::HubStore(std::optional<std::filesystem::path> persistenceDirectory, HubStoreEnvironment environment)
    : fileURL_(inFolder(persistenceDirectory, "widgets.json")),
      dataURL_(inFolder(persistenceDirectory, "data.json")),
      environment_(completed(std::move(environment))) {
  std::lock_guard lock(mutex_);
  load();
  if (dataURL_) {
    // A failed write leaves the previous file; memory stays authoritative
    // and the next successful write carries every change.
    dataFile_ = std::make_unique<StoreFileCommitter>(
        [file = *dataURL_](std::string_view text) { (void)writeFileAtomically(file, text, {}); });
  }
}

void HubStore::setOnChange(ChangeHook hook) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(hook);
}

void HubStore::setOnDataChange(DataChangeHook hook) {
  std::lock_guard lock(mutex_);
  onDataChange_ = std::move(hook);
}

void HubStore::setOnDelete(DeleteHook hook) {
  std::lock_guard lock(mutex_);
  onDelete_ = std::move(hook);
}

void HubStore::notifyChange(const ControlMessage& message, const std::optional<std::string>& deviceId) {
  if (onChange_) onChange_(message, deviceId);
}

// A png icon arrives as base64 and is kept as bytes beside a manifest icon
// holding their digest; bad base64 leaves the widget without an icon.
std::optional<WidgetIcon> HubStore::handleIcon(const std::string& id, const WidgetIcon& icon) {
  if (icon.kind != WidgetIcon::Kind::png) {
    iconBytesByID_.erase(id);
    return icon;
  }
  auto bytes = bytesFromBase64(icon.value);
  if (!bytes) {
    iconBytesByID_.erase(id);
    return std::nullopt;
  }
  auto digest = sha256Hex(*bytes);
  iconBytesByID_.insert_or_assign(id, std::move(*bytes));
  return WidgetIcon{WidgetIcon::Kind::png, std::move(digest)};
}

void HubStore::recordVersion(const std::string& id, std::optional<std::string> note) {
  auto manifest = manifestByID_.find(id);
  auto html = htmlByID_.find(id);
  if (manifest == manifestByID_.end() || html == htmlByID_.end()) return;
  StoredVersion entry;
  entry.version = manifest->second.version;
  entry.html = html->second;
  entry.htmlHash = manifest->second.htmlHash;
  entry.updatedAt = environment_.now();
  entry.note = std::move(note);
  entry.builtInVersion = manifest->second.builtInVersion;
  entry.templateHash = manifest->second.templateHash;
  entry.icon = manifest->second.icon;
  if (auto bytes = iconBytesByID_.find(id); bytes != iconBytesByID_.end()) entry.iconPNG = StoredBytes{bytes->second};
  auto actions = actionsByWidget_.find(id);
  entry.actions = actions == actionsByWidget_.end() ? ActionTable{} : actions->second;
  auto& history = versionsByID_[id];
  history.push_back(std::move(entry));
  if (history.size() > maxVersions) history.erase(history.begin(), history.end() - maxVersions);
}

std::string HubStore::publish(std::string_view name, std::string_view html, PublishOptions options) {
  std::lock_guard lock(mutex_);
  return publishLocked(name, html, std::move(options));
}

std::optional<std::string> HubStore::publishIfRoom(std::string_view name, std::string_view html,
                                                   PublishOptions options) {
  std::lock_guard lock(mutex_);
  if (manifestByID_.size() >= maxWidgets) return std::nullopt;
  return publishLocked(name, html, std::move(options));
}

std::string HubStore::publishLocked(std::string_view name, std::string_view html, PublishOptions options) {
  auto& [refreshMs, icon, builtInSlug, builtInVersion, source] = options;
  std::string id = environment_.newWidgetId();
  htmlByID_.insert_or_assign(id, std::string(html));
  WidgetManifest manifest;
  manifest.id = id;
  manifest.name = std::string(name);
  manifest.refreshMs = refreshMs.value_or(defaultRefreshMs);
  manifest.htmlHash = sha256Hex(html);
  manifest.version = 1;
  manifest.publishedAt = environment_.now();
  if (icon) {
    manifest.icon = handleIcon(id, *icon);
  } else {
    iconBytesByID_.erase(id);
  }
  manifest.builtInVersion = builtInVersion;
  if (builtInSlug) {
    manifest.templateHash = manifest.htmlHash;
    if (!source) source = WidgetSource::builtin;
  }
  manifest.builtInSlug = std::move(builtInSlug);
  manifest.source = source;
  manifestByID_.insert_or_assign(id, std::move(manifest));
  versionsByID_[id].clear();
  currentVersionByID_.insert_or_assign(id, 1);
  recordVersion(id, std::nullopt);
  if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
  if (!activeWidgetId_) {
    setActiveLocked(id);
  } else {
    save();
  }
  return id;
}

std::string HubStore::publishWithID(std::string_view idText, std::string_view html, PublishWithIDOptions options) {
  std::lock_guard lock(mutex_);
  auto& [name, refreshMs, icon] = options;
  std::string id(idText);
  htmlByID_.insert_or_assign(id, std::string(html));
  WidgetManifest manifest;
  manifest.id = id;
  manifest.name = name ? std::move(*name) : id;
  manifest.refreshMs = refreshMs.value_or(defaultRefreshMs);
  manifest.htmlHash = sha256Hex(html);
  manifest.version = 1;
  if (auto existing = manifestByID_.find(id); existing != manifestByID_.end() && existing->second.publishedAt) {
    manifest.publishedAt = existing->second.publishedAt;
  } else {
    manifest.publishedAt = environment_.now();
  }
  if (icon) {
    manifest.icon = handleIcon(id, *icon);
  } else {
    iconBytesByID_.erase(id);
  }
  manifestByID_.insert_or_assign(id, std::move(manifest));
  versionsByID_[id].clear();
  currentVersionByID_.insert_or_assign(id, 1);
  recordVersion(id, std::nullopt);
  if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
  save();
  return id;
}

bool HubStore::update(std::string_view idText, std::string_view html, UpdateOptions options) {
  std::lock_guard lock(mutex_);
  auto& [icon, note, builtInVersion, refreshMs] = options;
  auto found = manifestByID_.find(idText);
  if (found == manifestByID_.end()) return false;
  const std::string id(idText);
  auto& manifest = found->second;
  manifest.version += 1;
  manifest.htmlHash = sha256Hex(html);
  if (icon) manifest.icon = handleIcon(id, *icon);
  if (builtInVersion) {
    manifest.builtInVersion = builtInVersion;
    manifest.templateHash = manifest.htmlHash;
  }
  if (refreshMs) manifest.refreshMs = *refreshMs;
  htmlByID_.insert_or_assign(id, std::string(html));
  currentVersionByID_.insert_or_assign(id, manifest.version);
  recordVersion(id, std::move(note));
  announceReload(id);
  save();
  return true;
}

std::vector<WidgetVersion> HubStore::versions(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::vector<WidgetVersion> result;
  auto history = versionsByID_.find(id);
  if (history == versionsByID_.end() || !manifestByID_.contains(id)) return result;
  auto current = currentVersionByID_.find(id);
  for (auto entry = history->second.rbegin(); entry != history->second.rend(); ++entry) {
    WidgetVersion listed;
    listed.version = entry->version;
    listed.htmlHash = entry->htmlHash;
    listed.updatedAt = entry->updatedAt;
    listed.note = entry->note;
    listed.isCurrent = current != currentVersionByID_.end() && current->second == entry->version;
    // A built-in version means something only while the HTML is the template.
    if (entry->templateHash && *entry->templateHash == entry->htmlHash) listed.builtInVersion = entry->builtInVersion;
    result.push_back(std::move(listed));
  }
  return result;
}

bool HubStore::revert(std::string_view idText, std::int64_t toVersion) {
  std::lock_guard lock(mutex_);
  auto found = manifestByID_.find(idText);
  auto history = versionsByID_.find(idText);
  if (found == manifestByID_.end() || history == versionsByID_.end()) return false;
  auto entry = std::find_if(history->second.begin(), history->second.end(),
                            [&](const StoredVersion& v) { return v.version == toVersion; });
  if (entry == history->second.end()) return false;
  const std::string id(idText);
  const StoredVersion chosen = *entry;
  auto& manifest = found->second;
  htmlByID_.insert_or_assign(id, chosen.html);
  manifest.htmlHash = chosen.htmlHash;
  if (chosen.actions) {
    manifest.builtInVersion = chosen.builtInVersion;
    manifest.templateHash = chosen.templateHash;
    manifest.icon = chosen.icon;
    if (chosen.iconPNG) {
      iconBytesByID_.insert_or_assign(id, chosen.iconPNG->bytes);
    } else {
      iconBytesByID_.erase(id);
    }
  }
  currentVersionByID_.insert_or_assign(id, toVersion);
  if (chosen.actions) replaceActions(id, *chosen.actions);
  announceReload(id);
  save();
  return true;
}

bool HubStore::setIcon(std::string_view idText, const WidgetIcon& icon) {
  std::lock_guard lock(mutex_);
  auto found = manifestByID_.find(idText);
  if (found == manifestByID_.end()) return false;
  const std::string id(idText);
  found->second.icon = handleIcon(id, icon);
  auto& history = versionsByID_[id];
  auto current = currentVersionByID_[id];
  auto entry =
      std::find_if(history.begin(), history.end(), [&](const StoredVersion& v) { return v.version == current; });
  if (entry != history.end()) {
    entry->icon = found->second.icon;
    auto bytes = iconBytesByID_.find(id);
    entry->iconPNG = bytes == iconBytesByID_.end() ? std::nullopt : std::optional(StoredBytes{bytes->second});
  }
  save();
  return true;
}

bool HubStore::isShown(const std::string& id) const {
  if (activeWidgetId_ == id) return true;
  return std::any_of(activeByDevice_.begin(), activeByDevice_.end(),
                     [&](const auto& entry) { return entry.second == id; });
}

void HubStore::announceReload(const std::string& id) {
  if (!isShown(id)) return;
  activeVersion_ += 1;
  notifyChange(control::Reload{id}, std::nullopt);
}

}  // namespace dovel
