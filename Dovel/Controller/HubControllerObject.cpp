#include "Dovel/Controller/HubControllerObject.hpp"

#include <QJSEngine>
#include <QQmlEngine>

namespace dovel {

namespace {

HubControllerObject* theInstance = nullptr;

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <class Strings>
QStringList qTexts(const Strings& texts) {
  QStringList list;
  for (const auto& text : texts) list.append(qText(text));
  return list;
}

}  // namespace

HubControllerObject::HubControllerObject(HubController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  theInstance = this;
  controller_.setObserver([this](ControllerField field) { fieldChanged(field); });
  controller_.setChirpHandler([this](const BirdChirp& chirp) { Q_EMIT birdChirp(qText(chirp.deviceId), chirp.ring); });
  pairedDevices_.setDevices(controller_.pairedDevices());
  widgets_.setWidgets(controller_.widgets());
}

HubControllerObject::~HubControllerObject() {
  controller_.setObserver({});
  controller_.setChirpHandler({});
  if (theInstance == this) theInstance = nullptr;
}

HubControllerObject* HubControllerObject::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(theInstance, QJSEngine::CppOwnership);
  return theInstance;
}

void HubControllerObject::fieldChanged(ControllerField field) {
  switch (field) {
    case ControllerField::online: Q_EMIT onlineChanged(); break;
    case ControllerField::appearanceStyle: Q_EMIT appearanceStyleChanged(); break;
    case ControllerField::autoConsentEnabled: Q_EMIT autoConsentEnabledChanged(); break;
    case ControllerField::relayEnabled: Q_EMIT relayEnabledChanged(); break;
    case ControllerField::relayConnected: Q_EMIT relayConnectedChanged(); break;
    case ControllerField::connectedDeviceIds: Q_EMIT connectedDeviceIdsChanged(); break;
    case ControllerField::running: Q_EMIT runningChanged(); break;
    case ControllerField::addresses: Q_EMIT addressesChanged(); break;
    case ControllerField::macName: Q_EMIT macNameChanged(); break;
    case ControllerField::pairingHostAvailable: Q_EMIT pairingHostAvailableChanged(); break;
    case ControllerField::pairingHostTethered: Q_EMIT pairingHostTetheredChanged(); break;
    case ControllerField::pairedDevices: pairedDevices_.setDevices(controller_.pairedDevices()); break;
    case ControllerField::widgets: widgets_.setWidgets(controller_.widgets()); break;
    case ControllerField::activeWidgetId: Q_EMIT activeWidgetIdChanged(); break;
    case ControllerField::openWidgetsByDevice: Q_EMIT openWidgetsByDeviceChanged(); break;
    case ControllerField::keyboardControlEnabled: Q_EMIT keyboardControlEnabledChanged(); break;
    case ControllerField::mcpStatuses: Q_EMIT mcpStatusesChanged(); break;
    case ControllerField::cliInstall: Q_EMIT cliInstallChanged(); break;
    case ControllerField::cliInstallDirPath: Q_EMIT cliInstallDirPathChanged(); break;
    case ControllerField::cliOnPath: Q_EMIT cliOnPathChanged(); break;
    case ControllerField::didOnboard: Q_EMIT didOnboardChanged(); break;
    case ControllerField::looksDark: Q_EMIT looksDarkChanged(); break;
    case ControllerField::serverAlwaysOn: Q_EMIT serverAlwaysOnChanged(); break;
    // No view shows these yet; the consent sheet will.
    case ControllerField::pendingConsent:
    case ControllerField::actionStatus: break;
  }
}

bool HubControllerObject::online() const { return controller_.online(); }
void HubControllerObject::setOnline(bool online) { controller_.setOnline(online); }
QString HubControllerObject::appearanceStyle() const { return qText(toString(controller_.appearanceStyle())); }
void HubControllerObject::setAppearanceStyle(const QString& style) {
  controller_.setAppearanceStyle(appearanceStyleFromText(style.toStdString()));
}
bool HubControllerObject::autoConsentEnabled() const { return controller_.autoConsentEnabled(); }
void HubControllerObject::setAutoConsentEnabled(bool enabled) { controller_.setAutoConsentEnabled(enabled); }
bool HubControllerObject::relayEnabled() const { return controller_.relayEnabled(); }
bool HubControllerObject::relayConnected() const { return controller_.relayConnected(); }
bool HubControllerObject::running() const { return controller_.running(); }
QStringList HubControllerObject::addresses() const { return qTexts(controller_.addresses()); }
QString HubControllerObject::macName() const { return qText(controller_.macName()); }
bool HubControllerObject::pairingHostAvailable() const { return controller_.pairingHostAvailable(); }
bool HubControllerObject::pairingHostTethered() const { return controller_.pairingHostTethered(); }
QStringList HubControllerObject::connectedDeviceIds() const { return qTexts(controller_.connectedDeviceIds()); }
QString HubControllerObject::activeWidgetId() const { return qText(controller_.activeWidgetId().value_or("")); }

QVariantMap HubControllerObject::openWidgetsByDevice() const {
  QVariantMap shown;
  for (const auto& [device, widget] : controller_.openWidgetsByDevice()) shown.insert(qText(device), qText(widget));
  return shown;
}

bool HubControllerObject::openWidgetsAnimated() const { return controller_.openWidgetsChangeAnimated(); }
bool HubControllerObject::keyboardControlEnabled() const { return controller_.keyboardControlEnabled(); }

QVariantMap HubControllerObject::mcpStatuses() const {
  QVariantMap statuses;
  for (const auto& [agent, status] : controller_.mcpStatuses()) statuses.insert(qText(agent), qText(toString(status)));
  return statuses;
}

QString HubControllerObject::cliInstall() const { return qText(toString(controller_.cliInstall())); }
QString HubControllerObject::cliInstallDirPath() const { return qText(controller_.cliInstallDirPath()); }
bool HubControllerObject::cliOnPath() const { return controller_.cliOnPath(); }
bool HubControllerObject::didOnboard() const { return controller_.didOnboard(); }
bool HubControllerObject::looksDark() const { return controller_.looksDark(); }
bool HubControllerObject::serverAlwaysOn() const { return controller_.serverAlwaysOn(); }
void HubControllerObject::setServerAlwaysOn(bool on) { controller_.setServerAlwaysOn(on); }
PairedDeviceListModel* HubControllerObject::pairedDevices() { return &pairedDevices_; }
WidgetListModel* HubControllerObject::widgets() { return &widgets_; }

void HubControllerObject::start() { controller_.start(); }
void HubControllerObject::applyLaunchAtLogin() { controller_.applyLaunchAtLogin(); }
void HubControllerObject::startServer() { controller_.startServer(); }
void HubControllerObject::completeOnboarding() { controller_.completeOnboarding(); }
void HubControllerObject::refresh() { controller_.refresh(); }
void HubControllerObject::openWidget(const QString& widgetId) { controller_.openWidget(widgetId.toStdString()); }
void HubControllerObject::openWidgetOnDevice(const QString& widgetId, const QString& deviceId) {
  controller_.openWidget(widgetId.toStdString(), deviceId.toStdString());
}
void HubControllerObject::deleteWidget(const QString& widgetId) { controller_.deleteWidget(widgetId.toStdString()); }

}  // namespace dovel
