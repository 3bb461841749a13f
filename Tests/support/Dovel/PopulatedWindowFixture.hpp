#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/PopulatedHub.hpp"
#include "support/Dovel/RootViewWindow.hpp"

namespace dovel::test {

// The main window's root view over a running hub with three paired devices
// and widgets open on them, as populateHub leaves it.
class PopulatedWindowFixture : public ControllerFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startOnboarded());
    devices = populateHub(controller(), runtime);
    // No hint comes over the tiles while a test works them, however slow the
    // machine, and a consent sheet takes keys at once: both have tests of their own.
    view.emplace(controller(), QVariantMap{{"hintDelayMs", 3'600'000}, {"consentKeyPauseMs", 0}});
  }
  void TearDown() override {
    view.reset();
    devices.clear();
    ControllerFixture::TearDown();
  }

  std::vector<std::unique_ptr<TestDevice>> devices;  // kitchen, desk (connected), hall
  std::optional<RootViewWindow> view;
};

}  // namespace dovel::test
