#include <algorithm>

#include "DovelServer/Catalogue/HubStore.hpp"

// Actions, consent and the adoption of built-in widgets. None calls a hook.

namespace dovel {

namespace {

std::vector<ActionDefinition> definitionsOf(const ActionTable& table) {
  std::vector<ActionDefinition> result;
  result.reserve(table.size());
  for (const auto& [actionId, definition] : table) result.push_back(definition);
  return result;
}

}  // namespace

// The one place a widget's table changes. Consent survives only a table that
// is non-empty and whose every definition equals the consented one of the
// same id: dropping actions keeps it, adding or changing any withdraws it.
void HubStore::replaceActions(const std::string& id, ActionTable table) {
  const bool consented = consentedWidgets_.contains(id);
  const ActionTable previous = consented ? actionsByWidget_[id] : ActionTable{};
  bool keep = consented && !table.empty();
  for (const auto& [actionId, definition] : table) {
    if (!keep) break;
    auto before = previous.find(actionId);
    keep = before != previous.end() && before->second == definition;
  }
  actionsByWidget_.insert_or_assign(id, std::move(table));
  if (!keep) consentedWidgets_.erase(id);
}

// The current version's history entry carries the table, so that a revert
// to it restores the actions too.
void HubStore::setCurrentVersionActions(const std::string& id) {
  auto history = versionsByID_.find(id);
  auto current = currentVersionByID_.find(id);
  if (history == versionsByID_.end() || current == currentVersionByID_.end()) return;
  auto entry = std::find_if(history->second.begin(), history->second.end(),
                            [&](const StoredVersion& v) { return v.version == current->second; });
  if (entry != history->second.end()) entry->actions = actionsByWidget_[id];
}

bool HubStore::registerAction(std::string_view widgetId, const ActionDefinition& definition) {
  std::lock_guard lock(mutex_);
  if (!manifestByID_.contains(widgetId)) return false;
  const std::string id(widgetId);
  ActionTable table;
  if (auto existing = actionsByWidget_.find(id); existing != actionsByWidget_.end()) table = existing->second;
  table.insert_or_assign(definition.actionId, definition);
  replaceActions(id, std::move(table));
  setCurrentVersionActions(id);
  save();
  return true;
}

bool HubStore::setActions(std::string_view widgetId, const std::vector<ActionDefinition>& definitions) {
  std::lock_guard lock(mutex_);
  if (!manifestByID_.contains(widgetId)) return false;
  const std::string id(widgetId);
  ActionTable table;
  for (const auto& definition : definitions) table.insert_or_assign(definition.actionId, definition);
  replaceActions(id, std::move(table));
  setCurrentVersionActions(id);
  save();
  return true;
}

std::optional<ActionDefinition> HubStore::action(std::string_view widgetId, std::string_view actionId) {
  std::lock_guard lock(mutex_);
  auto table = actionsByWidget_.find(widgetId);
  if (table == actionsByWidget_.end()) return std::nullopt;
  auto found = table->second.find(std::string(actionId));
  if (found == table->second.end()) return std::nullopt;
  return found->second;
}

ActionForRun HubStore::actionForRun(std::string_view widgetId, std::string_view actionId) {
  std::lock_guard lock(mutex_);
  auto table = actionsByWidget_.find(widgetId);
  if (table == actionsByWidget_.end()) return {};
  auto found = table->second.find(std::string(actionId));
  if (found == table->second.end()) return {};
  return {found->second, consentedWidgets_.contains(widgetId)};
}

std::vector<ActionDefinition> HubStore::declaredActions(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto table = actionsByWidget_.find(widgetId);
  if (table == actionsByWidget_.end()) return {};
  return definitionsOf(table->second);
}

bool HubStore::approveConsent(std::string_view widgetId, const std::vector<ActionDefinition>& shown) {
  std::lock_guard lock(mutex_);
  auto table = actionsByWidget_.find(widgetId);
  if (table == actionsByWidget_.end() || table->second.empty() || table->second.size() != shown.size()) return false;
  // A table replaced after the person was asked is not what they allowed.
  for (const auto& definition : shown) {
    auto current = table->second.find(definition.actionId);
    if (current == table->second.end() || current->second != definition) return false;
  }
  consentedWidgets_.insert(std::string(widgetId));
  save();
  return true;
}

void HubStore::revokeConsent(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto found = consentedWidgets_.find(widgetId);
  if (found == consentedWidgets_.end()) return;
  consentedWidgets_.erase(found);
  save();
}

bool HubStore::isConsented(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  return consentedWidgets_.contains(widgetId);
}

std::vector<PendingConsent> HubStore::pendingConsent() {
  std::lock_guard lock(mutex_);
  std::vector<PendingConsent> result;
  for (const auto& id : order_) {
    auto table = actionsByWidget_.find(id);
    auto manifest = manifestByID_.find(id);
    if (table == actionsByWidget_.end() || table->second.empty() || consentedWidgets_.contains(id) ||
        manifest == manifestByID_.end()) {
      continue;
    }
    result.push_back({id, manifest->second.name, definitionsOf(table->second)});
  }
  return result;
}

bool HubStore::adoptBuiltIn(std::string_view name, std::string_view slug, std::int64_t version) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, manifest] : manifestByID_) {
    if (manifest.builtInSlug == slug) return false;
  }
  for (const auto& id : order_) {
    auto manifest = manifestByID_.find(id);
    if (manifest == manifestByID_.end() || manifest->second.builtInSlug || manifest->second.name != name) continue;
    manifest->second.builtInSlug = std::string(slug);
    manifest->second.builtInVersion = version;
    manifest->second.source = WidgetSource::builtin;
    save();
    return true;
  }
  return false;
}

}  // namespace dovel
