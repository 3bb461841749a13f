/*
 * Publishes widgets, records and reverts their versions, and stores their icons for HubStore. Each
 * public mutator takes mutex_ and copies state_ into `before`. It then changes state_ through the
 * locked helpers, which queue screen messages with notifyChange. commit then writes the difference
 * to the journal, tells the screens, and syncs. If the write or the sync fails, commit puts
 * `before` back and, after a failed sync, sends messages restoring what the screens showed.
 */
#include "DovelServer/Catalogue/HubStore.hpp"

#include <algorithm>
#include <chrono>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Catalogue/RandomUUID.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

// Publishing, versions and icons. Active widgets, order and data are in
// HubStoreActive.cpp, actions and consent in HubStoreActions.cpp, the files
// in HubStorePersistence.cpp.

namespace dovel {

namespace {

// Fills in whichever of the clock and the id source the caller left empty. The clock keeps
// fractions of a second.
HubStoreEnvironment completed(HubStoreEnvironment environment) {
  if (!environment.now) {
    environment.now = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
  if (!environment.newWidgetId) environment.newWidgetId = randomUUID;
  return environment;
}

// With no folder both file paths come out absent together, which is what keeps the store in memory
// only.
std::optional<std::filesystem::path> inFolder(const std::optional<std::filesystem::path>& folder, const char* name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

HubStore::HubStore(std::optional<std::filesystem::path> persistenceDirectory, HubStoreEnvironment environment)
    : fileURL_(inFolder(persistenceDirectory, "widgets.json")),
      dataURL_(inFolder(persistenceDirectory, "data.json")),
      environment_(completed(std::move(environment))),
      data_(dataURL_) {
  // Held so that load and logNamesReadAlike run under mutex_, as they require.
  std::lock_guard lock(mutex_);
  // Opened before load so that loading can replay the journal over widgets.json.
  if (fileURL_) journal_.emplace(fileURL_->parent_path() / "widgets.journal", environment_.syncJournal);
  load();
  logNamesReadAlike();
}

namespace {

// A name in a log line: as JSON writes it, with what shows nothing escaped.
std::string loggedName(const std::string& name) {
  // appendJSONString quotes and escapes the name. unseenEscaped then spells out invisible
  // characters, so two names that read alike still differ in the log.
  std::string quoted;
  appendJSONString(quoted, name);
  return unseenEscaped(quoted, UnicodeEscape::json);
}

}  // namespace

void HubStore::logNamesReadAlike() {
  constexpr std::string_view mend = "delete one (to keep it, publish it again under another name first)";
  std::map<std::string, std::string> firstIdByRead;
  std::map<std::string, std::string> idByRead;
  // Ids are read through nameAsRead as well, so a name that matches an id only in case or
  // invisible characters still counts. When two ids read alike, emplace keeps the first.
  for (const auto& [id, manifest] : state_.manifestByID) idByRead.emplace(nameAsRead(id), id);
  for (const auto& id : state_.order) {
    auto manifest = state_.manifestByID.find(id);
    if (manifest == state_.manifestByID.end()) continue;
    // Goes through the cache, which also warms it for publishIfNameFree.
    const auto& read = storedNameAsRead(id, manifest->second.name);
    // The `!= id` test skips a widget whose name reads as its own id, as publishWithID makes by
    // default.
    if (auto owner = idByRead.find(read); owner != idByRead.end() && owner->second != id) {
      hubLog().error("widget " + id + " (" + loggedName(manifest->second.name) + ") has a name that reads as widget " +
                     owner->second + "'s id: tools refuse that text as naming both; " + std::string(mend));
    }
    // Example: order [a, b] with a named "Notes" and b named "NOTES". a claims the read form, b's
    // try_emplace fails, and one error names both.
    auto [first, added] = firstIdByRead.try_emplace(read, id);
    if (added) continue;
    hubLog().error("widgets " + first->second + " (" + loggedName(state_.manifestByID.at(first->second).name) +
                   ") and " + id + " (" + loggedName(manifest->second.name) +
                   ") have names that read as one: tools must name them by id; " + std::string(mend));
  }
}

// Folding here leaves every journal entry in widgets.json when the store closes.
HubStore::~HubStore() { foldJournal(); }

void HubStore::foldJournal() {
  std::lock_guard lock(mutex_);
  // The running fold takes no lock of the store's, so it can end meanwhile.
  if (folding_.valid()) folding_.wait();
  // Folds on this thread with the lock held, up to the journal's present end. Nothing happens
  // without a journal or with an empty one.
  if (journal_ && journal_->size() > 0) fold(state_, journal_->size());
}

// Set under the lock because commit calls onChange_ with mutex_ held.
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

void HubStore::notifyChange(ControlMessage message, std::optional<std::string> deviceId) {
  // Only queued here: commit sends these, so a change whose journal write fails never reaches the
  // screens.
  unsentChanges_.push_back({std::move(message), std::move(deviceId)});
}

StoreChange HubStore::commit(CatalogueState before) {
  auto messages = std::move(unsentChanges_);
  // A moved-from vector is valid but unspecified, so it is cleared to start the next change empty.
  unsentChanges_.clear();
  auto tell = [this](const std::vector<ScreenMessage>& told) {
    if (!onChange_) return;
    for (const auto& [message, deviceId] : told) onChange_(message, deviceId);
  };
  std::optional<StoreJournal::Written> entry;
  // A failed write has told no screen yet, so only memory is put back.
  if (auto written = writeChange(before, entry); !written) {
    state_ = std::move(before);
    return written;
  }
  // The sync is most of a change's time: screens need not wait for it.
  tell(messages);
  if (auto synced = syncChange(std::move(entry)); !synced) {
    // Computed before `before` is moved into state_, since it reads `before`.
    tell(messagesRestoring(before, messages));
    state_ = std::move(before);
    return synced;
  }
  return {};
}

// A png icon arrives as base64 and is kept as bytes beside a manifest icon
// holding their digest; bad base64 leaves the widget without an icon.
std::optional<WidgetIcon> HubStore::handleIcon(const std::string& id, const WidgetIcon& icon) {
  if (icon.kind != WidgetIcon::Kind::png) {
    state_.iconBytesByID.erase(id);
    return icon;
  }
  auto bytes = bytesFromBase64(icon.value);
  if (!bytes) {
    state_.iconBytesByID.erase(id);
    return std::nullopt;
  }
  // The manifest's png icon then holds this digest instead of the base64; the bytes live only in
  // iconBytesByID.
  auto digest = sha256Hex(*bytes);
  state_.iconBytesByID.insert_or_assign(id, std::move(*bytes));
  return WidgetIcon{WidgetIcon::Kind::png, std::move(digest)};
}

void HubStore::recordVersion(const std::string& id, std::optional<std::string> note) {
  auto manifest = state_.manifestByID.find(id);
  auto html = state_.htmlByID.find(id);
  // Does nothing unless the widget has both a manifest and HTML.
  if (manifest == state_.manifestByID.end() || html == state_.htmlByID.end()) return;
  StoredVersion entry;
  entry.version = manifest->second.version;
  entry.html = *html->second;
  entry.htmlHash = manifest->second.htmlHash;
  entry.updatedAt = environment_.now();
  entry.note = std::move(note);
  entry.builtInVersion = manifest->second.builtInVersion;
  entry.templateHash = manifest->second.templateHash;
  entry.icon = manifest->second.icon;
  if (auto bytes = state_.iconBytesByID.find(id); bytes != state_.iconBytesByID.end())
    entry.iconPNG = StoredBytes{bytes->second};
  auto actions = state_.actionsByWidget.find(id);
  // Every entry recorded here carries an action table, possibly an empty one. That is what lets
  // revert restore its icon and built-in fields.
  entry.actions = actions == state_.actionsByWidget.end() ? ActionTable{} : actions->second;
  auto& history = state_.versionsByID[id];
  history.push_back(std::make_shared<const StoredVersion>(std::move(entry)));
  // Keeps the newest maxVersions entries. Example: with a limit of 20 and 21 entries, the range
  // erased holds only the oldest one.
  if (history.size() > maxVersions) history.erase(history.begin(), history.end() - maxVersions);
}

Expected<std::string, StoreFailure> HubStore::publish(std::string_view name, std::string_view html,
                                                      PublishOptions options) {
  std::lock_guard lock(mutex_);
  // Taken before any change, so commit can find the difference and put the state back.
  CatalogueState before = state_;
  auto id = publishLocked(name, html, std::move(options));
  // The new id is returned only once the change is saved.
  if (auto change = commit(std::move(before)); !change) return *change.failure();
  return id;
}

Expected<std::string, StoreFailure> HubStore::publishIfRoom(std::string_view name, std::string_view html,
                                                            PublishOptions options) {
  std::lock_guard lock(mutex_);
  // Checked before the copy, so a refusal costs nothing and changes nothing.
  if (state_.manifestByID.size() >= maxWidgets) return StoreFailure::noRoom;
  CatalogueState before = state_;
  auto id = publishLocked(name, html, std::move(options));
  if (auto change = commit(std::move(before)); !change) return *change.failure();
  return id;
}

Expected<std::string, PublishRefusal> HubStore::publishIfNameFree(std::string_view name, std::string_view html,
                                                                  PublishOptions options) {
  // Read before the lock: a long name holds up no one else.
  auto read = nameAsRead(name);
  std::lock_guard lock(mutex_);
  // Drops cached reads of widgets that no longer exist, so the cache holds only catalogue ids.
  std::erase_if(nameAsReadByID_, [&](const auto& entry) { return !state_.manifestByID.contains(entry.first); });
  for (const auto& [id, manifest] : state_.manifestByID) {
    // storedNameAsRead reads only names changed since they were cached; the rest are compared from
    // the cache.
    if (storedNameAsRead(id, manifest.name) == read) return PublishRefusal(TakenName{id, manifest.name});
  }
  // The name check comes first, so a taken name is reported as TakenName even when the catalogue
  // is full.
  if (state_.manifestByID.size() >= maxWidgets) return PublishRefusal(StoreFailure::noRoom);
  CatalogueState before = state_;
  auto id = publishLocked(name, html, std::move(options));
  if (auto change = commit(std::move(before)); !change) return PublishRefusal(*change.failure());
  // Cached only after the save, reusing the read made before the lock so the new name is not read
  // twice.
  nameAsReadByID_.insert_or_assign(id, NameAsRead{std::string(name), std::move(read)});
  return id;
}

const std::string& HubStore::storedNameAsRead(const std::string& id, const std::string& name) {
  auto [entry, added] = nameAsReadByID_.try_emplace(id);
  // Recomputed for a new entry or when the widget's name has changed since it was read. The
  // returned reference lives in a map node and stays valid until that entry is reassigned or
  // erased.
  if (added || entry->second.name != name) entry->second = NameAsRead{name, nameAsRead(name)};
  return entry->second.read;
}

std::string HubStore::publishLocked(std::string_view name, std::string_view html, PublishOptions options) {
  auto& [refreshMs, icon, builtInSlug, builtInVersion, source] = options;
  // The insert_or_assign calls, the history clear and the order check keep the catalogue
  // consistent even if this yields an id already stored.
  std::string id = environment_.newWidgetId();
  state_.htmlByID.insert_or_assign(id, std::make_shared<const std::string>(html));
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
    // Without an icon, any bytes stored under this id are dropped, so the manifest and the bytes
    // agree.
    state_.iconBytesByID.erase(id);
  }
  manifest.builtInVersion = builtInVersion;
  if (builtInSlug) {
    // A built-in starts with its template hash equal to its HTML hash, which is what lets
    // versions() report its builtInVersion. The source becomes builtin only when a slug is given
    // and no source is.
    manifest.templateHash = manifest.htmlHash;
    if (!source) source = WidgetSource::builtin;
  }
  manifest.builtInSlug = std::move(builtInSlug);
  manifest.source = source;
  state_.manifestByID.insert_or_assign(id, std::move(manifest));
  // Cleared first, so version 1 is the only entry recordVersion leaves.
  state_.versionsByID[id].clear();
  state_.currentVersionByID.insert_or_assign(id, 1);
  recordVersion(id, std::nullopt);
  if (std::find(state_.order.begin(), state_.order.end(), id) == state_.order.end()) state_.order.push_back(id);
  // The first widget published while there is no global choice becomes the global active widget.
  if (!state_.activeWidgetId) setActiveLocked(id);
  return id;
}

StoreChange HubStore::publishWithID(std::string_view idText, std::string_view html, PublishWithIDOptions options) {
  std::lock_guard lock(mutex_);
  CatalogueState before = state_;
  auto& [name, refreshMs, icon] = options;
  std::string id(idText);
  state_.htmlByID.insert_or_assign(id, std::make_shared<const std::string>(html));
  // Built fresh, so the built-in fields and the source of an earlier manifest under this id are
  // not carried over. Only publishedAt may be kept.
  WidgetManifest manifest;
  manifest.id = id;
  manifest.name = name ? std::move(*name) : id;
  manifest.refreshMs = refreshMs.value_or(defaultRefreshMs);
  manifest.htmlHash = sha256Hex(html);
  manifest.version = 1;
  if (auto existing = state_.manifestByID.find(id);
      existing != state_.manifestByID.end() && existing->second.publishedAt) {
    manifest.publishedAt = existing->second.publishedAt;
  } else {
    manifest.publishedAt = environment_.now();
  }
  if (icon) {
    manifest.icon = handleIcon(id, *icon);
  } else {
    state_.iconBytesByID.erase(id);
  }
  state_.manifestByID.insert_or_assign(id, std::move(manifest));
  state_.versionsByID[id].clear();
  state_.currentVersionByID.insert_or_assign(id, 1);
  recordVersion(id, std::nullopt);
  if (std::find(state_.order.begin(), state_.order.end(), id) == state_.order.end()) state_.order.push_back(id);
  // Nothing was queued for the screens here, so commit only saves.
  return commit(std::move(before));
}

StoreChange HubStore::update(std::string_view id, std::string_view html, UpdateOptions options) {
  // Discards the version number that updateToNewVersion answers.
  auto made = updateToNewVersion(id, html, std::move(options));
  if (!made) return made.error();
  return {};
}

Expected<std::int64_t, StoreFailure> HubStore::updateToNewVersion(std::string_view idText, std::string_view html,
                                                                  UpdateOptions options) {
  std::lock_guard lock(mutex_);
  auto& [icon, note, builtInVersion, refreshMs] = options;
  auto found = state_.manifestByID.find(idText);
  // Looked up before the copy, so notFound costs no copy of the state.
  if (found == state_.manifestByID.end()) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(idText);
  // Changed in place: `before` is an independent copy, so it keeps the old manifest.
  auto& manifest = found->second;
  // The number comes from the manifest, not from the current version. Example: at version 4,
  // reverted to 2, the next update makes 5.
  manifest.version += 1;
  manifest.htmlHash = sha256Hex(html);
  if (icon) manifest.icon = handleIcon(id, *icon);
  if (builtInVersion) {
    // Marking the new HTML as the template keeps builtInVersion reported. Without this,
    // templateHash stays as it was, and differing HTML stops versions() from reporting it.
    manifest.builtInVersion = builtInVersion;
    manifest.templateHash = manifest.htmlHash;
  }
  if (refreshMs) manifest.refreshMs = *refreshMs;
  state_.htmlByID.insert_or_assign(id, std::make_shared<const std::string>(html));
  state_.currentVersionByID.insert_or_assign(id, manifest.version);
  const auto made = manifest.version;
  recordVersion(id, std::move(note));
  // Queued before commit so commit sends the reload. The active version moves only for a widget
  // some screen shows.
  announceReload(id);
  if (auto change = commit(std::move(before)); !change) return *change.failure();
  return made;
}

std::vector<WidgetVersion> HubStore::versions(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::vector<WidgetVersion> result;
  auto history = state_.versionsByID.find(id);
  // A history left for a widget without a manifest is not listed.
  if (history == state_.versionsByID.end() || !state_.manifestByID.contains(id)) return result;
  auto current = state_.currentVersionByID.find(id);
  for (auto stored = history->second.rbegin(); stored != history->second.rend(); ++stored) {
    const StoredVersion& entry = **stored;
    WidgetVersion listed;
    listed.version = entry.version;
    listed.htmlHash = entry.htmlHash;
    listed.updatedAt = entry.updatedAt;
    listed.note = entry.note;
    // Compared with currentVersionByID rather than the manifest's version, because the two differ
    // after a revert.
    listed.isCurrent = current != state_.currentVersionByID.end() && current->second == entry.version;
    // A built-in version means something only while the HTML is the template.
    if (entry.templateHash && *entry.templateHash == entry.htmlHash) listed.builtInVersion = entry.builtInVersion;
    result.push_back(std::move(listed));
  }
  return result;
}

StoreChange HubStore::revert(std::string_view idText, std::int64_t toVersion) {
  std::lock_guard lock(mutex_);
  auto found = state_.manifestByID.find(idText);
  auto history = state_.versionsByID.find(idText);
  if (found == state_.manifestByID.end() || history == state_.versionsByID.end()) return StoreFailure::notFound;
  auto entry = std::find_if(history->second.begin(), history->second.end(),
                            [&](const auto& v) { return v->version == toVersion; });
  // notFound comes before the copy, so a missing version changes nothing.
  if (entry == history->second.end()) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(idText);
  const StoredVersion& chosen = **entry;
  auto& manifest = found->second;
  // The recorded HTML is copied into a new shared document. The manifest's version number, refresh
  // interval and name stay as they are.
  state_.htmlByID.insert_or_assign(id, std::make_shared<const std::string>(chosen.html));
  manifest.htmlHash = chosen.htmlHash;
  // Only an entry with an action table restores the built-in fields and the icon.
  if (chosen.actions) {
    manifest.builtInVersion = chosen.builtInVersion;
    manifest.templateHash = chosen.templateHash;
    manifest.icon = chosen.icon;
    if (chosen.iconPNG) {
      state_.iconBytesByID.insert_or_assign(id, chosen.iconPNG->bytes);
    } else {
      state_.iconBytesByID.erase(id);
    }
  }
  state_.currentVersionByID.insert_or_assign(id, toVersion);
  // The actions are replaced after the manifest, by replaceActions.
  if (chosen.actions) replaceActions(id, *chosen.actions);
  announceReload(id);
  return commit(std::move(before));
}

StoreChange HubStore::setIcon(std::string_view idText, const WidgetIcon& icon) {
  std::lock_guard lock(mutex_);
  auto found = state_.manifestByID.find(idText);
  if (found == state_.manifestByID.end()) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(idText);
  found->second.icon = handleIcon(id, icon);
  // operator[] inserts an empty history or a current number of 0 when absent. When no entry has
  // the current number, only the manifest's icon changes.
  auto& history = state_.versionsByID[id];
  auto current = state_.currentVersionByID[id];
  auto entry = std::find_if(history.begin(), history.end(), [&](const auto& v) { return v->version == current; });
  if (entry != history.end()) {
    // Entries are shared and const, so the current one is replaced by a changed copy, and `before`
    // keeps pointing at the old one.
    StoredVersion changed = **entry;
    changed.icon = found->second.icon;
    auto bytes = state_.iconBytesByID.find(id);
    // Follows what handleIcon left: no bytes for a non-png icon or bad base64.
    changed.iconPNG = bytes == state_.iconBytesByID.end() ? std::nullopt : std::optional(StoredBytes{bytes->second});
    *entry = std::make_shared<const StoredVersion>(std::move(changed));
  }
  return commit(std::move(before));
}

bool HubStore::isShown(const std::string& id) const {
  // Devices that follow the global choice have empty entries, so this check covers them.
  if (state_.activeWidgetId == id) return true;
  const auto& devices = state_.activeByDevice.entries();
  return std::any_of(devices.begin(), devices.end(), [&](const auto& entry) { return entry.second == id; });
}

void HubStore::announceReload(const std::string& id) {
  // A widget no screen shows gets no reload, and activeVersion stays.
  if (!isShown(id)) return;
  // Every reload sent moves activeVersion by one.
  state_.activeVersion += 1;
  notifyChange(control::Reload{id}, std::nullopt);
}

}  // namespace dovel
