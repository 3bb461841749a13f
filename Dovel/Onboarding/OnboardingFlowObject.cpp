/*
 * Presents OnboardingFlow to QML. It builds the flow over the wiring's core, login service,
 * devices and pairing objects, and funnels both the flow's observer and the pairing flags into the
 * one changed signal. The paired-device count and the application's activation are fed into the
 * flow as events. Title and text are worked out afresh on every read, from the flow's state plus
 * the pairing flags.
 */
#include "Dovel/Onboarding/OnboardingFlowObject.hpp"

#include <QGuiApplication>
#include <QPointer>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/QmlWiring.hpp"
#include "Dovel/Devices/DevicesObject.hpp"
#include "Dovel/Login/LoginService.hpp"
#include "Dovel/Onboarding/OnboardingTexts.hpp"
#include "Dovel/Pairing/PairingObject.hpp"
#include "Dovel/Shared/ViewText.hpp"

namespace dovel {

// The constructor QML uses takes its wiring from QmlWiring and delegates to the private one.
OnboardingFlowObject::OnboardingFlowObject(QObject* parent)
    : OnboardingFlowObject(QmlWiring<OnboardingFlowWiring>::get(), parent) {}

OnboardingFlowObject::OnboardingFlowObject(const OnboardingFlowWiring& wiring, QObject* parent)
    : QObject(parent), devices_(wiring.devices), pairing_(wiring.pairing) {
  HubController& controller = wiring.core;
  LoginService& login = wiring.login;
  flow_ = std::make_unique<OnboardingFlow>(
      OnboardingServices{
          .requestAuthorization = [&login](auto answer) { login.requestLocalNetworkAuthorization(answer); },
          .startServer = [&controller] { controller.startServer(); },
          // A refresh brings the list up to date before the count is taken.
          .readPairedCount =
              [&controller, self = QPointer(this)](auto answer) {
                controller.refresh([self, answer] {
                  if (self) answer(self->pairedCount());
                });
              },
          // Linux has no settings page for this permission: nothing opens.
          .openLocalNetworkSettings = {},
          .complete = [this] { Q_EMIT finished(); },
      },
      controller.runtime());
  flow_->setObserver([this] { Q_EMIT changed(); });
  // The count comes from the model's rowCount, not from the signal.
  connect(devices_.pairedDevices(), &PairedDeviceListModel::countChanged, this,
          [this] { flow_->pairedCountChanged(pairedCount()); });
  // The pairing flags change the house text, so their changes are re-announced as changed.
  connect(&pairing_, &PairingObject::pairingHostAvailableChanged, this, &OnboardingFlowObject::changed);
  connect(&pairing_, &PairingObject::pairingHostTetheredChanged, this, &OnboardingFlowObject::changed);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) flow_->becameActive();
  });
}

OnboardingFlowObject::~OnboardingFlowObject() = default;

// Until this first call, the flow's pairedCount_ is 0.
void OnboardingFlowObject::componentComplete() { flow_->pairedCountChanged(pairedCount()); }

int OnboardingFlowObject::pairedCount() const { return devices_.pairedDevices()->rowCount(); }

QString OnboardingFlowObject::title() const {
  return QString::fromStdString(houseTitle(flow_->step(), flow_->showPaired()));
}

namespace {

HouseText currentText(const OnboardingFlow& flow, const PairingObject& pairing) {
  return houseText({.step = flow.step(),
                    .netDenied = flow.netDenied(),
                    .showPaired = flow.showPaired(),
                    .hostAvailable = pairing.pairingHostAvailable(),
                    .tethered = pairing.pairingHostTethered()});
}

}  // namespace

QString OnboardingFlowObject::text() const {
  // The styled text is made by emphasisMarkup and then passed through lastWordsJoined.
  return lastWordsJoined(QString::fromStdString(emphasisMarkup(currentText(*flow_, pairing_).text)));
}
bool OnboardingFlowObject::textCaption() const { return currentText(*flow_, pairing_).caption; }
bool OnboardingFlowObject::textNarrow() const { return currentText(*flow_, pairing_).narrow; }

void OnboardingFlowObject::setToolsSelection(const QString& selection) {
  if (selection == toolsSelection_) return;
  toolsSelection_ = selection;
  // An empty QString becomes nullopt, so an empty id and no selection mean the same to the flow.
  flow_->setToolsSelection(selection.isEmpty() ? std::nullopt : std::optional(selection.toStdString()));
}

}  // namespace dovel
