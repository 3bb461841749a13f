/*
 * Keeps each widget's action table, the consent recorded for it, and the link between a catalogue
 * entry and a built-in widget slug. Each public method takes mutex_, copies state_ as `before`,
 * changes state_ and returns commit(before). replaceActions and setCurrentVersionActions expect
 * that lock to be held already. registerAction and setActions both pass the new table through
 * replaceActions, which decides whether consent survives, and then copy it into the current
 * version's history entry. approveConsent grants consent only when the table still matches what
 * the person was shown.
 */
#include <algorithm>

#include "DovelServer/Catalogue/HubStore.hpp"

// Actions, consent and the adoption of built-in widgets. None calls a hook.

namespace dovel {

namespace {

// The result follows the table's key order, which is ascending action id because ActionTable is a
// std::map.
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
  const bool consented = state_.consentedWidgets.contains(id);
  // Read only when consented. A consented widget with no table gets an empty one inserted here by
  // operator[], and so keeps nothing.
  const ActionTable previous = consented ? state_.actionsByWidget[id] : ActionTable{};
  // Example: consent given for {a, b}. A new {a} with an unchanged a keeps it; {a, c} drops it
  // because c is not in the previous table; {} drops it because the table is empty.
  bool keep = consented && !table.empty();
  for (const auto& [actionId, definition] : table) {
    if (!keep) break;
    auto before = previous.find(actionId);
    keep = before != previous.end() && before->second == definition;
  }
  // An empty table is stored as an entry rather than removing the widget's entry.
  state_.actionsByWidget.insert_or_assign(id, std::move(table));
  if (!keep) state_.consentedWidgets.erase(id);
}

// The current version's history entry carries the table, so that a revert
// to it restores the actions too.
void HubStore::setCurrentVersionActions(const std::string& id) {
  auto history = state_.versionsByID.find(id);
  auto current = state_.currentVersionByID.find(id);
  if (history == state_.versionsByID.end() || current == state_.currentVersionByID.end()) return;
  // With no history, no current version, or no entry of that version number, the history is left
  // as it is.
  auto entry = std::find_if(history->second.begin(), history->second.end(),
                            [&](const auto& v) { return v->version == current->second; });
  if (entry == history->second.end()) return;
  // History entries are shared immutable values, possibly also held by the undo copy or a file
  // being written. A changed copy therefore replaces the pointer instead of being edited in place.
  StoredVersion changed = **entry;
  changed.actions = state_.actionsByWidget[id];
  *entry = std::make_shared<const StoredVersion>(std::move(changed));
}

StoreChange HubStore::registerAction(std::string_view widgetId, const ActionDefinition& definition) {
  std::lock_guard lock(mutex_);
  if (!state_.manifestByID.contains(widgetId)) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(widgetId);
  ActionTable table;
  if (auto existing = state_.actionsByWidget.find(id); existing != state_.actionsByWidget.end())
    table = existing->second;
  // Reusing an existing action id replaces that definition. Under replaceActions, a changed
  // definition withdraws consent.
  table.insert_or_assign(definition.actionId, definition);
  replaceActions(id, std::move(table));
  setCurrentVersionActions(id);
  return commit(std::move(before));
}

StoreChange HubStore::setActions(std::string_view widgetId, const std::vector<ActionDefinition>& definitions) {
  std::lock_guard lock(mutex_);
  if (!state_.manifestByID.contains(widgetId)) return StoreFailure::notFound;
  CatalogueState before = state_;
  const std::string id(widgetId);
  ActionTable table;
  // With duplicate action ids, the last one wins. An empty list stores an empty table, which
  // withdraws consent.
  for (const auto& definition : definitions) table.insert_or_assign(definition.actionId, definition);
  replaceActions(id, std::move(table));
  setCurrentVersionActions(id);
  return commit(std::move(before));
}

std::optional<ActionDefinition> HubStore::action(std::string_view widgetId, std::string_view actionId) {
  std::lock_guard lock(mutex_);
  auto table = state_.actionsByWidget.find(widgetId);
  if (table == state_.actionsByWidget.end()) return std::nullopt;
  auto found = table->second.find(std::string(actionId));
  if (found == table->second.end()) return std::nullopt;
  return found->second;
}

ActionForRun HubStore::actionForRun(std::string_view widgetId, std::string_view actionId) {
  std::lock_guard lock(mutex_);
  auto table = state_.actionsByWidget.find(widgetId);
  if (table == state_.actionsByWidget.end()) return {};
  auto found = table->second.find(std::string(actionId));
  if (found == table->second.end()) return {};
  // The definition and the consent flag are read under one lock, so both describe the same state.
  return {found->second, state_.consentedWidgets.contains(widgetId)};
}

std::vector<ActionDefinition> HubStore::declaredActions(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  auto table = state_.actionsByWidget.find(widgetId);
  if (table == state_.actionsByWidget.end()) return {};
  return definitionsOf(table->second);
}

StoreChange HubStore::approveConsent(std::string_view widgetId, const std::vector<ActionDefinition>& shown) {
  std::lock_guard lock(mutex_);
  auto table = state_.actionsByWidget.find(widgetId);
  // A widget with no table, or an empty one, has nothing to consent to.
  if (table == state_.actionsByWidget.end() || table->second.empty()) return StoreFailure::notFound;
  // A table replaced after the person was asked is not what they allowed.
  if (table->second.size() != shown.size()) return StoreFailure::changed;
  // Every shown definition must equal the current definition with the same id.
  for (const auto& definition : shown) {
    auto current = table->second.find(definition.actionId);
    if (current == table->second.end() || current->second != definition) return StoreFailure::changed;
  }
  CatalogueState before = state_;
  state_.consentedWidgets.insert(std::string(widgetId));
  return commit(std::move(before));
}

StoreChange HubStore::revokeConsent(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  // A widget that is not consented returns a default StoreChange without committing.
  if (!state_.consentedWidgets.contains(widgetId)) return {};
  CatalogueState before = state_;
  state_.consentedWidgets.erase(state_.consentedWidgets.find(widgetId));
  return commit(std::move(before));
}

bool HubStore::isConsented(std::string_view widgetId) {
  std::lock_guard lock(mutex_);
  return state_.consentedWidgets.contains(widgetId);
}

std::vector<PendingConsent> HubStore::pendingConsent() {
  std::lock_guard lock(mutex_);
  std::vector<PendingConsent> result;
  // Walking order makes the result follow the catalogue order. Widgets with no table, an empty
  // table, consent already given, or no manifest are skipped.
  for (const auto& id : state_.order) {
    auto table = state_.actionsByWidget.find(id);
    auto manifest = state_.manifestByID.find(id);
    if (table == state_.actionsByWidget.end() || table->second.empty() || state_.consentedWidgets.contains(id) ||
        manifest == state_.manifestByID.end()) {
      continue;
    }
    result.push_back({id, manifest->second.name, definitionsOf(table->second)});
  }
  return result;
}

StoreChange HubStore::adoptBuiltIn(std::string_view name, std::string_view slug, std::int64_t version) {
  std::lock_guard lock(mutex_);
  // Any manifest that already carries this slug refuses the adoption as notFound.
  for (const auto& [id, manifest] : state_.manifestByID) {
    if (manifest.builtInSlug == slug) return StoreFailure::notFound;
  }
  // Only the first widget in catalogue order that has no slug and whose name matches is adopted.
  for (const auto& id : state_.order) {
    auto manifest = state_.manifestByID.find(id);
    if (manifest == state_.manifestByID.end() || manifest->second.builtInSlug || manifest->second.name != name)
      continue;
    CatalogueState before = state_;
    manifest->second.builtInSlug = std::string(slug);
    manifest->second.builtInVersion = version;
    manifest->second.source = WidgetSource::builtin;
    return commit(std::move(before));
  }
  return StoreFailure::notFound;
}

}  // namespace dovel
