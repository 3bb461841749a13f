#pragma once

#include <QObject>

#include "Dovel/Appearance/AppearanceObject.hpp"
#include "Dovel/Consent/ConsentObject.hpp"
#include "Dovel/Core/HubControllerObject.hpp"
#include "Dovel/Core/QmlWiring.hpp"
#include "Dovel/Devices/DevicesObject.hpp"
#include "Dovel/Entry/AppServices.hpp"
#include "Dovel/Login/LoginObject.hpp"
#include "Dovel/Onboarding/OnboardingFlowObject.hpp"
#include "Dovel/Pairing/PairingObject.hpp"
#include "Dovel/Pairing/PairingSuccessWatch.hpp"
#include "Dovel/Theme/Theme.hpp"
#include "Dovel/Tools/ToolsObject.hpp"
#include "Dovel/Widgets/WidgetsObject.hpp"

namespace dovel {

// The QML singletons over the application's services, one per concern,
// and the theme over the look. Made after the services, on the GUI thread;
// each becomes the instance its create() hands to QML. The types that QML
// makes itself get what they work with from the wirings here.
struct AppFaces {
  // `services` is not owned and must outlive this.
  explicit AppFaces(AppServices& services)
      : hub(services.core),
        devices(services.devices, services.appearance.looksDark()),
        widgets(services.widgets),
        consent(services.consent),
        pairing(services.pairingHost),
        appearance(services.appearance, services.keyboard),
        tools(services.tools),
        login(services.login),
        theme(services.appearance.looksDark()),
        onboardingFlow({.core = services.core, .login = services.login, .devices = devices, .pairing = pairing}),
        pairingSuccess({.core = services.core}) {}

  HubControllerObject hub;
  DevicesObject devices;
  WidgetsObject widgets;
  ConsentObject consent;
  PairingObject pairing;
  AppearanceObject appearance;
  ToolsObject tools;
  LoginObject login;
  Theme theme;
  // What the objects QML makes of these types work with.
  QmlWiring<OnboardingFlowWiring> onboardingFlow;
  QmlWiring<PairingSuccessWiring> pairingSuccess;
};

}  // namespace dovel
