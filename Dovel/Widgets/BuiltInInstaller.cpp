// The built-in widgets: installed or not, updates, install and update, the
// names of what their actions launch.
#include <algorithm>

#include "Dovel/Core/ChangeOutcome.hpp"
#include "Dovel/WhatRuns/LaunchSummary.hpp"
#include "Dovel/Widgets/WidgetService.hpp"
#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

namespace {

// A built-in's icon is always the symbol its row names.
WidgetIcon iconOf(const BuiltInWidget& row) { return WidgetIcon{WidgetIcon::Kind::sfSymbol, row.icon}; }

// Matches by built-in slug, the only link between a stored widget and its row. It is used on the
// store's own list in the background, where widgets_ may not yet show an install that has not been
// refreshed.
bool holdsBuiltIn(const std::vector<WidgetManifest>& widgets, const std::string& slug) {
  return std::any_of(widgets.begin(), widgets.end(),
                     [&](const WidgetManifest& widget) { return widget.builtInSlug == slug; });
}

}  // namespace

// Searches widgets_ by slug and returns null when no widget holds the row. The pointer points into
// widgets_, so it lasts only until that list changes.
const WidgetManifest* WidgetService::installedManifest(const BuiltInWidget& row) const {
  const auto& widgets = widgets_.value();
  auto found = std::find_if(widgets.begin(), widgets.end(),
                            [&](const WidgetManifest& widget) { return widget.builtInSlug == row.slug; });
  return found == widgets.end() ? nullptr : &*found;
}

// The hash is cached per slug, so a second call for a slug returns the stored hash without reading
// the document again.
std::optional<std::string> WidgetService::builtInTemplateHash(const BuiltInWidget& row) {
  if (auto cached = templateHashCache_.find(row.slug); cached != templateHashCache_.end()) return cached->second;
  // A document that cannot be read is not remembered: a later call tries again.
  auto html = core_.config().htmlResource(row.resource);
  if (!html) return std::nullopt;
  return templateHashCache_[row.slug] = DovelCrypto::sha256Hex(*html);
}

// Only an installed built-in whose template can be read can have an update. When a hash was kept,
// any difference counts, whether the template is older or newer. Without one, a missing version
// counts as 0, so a row at version 1 always shows an update.
bool WidgetService::hasUpdate(const BuiltInWidget& row) {
  const auto* installed = installedManifest(row);
  if (!installed) return false;
  const auto hash = builtInTemplateHash(row);
  if (!hash) return false;
  // Widgets installed before template hashes were kept compare by version.
  if (installed->templateHash) return *installed->templateHash != *hash;
  return installed->builtInVersion.value_or(0) < row.version;
}

// Each row's template is read and hashed once, then taken from the cache.
int WidgetService::countUpdates() {
  return static_cast<int>(std::count_if(builtInWidgets().begin(), builtInWidgets().end(),
                                        [this](const BuiltInWidget& row) { return hasUpdate(row); }));
}

// In the background, each row's adoption outcome goes to changeApplied with its slug, and the loop
// goes on past a failure. done runs after the loop in every case.
void WidgetService::adoptBuiltIns(Done done) {
  core_.inBackground(
      [store = core_.parts().store] {
        for (const auto& row : builtInWidgets()) {
          changeApplied(store->adoptBuiltIn(row.name, row.slug, row.version), "adopting " + row.slug);
        }
        return true;
      },
      [done = std::move(done)](bool) { done(); });
}

// When the widget is already installed, this only calls done. Otherwise, in the background, it
// reads the template, checks the store again, publishes if there is room, stores and approves the
// actions, and activates the widget. installed_ and the refresh run only when an id comes back.
void WidgetService::installBuiltIn(const BuiltInWidget& row, Done done) {
  if (installedManifest(row)) {
    if (done) done();
    return;
  }
  core_.inBackground(
      [store = core_.parts().store, htmlResource = core_.config().htmlResource, row]() -> std::optional<std::string> {
        auto html = htmlResource(row.resource);
        if (!html) return std::nullopt;
        // A second install asked for before the refresh showed the first adds nothing.
        if (holdsBuiltIn(store->list().widgets, row.slug)) return std::nullopt;
        auto id = store->publishIfRoom(row.name, *html,
                                       {.icon = iconOf(row), .builtInSlug = row.slug, .builtInVersion = row.version});
        if (!id) {
          // A full catalogue is no failure of the install.
          if (id.error() != StoreFailure::noRoom) changeApplied(id.error(), "installing " + row.slug);
          return std::nullopt;
        }
        const std::string what = "installing " + row.slug;
        // A built-in's actions are the application's own: they never wait for consent.
        if (!row.actions.empty()) {
          const auto actions = builtInActionDefinitions(row);
          // Consent is approved only once the actions are stored, so an approval never covers
          // actions the store lacks.
          if (changeApplied(store->setActions(*id, actions), what))
            changeApplied(store->approveConsent(*id, actions), what);
        }
        changeApplied(store->setActive(*id), what);
        return std::move(*id);
      },
      [this, done](std::optional<std::string> id) {
        if (id) {
          if (installed_) installed_();
          core_.refresh(done);
        } else if (done) {
          done();
        }
      });
}

// The id is taken from widgets_ on the calling thread. The note is the changelog entry for the
// row's version, if there is one.
void WidgetService::updateBuiltIn(const BuiltInWidget& row, Done done) {
  const auto* installed = installedManifest(row);
  if (!installed) {
    if (done) done();
    return;
  }
  core_.inBackground(
      [store = core_.parts().store, htmlResource = core_.config().htmlResource, row, id = installed->id] {
        auto html = htmlResource(row.resource);
        // Only an unreadable template skips the refresh; a failed update still refreshes.
        if (!html) return false;
        std::optional<std::string> note;
        if (auto entry = row.changelog.find(row.version); entry != row.changelog.end()) note = entry->second;
        const std::string what = "updating " + row.slug;
        if (!changeApplied(
                store->update(id, *html, {.icon = iconOf(row), .note = std::move(note), .builtInVersion = row.version}),
                what)) {
          return true;  // the refresh shows the widget as it stayed
        }
        // Also when the row has none: the stored actions then go.
        changeApplied(store->setActions(id, builtInActionDefinitions(row)), what);
        return true;
      },
      [this, done](bool updated) {
        if (updated) {
          core_.refresh(done);
        } else if (done) {
          done();
        }
      });
}

// The launch targets are resolved in the background against the environment's search paths, then
// handed to named.
void WidgetService::nameLaunches(const BuiltInWidget& row, std::function<void(LaunchTargets)> named) {
  core_.inBackground(
      [actions = builtInActionDefinitions(row)] { return launchTargets(actions, AppSearchPaths::fromEnvironment()); },
      std::move(named));
}

}  // namespace dovel
