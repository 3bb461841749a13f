/*
 * Builds a change log over an AppServices instance. The constructor subscribes once to each listed
 * observable field, and each callback appends that field's label to `heard` whenever it fires. The
 * returned subscriptions are stored in `subscriptions_` for the life of the log. Tests then read
 * the sequence directly, or ask `count` for one label.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Dovel/Entry/AppServices.hpp"

namespace dovel::test {

// Writes down, by name and in order, each observable field of the
// application's services that announces a change.
class FieldLog {
 public:
  explicit FieldLog(const AppServices& app) {
    follow(app.core.online(), "online");
    follow(app.core.relayEnabled(), "relayEnabled");
    follow(app.core.relayConnected(), "relayConnected");
    follow(app.core.running(), "running");
    follow(app.core.addresses(), "addresses");
    follow(app.core.macName(), "macName");
    follow(app.core.didOnboard(), "didOnboard");
    follow(app.devices.pairedDevices(), "pairedDevices");
    follow(app.devices.connectedDeviceIds(), "connectedDeviceIds");
    // The label differs from the accessor's name. Tests must look for "openWidgetsByDevice", not
    // "openWidgets".
    follow(app.devices.openWidgets(), "openWidgetsByDevice");
    follow(app.widgets.widgets(), "widgets");
    follow(app.widgets.activeWidgetId(), "activeWidgetId");
    follow(app.widgets.updatesAvailableCount(), "updatesAvailableCount");
    follow(app.widgets.didShowWidgetHint(), "didShowWidgetHint");
    follow(app.consent.pendingConsent(), "pendingConsent");
    follow(app.consent.actionStatus(), "actionStatus");
    follow(app.consent.autoConsentEnabled(), "autoConsentEnabled");
    follow(app.pairingHost.pairingHostAvailable(), "pairingHostAvailable");
    follow(app.pairingHost.pairingHostTethered(), "pairingHostTethered");
    follow(app.pairingHost.qrImage(), "qrImage");
    follow(app.appearance.appearanceStyle(), "appearanceStyle");
    follow(app.appearance.looksDark(), "looksDark");
    follow(app.keyboard.keyboardControlEnabled(), "keyboardControlEnabled");
    follow(app.tools.mcpStatuses(), "mcpStatuses");
    follow(app.tools.cliInstall(), "cliInstall");
    follow(app.tools.cliInstallDirPath(), "cliInstallDirPath");
    follow(app.tools.cliOnPath(), "cliOnPath");
    follow(app.login.serverAlwaysOn(), "serverAlwaysOn");
  }

  // Holds one entry per announcement, so a field announced twice appears twice, in the order the
  // announcements came.
  std::vector<std::string> heard;

  // How many times the field of that name was announced.
  [[nodiscard]] int count(const std::string& name) const {
    // This is a linear scan, and an unlisted name gives 0. For example, heard {"online",
    // "running", "online"} gives count("online") == 2.
    return static_cast<int>(std::count(heard.begin(), heard.end(), name));
  }

 private:
  template <class T>
  void follow(const Observable<T>& field, std::string name) {
    // The callback captures `this`, so the log must stay at one address while subscribed.
    subscriptions_.push_back(field.observe([this, name = std::move(name)] { heard.push_back(name); }));
  }

  std::vector<Subscription> subscriptions_;
};

}  // namespace dovel::test
