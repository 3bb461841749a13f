#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dovel::test {

// What to draw: a QML view (its root an Item) laid over the application's
// background, and the controller state it shows.
struct ViewShotRequest {
  QUrl view;
  QSize size{420, 620};
  bool dark = false;
  bool onboarded = true;
  std::vector<std::string> widgets;  // published, in order, before the shot
  // When set, the agents' files and the `dovel` link are the real ones in
  // this home (its own folders only), and these are installed before the shot.
  std::filesystem::path toolsHome;
  std::vector<std::string> registeredAgents;
  bool commandLink = false;
  // A file of the user's stands where the link goes and Codex's file does
  // not parse, so that switching either on fails.
  bool blockedTools = false;
  // How long the view's animations run before the grab.
  std::chrono::milliseconds settle{0};
  // How far the controller's clock moves on once the view shows (and the
  // devices of pairAfterShow pair), so that the flows' timers run.
  std::chrono::milliseconds later{0};
  // The last of `widgets` declares actions of every kind, a command among
  // them, so that the controller asks consent for it.
  bool actions = false;
  // The last of `widgets` declares the Apps widget's launch actions instead.
  bool launchActions = false;
  // Or else an action for each of these: launching the app, running the command.
  std::vector<std::string> launches;
  std::vector<std::string> commands;
  // Or else these actions, as the store keeps them: a JSON array of action
  // definitions, whose strings hold any character as an escape ("\u0000").
  std::string actionsJSON;
  std::vector<std::string> builtIns;          // installed by slug, as the gallery does
  std::vector<std::string> outdatedBuiltIns;  // installed from an older template, so with an update
  bool outdatedEdited = false;                // and edited since, so the update replaces the edits
  // The computer's LAN addresses (none unless given); with any, the
  // controller is started, so the pairing code exists before the view.
  std::vector<std::string> addresses;
  bool tethered = false;  // the first address is a hotspot link
  bool portHeld = false;  // another program holds the hub's device port
  int pairAfterShow = 0;  // devices paired once the view is on screen
  // The hub running with three devices and widgets of every icon kind
  // (populateHub); otherwise nothing is paired and the hub is not started.
  bool populated = false;
  // Keys typed into the window once the view has settled, in order, each
  // let to take effect before the next: a view worked by the keyboard alone.
  std::vector<int> keys;
};

// Draws the view offscreen over a fresh controller whose support folder and
// settings live under the current XDG_DATA_HOME and XDG_CONFIG_HOME, and
// returns the picture; a null image when the view cannot be loaded (the
// reasons go to standard error). Needs the offscreen QApplication.
QImage renderViewShot(const ViewShotRequest& request);

// A view by name: a path to a .qml file, or the name of one of the
// application's views ("Main" → qrc:/qt/qml/Dovel/qml/Main.qml).
QUrl viewUrl(const std::string& name);

}  // namespace dovel::test
