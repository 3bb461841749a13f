#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Dovel/Controller/HubController.hpp"
#include "Dovel/Models/PairedDeviceListModel.hpp"
#include "Dovel/Models/WidgetListModel.hpp"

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
  // Agent id to "notInstalled", "installed" or "needsUpdate".
  Q_PROPERTY(QVariantMap mcpStatuses READ mcpStatuses NOTIFY mcpStatusesChanged)
  Q_PROPERTY(QString cliInstall READ cliInstall NOTIFY cliInstallChanged)
  Q_PROPERTY(QString cliInstallDirPath READ cliInstallDirPath NOTIFY cliInstallDirPathChanged)
  Q_PROPERTY(bool cliOnPath READ cliOnPath NOTIFY cliOnPathChanged)
  Q_PROPERTY(bool didOnboard READ didOnboard NOTIFY didOnboardChanged)
  Q_PROPERTY(bool looksDark READ looksDark NOTIFY looksDarkChanged)
  // Writing it stores the setting and then applies the login item.
  Q_PROPERTY(bool serverAlwaysOn READ serverAlwaysOn WRITE setServerAlwaysOn NOTIFY serverAlwaysOnChanged)
  Q_PROPERTY(PairedDeviceListModel* pairedDevices READ pairedDevices CONSTANT)
  Q_PROPERTY(WidgetListModel* widgets READ widgets CONSTANT)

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
  [[nodiscard]] QVariantMap mcpStatuses() const;
  [[nodiscard]] QString cliInstall() const;
  [[nodiscard]] QString cliInstallDirPath() const;
  [[nodiscard]] bool cliOnPath() const;
  [[nodiscard]] bool didOnboard() const;
  [[nodiscard]] bool looksDark() const;
  [[nodiscard]] bool serverAlwaysOn() const;
  void setServerAlwaysOn(bool on);
  [[nodiscard]] PairedDeviceListModel* pairedDevices();
  [[nodiscard]] WidgetListModel* widgets();

  // The main window calls these two each time its content is shown.
  Q_INVOKABLE void start();
  Q_INVOKABLE void applyLaunchAtLogin();
  // The onboarding starts the hub once the network may be used, and ends
  // with completeOnboarding.
  Q_INVOKABLE void startServer();
  Q_INVOKABLE void completeOnboarding();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openWidget(const QString& widgetId);
  Q_INVOKABLE void openWidgetOnDevice(const QString& widgetId, const QString& deviceId);
  Q_INVOKABLE void deleteWidget(const QString& widgetId);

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
  void looksDarkChanged();
  void serverAlwaysOnChanged();
  // One pulse of one device; each tile filters by its device id.
  void birdChirp(const QString& deviceId, bool ring);

 private:
  void fieldChanged(ControllerField field);

  HubController& controller_;  // not owned; outlives this
  PairedDeviceListModel pairedDevices_;
  WidgetListModel widgets_;
};

}  // namespace dovel
