#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>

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
  // The hub running with three devices and widgets of every icon kind
  // (populateHub); otherwise nothing is paired and the hub is not started.
  bool populated = false;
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
