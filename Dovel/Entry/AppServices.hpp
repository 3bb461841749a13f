#pragma once

#include "Dovel/Appearance/AppearanceService.hpp"
#include "Dovel/Appearance/KeyboardControl.hpp"
#include "Dovel/Consent/ConsentService.hpp"
#include "Dovel/Core/HubController.hpp"
#include "Dovel/Devices/DeviceService.hpp"
#include "Dovel/Login/LoginService.hpp"
#include "Dovel/Pairing/PairingHost.hpp"
#include "Dovel/Statistics/WidgetFeeds.hpp"
#include "Dovel/Tools/AgentTools.hpp"
#include "Dovel/Widgets/WidgetService.hpp"

namespace dovel {

// The application's services over one core, wired to the points of the
// hub's life and to its loops. The program makes one; tests make one over
// a temporary home. Members are made in the order below and go in reverse,
// the core last; the hub's threads are joined before any service goes.
struct AppServices {
  // The settings and the runtime are not owned and must outlive this.
  AppServices(HubControllerConfig config, PlatformServices platform, AppSettings& settings, ControllerRuntime& runtime);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  HubController core;
  // The refresh pass runs the steps of these three in this order.
  DeviceService devices;
  WidgetService widgets;
  ConsentService consent;
  PairingHost pairingHost;
  AppearanceService appearance;
  KeyboardControl keyboard;
  AgentTools tools;
  WidgetFeeds feeds;
  LoginService login;
};

}  // namespace dovel
