/*
 * Exposes the controller to QML as a singleton that reads and writes through to it and turns its
 * field changes into Qt signals. The constructor registers as the controller's only observer and
 * chirp handler, then seeds the list models and the QR state, because the observer hears only
 * later changes. fieldChanged is the single path from controller changes to signals and model
 * reloads. The QR image reaches QML through a slot shared with image providers, and a generation
 * number in the image URL forces a reload. Setters and invokables convert QML strings and pass
 * them straight to the controller, which does the checking.
 */
#include "Dovel/Controller/HubControllerObject.hpp"

#include <QColor>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

#include "Dovel/Models/ActionVariant.hpp"
#include "Dovel/Views/GalleryRules.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

namespace {

// The instance that create() hands to QML. The constructor sets it and the destructor clears it,
// so the constructor must run before QML asks for the singleton.
HubControllerObject* theInstance = nullptr;

// Uses the explicit length, so the view need not be null-terminated; the bytes are read as UTF-8.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Takes any iterable of string-like values, such as vectors or sets of std::string, and keeps
// their order.
template <class Strings>
QStringList qTexts(const Strings& texts) {
  QStringList list;
  for (const auto& text : texts) list.append(qText(text));
  return list;
}

}  // namespace

HubControllerObject::HubControllerObject(HubController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  // The newest object replaces any earlier one as the singleton.
  theInstance = this;
  // setObserver and setChirpHandler keep one callback each, so this replaces whatever was
  // registered before.
  controller_.setObserver([this](ControllerField field) { fieldChanged(field); });
  controller_.setChirpHandler([this](const BirdChirp& chirp) { Q_EMIT birdChirp(qText(chirp.deviceId), chirp.ring); });
  // The observer reports only later changes, so the models and the QR generation are filled here
  // from the current state.
  pairedDevices_.setDevices(controller_.pairedDevices(), controller_.connectedDeviceIds());
  widgets_.setWidgets(controller_.widgets());
  updateBuiltIns();
  qrImageDidChange();
}

HubControllerObject::~HubControllerObject() {
  // Clears both callbacks so the controller never calls into a destroyed object.
  controller_.setObserver({});
  controller_.setChirpHandler({});
  // Clears the pointer only if this object still holds it; a newer object keeps its registration.
  if (theInstance == this) theInstance = nullptr;
}

HubControllerObject* HubControllerObject::create(QQmlEngine*, QJSEngine*) {
  // Keeps the engine from deleting the object on teardown, since the program built it and the
  // destructor clears the controller's callbacks.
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
    // The device model merges paired devices with connection state, so a change to either one
    // reloads it.
    case ControllerField::connectedDeviceIds:
      pairedDevices_.setDevices(controller_.pairedDevices(), controller_.connectedDeviceIds());
      Q_EMIT connectedDeviceIdsChanged();
      break;
    case ControllerField::running: Q_EMIT runningChanged(); break;
    case ControllerField::addresses: Q_EMIT addressesChanged(); break;
    case ControllerField::macName: Q_EMIT macNameChanged(); break;
    case ControllerField::pairingHostAvailable: Q_EMIT pairingHostAvailableChanged(); break;
    case ControllerField::pairingHostTethered: Q_EMIT pairingHostTetheredChanged(); break;
    // No property signal here: pairedDevices is a CONSTANT model whose rows notify by themselves.
    case ControllerField::pairedDevices:
      pairedDevices_.setDevices(controller_.pairedDevices(), controller_.connectedDeviceIds());
      break;
    // The widget list and the built-in states both come from the catalogue, so both are rebuilt.
    // The models signal their own changes.
    case ControllerField::widgets:
      widgets_.setWidgets(controller_.widgets());
      updateBuiltIns();
      break;
    case ControllerField::activeWidgetId: Q_EMIT activeWidgetIdChanged(); break;
    case ControllerField::openWidgetsByDevice: Q_EMIT openWidgetsByDeviceChanged(); break;
    case ControllerField::keyboardControlEnabled: Q_EMIT keyboardControlEnabledChanged(); break;
    case ControllerField::mcpStatuses: Q_EMIT mcpStatusesChanged(); break;
    case ControllerField::cliInstall: Q_EMIT cliInstallChanged(); break;
    case ControllerField::cliInstallDirPath: Q_EMIT cliInstallDirPathChanged(); break;
    case ControllerField::cliOnPath: Q_EMIT cliOnPathChanged(); break;
    case ControllerField::didOnboard: Q_EMIT didOnboardChanged(); break;
    case ControllerField::pendingConsent: Q_EMIT pendingConsentChanged(); break;
    case ControllerField::actionStatus: Q_EMIT actionStatusChanged(); break;
    // Handled apart from the others because the generation decides whether a signal is sent at
    // all.
    case ControllerField::qrImage: qrImageDidChange(); break;
    case ControllerField::looksDark: Q_EMIT looksDarkChanged(); break;
    case ControllerField::serverAlwaysOn: Q_EMIT serverAlwaysOnChanged(); break;
  }
}

// The slot is updated before the generation changes, so QML fetches the new image when the URL
// changes.
void HubControllerObject::qrImageDidChange() {
  qrSlot_->set(controller_.qrImage());
  const auto before = qrGeneration_;
  // A non-null image bumps the count and a null image resets it to 0. From 3, a new image gives 4
  // and a signal, clearing gives 0 and a signal, and clearing again leaves 0 with no signal.
  qrGeneration_ = controller_.qrImage().isNull() ? 0 : before + 1;
  if (qrGeneration_ != before) Q_EMIT qrImageChanged();
}

// Each built-in row gets its installed widget id, or none, along with whether an update exists and
// whether updating would overwrite edits.
void HubControllerObject::updateBuiltIns() {
  std::vector<BuiltInWidgetState> states;
  for (const auto& row : dovel::builtInWidgets()) {
    const auto* installed = controller_.installedManifest(row);
    states.push_back({.row = row,
                      .installedWidgetId = installed ? std::optional(installed->id) : std::nullopt,
                      .hasUpdate = controller_.hasUpdate(row),
                      .updateReplacesEdits = updateReplacesEdits(installed)});
  }
  // The custom list is filled from the same catalogue that the built-in states read.
  customWidgets_.setCatalogue(controller_.widgets());
  builtInWidgets_.setStates(std::move(states));
  const int count = controller_.updatesAvailableCount();
  // Signals only on a real change of the count, which starts at the member's initial value.
  if (count == updatesAvailableCount_) return;
  updatesAvailableCount_ = count;
  Q_EMIT updatesAvailableCountChanged();
}

bool HubControllerObject::online() const { return controller_.online(); }
void HubControllerObject::setOnline(bool online) { controller_.setOnline(online); }
QString HubControllerObject::appearanceStyle() const { return qText(toString(controller_.appearanceStyle())); }
void HubControllerObject::setAppearanceStyle(const QString& style) {
  // The text is matched by appearanceStyleFromText; the header says only "dark" selects dark.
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
// An empty string means no widget is active.
QString HubControllerObject::activeWidgetId() const { return qText(controller_.activeWidgetId().value_or("")); }

QVariantMap HubControllerObject::openWidgetsByDevice() const {
  QVariantMap shown;
  for (const auto& [device, widget] : controller_.openWidgetsByDevice()) shown.insert(qText(device), qText(widget));
  return shown;
}

// Shares openWidgetsByDeviceChanged, so QML reads both together after each change.
bool HubControllerObject::openWidgetsAnimated() const { return controller_.openWidgetsChangeAnimated(); }
bool HubControllerObject::keyboardControlEnabled() const { return controller_.keyboardControlEnabled(); }
bool HubControllerObject::hotKeysAvailable() const { return controller_.hotKeysAvailable(); }

QVariantList HubControllerObject::mcpClients() const {
  QVariantList clients;
  for (const auto& agent : controller_.mcpClients()) {
    // Each agent becomes a map with "id" and "name" in the controller's order.
    clients.append(QVariantMap{{"id", qText(agent.id)}, {"name", qText(agent.name)}});
  }
  return clients;
}

QVariantMap HubControllerObject::mcpStatuses() const {
  QVariantMap statuses;
  // Each status is given as its toString text.
  for (const auto& [agent, status] : controller_.mcpStatuses()) statuses.insert(qText(agent), qText(toString(status)));
  return statuses;
}

QString HubControllerObject::cliInstall() const { return qText(toString(controller_.cliInstall())); }
QString HubControllerObject::cliInstallDirPath() const { return qText(controller_.cliInstallDirPath()); }
bool HubControllerObject::cliOnPath() const { return controller_.cliOnPath(); }
bool HubControllerObject::didOnboard() const { return controller_.didOnboard(); }
bool HubControllerObject::didShowWidgetHint() const { return controller_.didShowWidgetHint(); }
bool HubControllerObject::serverAlwaysOn() const { return controller_.serverAlwaysOn(); }
void HubControllerObject::setServerAlwaysOn(bool on) { controller_.setServerAlwaysOn(on); }
PairedDeviceListModel* HubControllerObject::pairedDevices() { return &pairedDevices_; }
WidgetListModel* HubControllerObject::widgets() { return &widgets_; }
BuiltInWidgetListModel* HubControllerObject::builtInWidgets() { return &builtInWidgets_; }
CustomWidgetListModel* HubControllerObject::customWidgets() { return &customWidgets_; }
bool HubControllerObject::looksDark() const { return controller_.looksDark(); }

// Empty while no image exists. Otherwise the generation is the query, so each new image gets a
// fresh URL and QML does not show a cached one.
QString HubControllerObject::qrImageSource() const {
  if (qrGeneration_ == 0) return {};
  return QStringLiteral("image://%1/qr?%2").arg(QRImageProvider::providerId).arg(qrGeneration_);
}

// Each call builds a new provider over the same slot, so every provider sees the image set in
// qrImageDidChange.
QRImageProvider* HubControllerObject::makeImageProvider() const { return new QRImageProvider(qrSlot_); }

QVariantMap HubControllerObject::pendingConsent() const {
  const auto& request = controller_.pendingConsent();
  // An empty map means no consent sheet is due.
  if (!request) return {};
  return {{"widgetId", qText(request->widgetId)}, {"name", qText(request->name)},
          {"actions", actionVariants(request->actions)}};
}

QVariantMap HubControllerObject::actionStatus() const {
  QVariantMap statuses;
  // For each widget with actions: whether it has consent and its actions as variants.
  for (const auto& [widgetId, status] : controller_.actionStatus()) {
    statuses.insert(qText(widgetId),
                    QVariantMap{{"consented", status.consented}, {"actions", actionVariants(status.actions)}});
  }
  return statuses;
}

void HubControllerObject::start() { controller_.start(); }
void HubControllerObject::applyLaunchAtLogin() { controller_.applyLaunchAtLogin(); }
void HubControllerObject::startServer() { controller_.startServer(); }
void HubControllerObject::completeOnboarding() { controller_.completeOnboarding(); }
void HubControllerObject::dismissWidgetHint() {
  // Signals only on the first dismissal; later calls do nothing.
  if (controller_.didShowWidgetHint()) return;
  controller_.dismissWidgetHint();
  Q_EMIT didShowWidgetHintChanged();
}
void HubControllerObject::refresh() { controller_.refresh(); }
void HubControllerObject::openWidget(const QString& widgetId) { controller_.openWidget(widgetId.toStdString()); }
void HubControllerObject::openWidgetOnDevice(const QString& widgetId, const QString& deviceId) {
  controller_.openWidget(widgetId.toStdString(), deviceId.toStdString());
}
void HubControllerObject::deleteWidget(const QString& widgetId) { controller_.deleteWidget(widgetId.toStdString()); }

void HubControllerObject::setKeyboardControl(bool on) { controller_.setKeyboardControl(on); }

void HubControllerObject::setMCPRegistered(bool install, const QString& agentId) {
  controller_.setMCPRegistered(install, agentId.toStdString(),
                               [self = QPointer(this)](const std::optional<std::string>& problem) {
                                 if (self && problem) Q_EMIT self->toolProblem(qText(*problem));
                               });
}

void HubControllerObject::setCLIInstalled(bool install) {
  controller_.setCLIInstalled(install, [self = QPointer(this)](const std::optional<std::string>& problem) {
    if (self && problem) Q_EMIT self->toolProblem(qText(*problem));
  });
}

void HubControllerObject::requestLocalNetworkAuthorization() {
  // Guarded the same way, since the answer may come after the object is destroyed.
  controller_.requestLocalNetworkAuthorization([self = QPointer(this)](bool granted) {
    if (self) Q_EMIT self->localNetworkAnswered(granted);
  });
}

void HubControllerObject::approveConsent(const QString& widgetId) { controller_.approveConsent(widgetId.toStdString()); }
void HubControllerObject::dismissConsent(const QString& widgetId) { controller_.dismissConsent(widgetId.toStdString()); }
void HubControllerObject::revokeConsent(const QString& widgetId) { controller_.revokeConsent(widgetId.toStdString()); }
void HubControllerObject::reviewActions(const QString& widgetId) {
  // A review asks again about a widget that was put off.
  controller_.liftPutOff(widgetId.toStdString());
  controller_.reviewActions(widgetId.toStdString());
}

void HubControllerObject::forgetDevice(const QString& deviceId) { controller_.forgetDevice(deviceId.toStdString()); }
void HubControllerObject::forgetAllDevices() { controller_.forgetAllDevices(); }
void HubControllerObject::renameDevice(const QString& deviceId, const QString& name) {
  // The controller trims the name and ignores it when it is blank.
  controller_.renameDevice(deviceId.toStdString(), name.toStdString());
}
void HubControllerObject::setBirdColor(const QString& deviceId, int index) {
  // The controller ignores an index outside the palette and just calls done.
  controller_.setBirdColor(deviceId.toStdString(), index);
}

// One colour per paired device showing the widget, in paired-device order, using the dark or light
// variant of its palette tint according to looksDark.
QVariantList HubControllerObject::devicesShowing(const QString& widgetId) const {
  QVariantList colours;
  for (auto index : controller_.devicesShowing(widgetId.toStdString())) {
    const auto& tint = DovelPalette::birds[static_cast<std::size_t>(index)];
    const auto& rgb = controller_.looksDark() ? tint.dark : tint.light;
    colours.append(QColor(static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b)));
  }
  return colours;
}

void HubControllerObject::installBuiltIn(const QString& slug) {
  // An unknown slug is ignored.
  if (const auto* row = builtInWidget(slug.toStdString())) controller_.installBuiltIn(*row);
}
void HubControllerObject::updateBuiltIn(const QString& slug) {
  if (const auto* row = builtInWidget(slug.toStdString())) controller_.updateBuiltIn(*row);
}

}  // namespace dovel
