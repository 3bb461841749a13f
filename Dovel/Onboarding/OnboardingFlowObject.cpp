#include "Dovel/Onboarding/OnboardingFlowObject.hpp"

#include <QGuiApplication>

#include "Dovel/Core/HubControllerObject.hpp"
#include "Dovel/Onboarding/OnboardingTexts.hpp"

namespace dovel {

OnboardingFlowObject::OnboardingFlowObject(QObject* parent)
    : QObject(parent), hub_(*HubControllerObject::create(nullptr, nullptr)) {
  HubController& controller = hub_.controller();
  flow_ = std::make_unique<OnboardingFlow>(
      OnboardingServices{
          .requestAuthorization = [&controller](auto answer) { controller.requestLocalNetworkAuthorization(answer); },
          .startServer = [&controller] { controller.startServer(); },
          // Linux has no settings page for this permission: nothing opens.
          .openLocalNetworkSettings = {},
          .complete = [this] { Q_EMIT finished(); },
      },
      controller.runtime());
  flow_->setObserver([this] { Q_EMIT changed(); });
  connect(hub_.pairedDevices(), &PairedDeviceListModel::countChanged, this,
          [this] { flow_->pairedCountChanged(pairedCount()); });
  connect(&hub_, &HubControllerObject::pairingHostAvailableChanged, this, &OnboardingFlowObject::changed);
  connect(&hub_, &HubControllerObject::pairingHostTetheredChanged, this, &OnboardingFlowObject::changed);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) flow_->becameActive();
  });
}

OnboardingFlowObject::~OnboardingFlowObject() = default;

void OnboardingFlowObject::componentComplete() { flow_->appeared(pairedCount()); }

int OnboardingFlowObject::pairedCount() const { return hub_.pairedDevices()->rowCount(); }

QString OnboardingFlowObject::title() const {
  return QString::fromStdString(houseTitle(flow_->step(), flow_->showPaired()));
}

namespace {

HouseText currentText(const OnboardingFlow& flow, const HubControllerObject& hub) {
  return houseText({.step = flow.step(),
                    .netDenied = flow.netDenied(),
                    .showPaired = flow.showPaired(),
                    .hostAvailable = hub.pairingHostAvailable(),
                    .tethered = hub.pairingHostTethered()});
}

}  // namespace

QString OnboardingFlowObject::text() const {
  return QString::fromStdString(emphasisMarkup(currentText(*flow_, hub_).text));
}
bool OnboardingFlowObject::textCaption() const { return currentText(*flow_, hub_).caption; }
bool OnboardingFlowObject::textNarrow() const { return currentText(*flow_, hub_).narrow; }

void OnboardingFlowObject::setToolsSelection(const QString& selection) {
  if (selection == toolsSelection_) return;
  toolsSelection_ = selection;
  flow_->setToolsSelection(selection.isEmpty() ? std::nullopt : std::optional(selection.toStdString()));
}

}  // namespace dovel
