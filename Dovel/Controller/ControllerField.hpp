#pragma once

namespace dovel {

// The controller's observable fields: each change of one is announced to
// the controller's observer by its name here.
enum class ControllerField {
  online,
  appearanceStyle,
  autoConsentEnabled,
  relayEnabled,
  relayConnected,
  connectedDeviceIds,
  running,
  addresses,
  macName,
  pairingHostAvailable,
  pairingHostTethered,
  pairedDevices,
  widgets,
  activeWidgetId,
  openWidgetsByDevice,
  pendingConsent,
  actionStatus,
  keyboardControlEnabled,
  mcpStatuses,
  cliInstall,
  cliInstallDirPath,
  cliOnPath,
  didOnboard,
  qrImage,
  looksDark,
  serverAlwaysOn,
};

}  // namespace dovel
