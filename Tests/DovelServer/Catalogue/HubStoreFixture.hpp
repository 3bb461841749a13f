#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {

// A store over a temporary folder with a manual clock, ids "w1", "w2", ...
// and every hook call recorded as one line of text.
class HubStoreTest : public ::testing::Test {
 protected:
  HubStoreTest() { open(); }

  HubStoreEnvironment environment() {
    return {[this] { return now; }, [this] { return "w" + std::to_string(++nextId); },
            [this](int fd) { return syncJournal ? syncJournal(fd) : ::fdatasync(fd); }};
  }

  // Builds a new store over the same folder, as at the hub's next start.
  HubStore& open() {
    store.reset();  // closes the running store first, as a restart does
    store = std::make_unique<HubStore>(folder.path(), environment());
    store->setOnChange([this](const ControlMessage& message, const std::optional<std::string>& device) {
      std::string text = std::visit(
          [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, control::SetActiveWidget>)
              return "setActiveWidget " + m.id;
            else if constexpr (std::is_same_v<M, control::Reload>)
              return "reload " + m.widgetId;
            else
              return std::string("other");
          },
          message);
      events.push_back(text + " to " + device.value_or("all"));
    });
    store->setOnDataChange([this](const std::string& id, const DataEnvelope& envelope) {
      events.push_back("data " + id + " " + *envelope.data.encoded());
    });
    store->setOnDelete([this](const std::string& id) { events.push_back("delete " + id); });
    return *store;
  }

  std::filesystem::path file(const char* name) const { return folder.path() / name; }

  std::string read(const char* name) const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void write(const char* name, std::string_view text) const { std::ofstream(file(name), std::ios::binary) << text; }

  // Everything a caller can observe, as text, for comparing two stores.
  std::string stateOf(HubStore& s, const std::vector<std::string>& devices = {"d1", "d2"}) {
    std::ostringstream out;
    auto listing = s.list();
    out << *encodeJSON(listing) << "\n" << *encodeJSON(s.active()) << "\n";
    for (const auto& device : devices) out << device << " " << *encodeJSON(s.active(device)) << "\n";
    for (const auto& manifest : listing.widgets) {
      const auto& id = manifest.id;
      out << id << " html " << s.html(id).value_or("-") << "\n";
      out << id << " versions " << *encodeJSON(s.versions(id)) << "\n";
      out << id << " actions " << *encodeJSON(s.declaredActions(id)) << " consented " << s.isConsented(id) << "\n";
      if (auto png = s.iconPNG(id)) out << id << " png " << hexString(*png) << "\n";
      if (auto data = s.data(id)) out << id << " data " << *encodeJSON(*data) << "\n";
    }
    return out.str();
  }

  test::TemporaryFolder folder;
  double now = 1000;
  int nextId = 0;
  // Stands for the disk's sync of the journal when set.
  StoreJournal::Sync syncJournal;
  std::vector<std::string> events;
  std::unique_ptr<HubStore> store;
};

inline ActionDefinition launch(std::string id, std::string app, std::optional<std::string> description = {}) {
  ActionDefinition definition;
  definition.actionId = std::move(id);
  definition.capability = WidgetCapability::launchApp(std::move(app));
  definition.description = std::move(description);
  return definition;
}

}  // namespace dovel
