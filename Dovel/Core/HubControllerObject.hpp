#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Pairing/QRImageProvider.hpp"
#include "Dovel/Widgets/BuiltInWidgetListModel.hpp"
#include "Dovel/Widgets/CustomWidgetListModel.hpp"
#include "Dovel/Devices/PairedDeviceListModel.hpp"
#include "Dovel/Widgets/WidgetListModel.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The controller as the views see it: the QML singleton `HubController`.
// Properties mirror the controller's observable fields and notify when they
// change; lists come as models; invokables pass the views' raw input on.
// Texts, checks and decisions stay in the controller. Lives on the GUI
// thread with the controller it shows.
class HubControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(HubController)
  QML_SINGLETON

  Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
  Q_PROPERTY(QString appearanceStyle READ appearanceStyle WRITE setAppearanceStyle NOTIFY appearanceStyleChanged)
  Q_PROPERTY(bool autoConsentEnabled READ autoConsentEnabled WRITE setAutoConsentEnabled NOTIFY
                 autoConsentEnabledChanged)
  Q_PROPERTY(bool relayEnabled READ relayEnabled NOTIFY relayEnabledChanged)
  Q_PROPERTY(bool relayConnected READ relayConnected NOTIFY relayConnectedChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(QStringList addresses READ addresses NOTIFY addressesChanged)
  Q_PROPERTY(QString macName READ macName NOTIFY macNameChanged)
  Q_PROPERTY(bool pairingHostAvailable READ pairingHostAvailable NOTIFY pairingHostAvailableChanged)
  Q_PROPERTY(bool pairingHostTethered READ pairingHostTethered NOTIFY pairingHostTetheredChanged)
  Q_PROPERTY(QStringList connectedDeviceIds READ connectedDeviceIds NOTIFY connectedDeviceIdsChanged)
  Q_PROPERTY(QString activeWidgetId READ activeWidgetId NOTIFY activeWidgetIdChanged)
  // Device id to widget id; openWidgetsAnimated tells whether its last
  // change added or removed a device.
  Q_PROPERTY(QVariantMap openWidgetsByDevice READ openWidgetsByDevice NOTIFY openWidgetsByDeviceChanged)
  Q_PROPERTY(bool openWidgetsAnimated READ openWidgetsAnimated NOTIFY openWidgetsByDeviceChanged)
  Q_PROPERTY(bool keyboardControlEnabled READ keyboardControlEnabled NOTIFY keyboardControlEnabledChanged)
  // False under Wayland or without an X display: the menu says hot keys are off.
  Q_PROPERTY(bool hotKeysAvailable READ hotKeysAvailable CONSTANT)
  // The agents, in menu order: a list of {id, name}.
  Q_PROPERTY(QVariantList mcpClients READ mcpClients CONSTANT)
  // Agent id to "notInstalled", "installed" or "needsUpdate".
  Q_PROPERTY(QVariantMap mcpStatuses READ mcpStatuses NOTIFY mcpStatusesChanged)
  Q_PROPERTY(QString cliInstall READ cliInstall NOTIFY cliInstallChanged)
  Q_PROPERTY(QString cliInstallDirPath READ cliInstallDirPath NOTIFY cliInstallDirPathChanged)
  Q_PROPERTY(bool cliOnPath READ cliOnPath NOTIFY cliOnPathChanged)
  Q_PROPERTY(bool didOnboard READ didOnboard NOTIFY didOnboardChanged)
  Q_PROPERTY(bool didShowWidgetHint READ didShowWidgetHint NOTIFY didShowWidgetHintChanged)
  // Writing it stores the setting and then applies the login item.
  Q_PROPERTY(bool serverAlwaysOn READ serverAlwaysOn WRITE setServerAlwaysOn NOTIFY serverAlwaysOnChanged)
  Q_PROPERTY(PairedDeviceListModel* pairedDevices READ pairedDevices CONSTANT)
  Q_PROPERTY(WidgetListModel* widgets READ widgets CONSTANT)
  // The pairing code's image URL (served by the provider makeImageProvider
  // gives; draw it without smoothing); empty while there is no code.
  Q_PROPERTY(QString qrImageSource READ qrImageSource NOTIFY qrImageChanged)
  // Whether the application looks dark: the style, or the desktop's look.
  Q_PROPERTY(bool looksDark READ looksDark NOTIFY looksDarkChanged)
  // The consent sheet's request: widgetId, name and actions (see
  // actionVariant); an empty map when no sheet is due.
  Q_PROPERTY(QVariantMap pendingConsent READ pendingConsent NOTIFY pendingConsentChanged)
  // Widget id to {consented, actions}, for widgets with actions.
  Q_PROPERTY(QVariantMap actionStatus READ actionStatus NOTIFY actionStatusChanged)
  Q_PROPERTY(int updatesAvailableCount READ updatesAvailableCount NOTIFY updatesAvailableCountChanged)
  Q_PROPERTY(BuiltInWidgetListModel* builtInWidgets READ builtInWidgets CONSTANT)
  // The gallery's Custom tab: the widgets not installed from a built-in.
  Q_PROPERTY(CustomWidgetListModel* customWidgets READ customWidgets CONSTANT)

 public:
  // Shows `controller` (not owned; outlives this) and becomes the instance
  // that create() hands to QML.
  explicit HubControllerObject(HubController& controller, QObject* parent = nullptr);
  ~HubControllerObject() override;

  // The instance the program built; QML never owns it.
  static HubControllerObject* create(QQmlEngine*, QJSEngine*);

  [[nodiscard]] bool online() const;
  void setOnline(bool online);
  [[nodiscard]] QString appearanceStyle() const;
  // "dark" is dark; any other text follows the desktop.
  void setAppearanceStyle(const QString& style);
  [[nodiscard]] bool autoConsentEnabled() const;
  void setAutoConsentEnabled(bool enabled);
  [[nodiscard]] bool relayEnabled() const;
  [[nodiscard]] bool relayConnected() const;
  [[nodiscard]] bool running() const;
  [[nodiscard]] QStringList addresses() const;
  [[nodiscard]] QString macName() const;
  [[nodiscard]] bool pairingHostAvailable() const;
  [[nodiscard]] bool pairingHostTethered() const;
  [[nodiscard]] QStringList connectedDeviceIds() const;
  [[nodiscard]] QString activeWidgetId() const;
  [[nodiscard]] QVariantMap openWidgetsByDevice() const;
  [[nodiscard]] bool openWidgetsAnimated() const;
  [[nodiscard]] bool keyboardControlEnabled() const;
  [[nodiscard]] bool hotKeysAvailable() const;
  [[nodiscard]] QVariantList mcpClients() const;
  [[nodiscard]] QVariantMap mcpStatuses() const;
  [[nodiscard]] QString cliInstall() const;
  [[nodiscard]] QString cliInstallDirPath() const;
  [[nodiscard]] bool cliOnPath() const;
  [[nodiscard]] bool didOnboard() const;
  [[nodiscard]] bool didShowWidgetHint() const;
  [[nodiscard]] bool serverAlwaysOn() const;
  void setServerAlwaysOn(bool on);
  [[nodiscard]] PairedDeviceListModel* pairedDevices();
  [[nodiscard]] WidgetListModel* widgets();
  [[nodiscard]] QString qrImageSource() const;
  [[nodiscard]] bool looksDark() const;
  [[nodiscard]] QVariantMap pendingConsent() const;
  [[nodiscard]] QVariantMap actionStatus() const;
  [[nodiscard]] int updatesAvailableCount() const { return updatesAvailableCount_; }
  [[nodiscard]] BuiltInWidgetListModel* builtInWidgets();
  [[nodiscard]] CustomWidgetListModel* customWidgets();

  // A provider of the pairing code for the engine, which owns it; register
  // it under QRImageProvider::providerId.
  [[nodiscard]] QRImageProvider* makeImageProvider() const;
  // The controller shown, for view logic that needs more than the
  // properties (its runtime, its local-network check).
  [[nodiscard]] HubController& controller() const { return controller_; }

  // The main window calls these two each time its content is shown.
  Q_INVOKABLE void start();
  Q_INVOKABLE void applyLaunchAtLogin();
  // The onboarding starts the hub once the network may be used, and ends
  // with completeOnboarding.
  Q_INVOKABLE void startServer();
  Q_INVOKABLE void completeOnboarding();
  // "Got it" in the first-widget hint, or opening the gallery from the menu.
  Q_INVOKABLE void dismissWidgetHint();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openWidget(const QString& widgetId);
  Q_INVOKABLE void openWidgetOnDevice(const QString& widgetId, const QString& deviceId);
  Q_INVOKABLE void deleteWidget(const QString& widgetId);
  // The settings menu's toggles. A change the files refused ends in toolProblem.
  Q_INVOKABLE void setKeyboardControl(bool on);
  Q_INVOKABLE void setMCPRegistered(bool install, const QString& agentId);
  Q_INVOKABLE void setCLIInstalled(bool install);
  // The onboarding asks before it starts the hub; localNetworkAnswered follows.
  Q_INVOKABLE void requestLocalNetworkAuthorization();

  // The consent sheet's "Allow" and "Not now"; the status view's "Revoke
  // actions" and "Review actions…".
  Q_INVOKABLE void approveConsent(const QString& widgetId);
  Q_INVOKABLE void dismissConsent(const QString& widgetId);
  Q_INVOKABLE void revokeConsent(const QString& widgetId);
  Q_INVOKABLE void reviewActions(const QString& widgetId);

  // The device menu. The name is passed raw: the controller trims it.
  Q_INVOKABLE void forgetDevice(const QString& deviceId);
  Q_INVOKABLE void forgetAllDevices();
  Q_INVOKABLE void renameDevice(const QString& deviceId, const QString& name);
  Q_INVOKABLE void setBirdColor(const QString& deviceId, int index);
  // The tint colours of the devices showing the widget, in pairing order,
  // for the current look. A binding re-reads it when it also names
  // pairedDevices.count, openWidgetsByDevice and looksDark.
  Q_INVOKABLE QVariantList devicesShowing(const QString& widgetId) const;

  // The gallery, by a built-in's slug; an unknown slug does nothing.
  Q_INVOKABLE void installBuiltIn(const QString& slug);
  Q_INVOKABLE void updateBuiltIn(const QString& slug);

 Q_SIGNALS:
  void onlineChanged();
  void appearanceStyleChanged();
  void autoConsentEnabledChanged();
  void relayEnabledChanged();
  void relayConnectedChanged();
  void runningChanged();
  void addressesChanged();
  void macNameChanged();
  void pairingHostAvailableChanged();
  void pairingHostTetheredChanged();
  void connectedDeviceIdsChanged();
  void activeWidgetIdChanged();
  void openWidgetsByDeviceChanged();
  void keyboardControlEnabledChanged();
  void mcpStatusesChanged();
  void cliInstallChanged();
  void cliInstallDirPathChanged();
  void cliOnPathChanged();
  void didOnboardChanged();
  void didShowWidgetHintChanged();
  void serverAlwaysOnChanged();
  void qrImageChanged();
  void looksDarkChanged();
  void pendingConsentChanged();
  void actionStatusChanged();
  void updatesAvailableCountChanged();
  // One pulse of one device; each tile filters by its device id.
  void birdChirp(const QString& deviceId, bool ring);
  // Why installing or removing a tool left things as they were, and what to do.
  void toolProblem(const QString& message);
  void localNetworkAnswered(bool granted);

 private:
  void fieldChanged(ControllerField field);
  void qrImageDidChange();
  // The built-in rows and the update count follow the catalogue.
  void updateBuiltIns();

  HubController& controller_;  // not owned; outlives this
  PairedDeviceListModel pairedDevices_;
  WidgetListModel widgets_;
  BuiltInWidgetListModel builtInWidgets_;
  CustomWidgetListModel customWidgets_;
  int updatesAvailableCount_ = 0;
  const std::shared_ptr<QRImageProvider::Slot> qrSlot_ = std::make_shared<QRImageProvider::Slot>();
  quint64 qrGeneration_ = 0;  // 0: no code
};

}  // namespace dovel
