// Draws one view offscreen over a controller in a chosen state and writes
// it as a PNG, for looking at views without a desktop. It fails when QML
// or Qt Quick warns while the view loads, shows or goes:
//
//   DovelScreenshot --view Bubble.qml --out bubble-dark.png --dark
//   DovelScreenshot --view Main --size 420x620 --fresh --widget Clock --out main.png
//
// --view    a .qml file, or the name of one of the application's views
// --dark    the dark look (light otherwise)
// --fresh   onboarding not completed (completed otherwise)
// --populated  the hub running with three devices and widgets of every icon kind
// --widget  a widget to publish first; may repeat
// --actions the last widget declares actions of every kind (consent is asked)
// --launch-actions  the last widget declares the Apps widget's launch actions
// --launch APP  the last widget declares launching APP; may repeat
// --command TEXT  the last widget declares running TEXT; may repeat
// --actions-file FILE  the last widget declares the actions in FILE, a JSON array as the hub stores them
// --builtin SLUG   a built-in installed as the gallery does; may repeat
// --outdated SLUG  a built-in installed from an older template; may repeat
// --edited  the outdated built-ins were edited since
// --size    WIDTHxHEIGHT, 420x620 unless given
// --tools   the agents' files and the `dovel` link are real ones in the temporary home
// --agent   (with --tools) an agent to register first, by id; may repeat
// --link    (with --tools) make the `dovel` link first
// --blocked (with --tools) a file stands where the link goes and Codex's file does not parse
// --settle  MS the view animates this long before the shot
// --keys    KEY,KEY…  keys typed into the window after that, in order ("Tab,Tab,Return,Escape")
// --later   MS the controller's clock moves this far on once the view shows
// --address a LAN address of the computer; may repeat (none unless given)
// --tethered  the first address is a hotspot link
// --port-held  another program holds the hub's device port
// --pair-after N  devices that pair once the view is on screen
// --on-display  draws on the X display $DISPLAY names (an Xvfb) rather than offscreen
//
// Runs in a temporary home of its own; it never touches the user's.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "QmlWarnings.hpp"
#include "ViewShot.hpp"

Q_IMPORT_QML_PLUGIN(DovelPlugin)

namespace {

constexpr char usage[] =
    "usage: DovelScreenshot --view NAME|FILE.qml --out FILE.png [--dark] [--fresh] [--populated] [--widget NAME]... "
    "[--actions] [--launch-actions] [--launch APP]... [--command TEXT]... [--actions-file FILE] [--builtin SLUG]... "
    "[--outdated SLUG]... "
    "[--edited] [--size WxH] [--tools [--agent "
    "ID]... [--link] "
    "[--blocked]] "
    "[--address A]... [--tethered] [--port-held] [--pair-after N] [--later MS] [--settle MS] [--keys KEY,KEY...] "
    "[--on-display]\n";

}  // namespace

int main(int argc, char** argv) {
  using dovel::test::ViewShotRequest;
  ViewShotRequest request;
  std::string out;
  std::string view;
  bool tools = false;
  bool onDisplay = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--dark") {
      request.dark = true;
    } else if (argument == "--on-display") {
      onDisplay = true;
    } else if (argument == "--populated") {
      request.populated = true;
    } else if (argument == "--fresh") {
      request.onboarded = false;
    } else if (argument == "--actions") {
      request.actions = true;
    } else if (argument == "--launch-actions") {
      request.launchActions = true;
    } else if (argument == "--launch" && hasValue) {
      request.launches.emplace_back(argv[++i]);
    } else if (argument == "--command" && hasValue) {
      request.commands.emplace_back(argv[++i]);
    } else if (argument == "--actions-file" && hasValue) {
      std::ifstream file(argv[++i], std::ios::binary);
      if (!file) {
        std::cerr << "cannot read " << argv[i] << "\n";
        return 2;
      }
      request.actionsJSON.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else if (argument == "--builtin" && hasValue) {
      request.builtIns.emplace_back(argv[++i]);
    } else if (argument == "--edited") {
      request.outdatedEdited = true;
    } else if (argument == "--outdated" && hasValue) {
      request.outdatedBuiltIns.emplace_back(argv[++i]);
    } else if (argument == "--view" && hasValue) {
      view = argv[++i];
    } else if (argument == "--out" && hasValue) {
      out = argv[++i];
    } else if (argument == "--tethered") {
      request.tethered = true;
    } else if (argument == "--port-held") {
      request.portHeld = true;
    } else if (argument == "--address" && hasValue) {
      request.addresses.emplace_back(argv[++i]);
    } else if (argument == "--pair-after" && hasValue) {
      request.pairAfterShow = std::atoi(argv[++i]);
    } else if (argument == "--later" && hasValue) {
      request.later = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (argument == "--settle" && hasValue) {
      request.settle = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (argument == "--keys" && hasValue) {
      for (const auto& name : QString::fromUtf8(argv[++i]).split(',')) {
        const QKeySequence key(name);
        if (key.isEmpty()) {
          std::cerr << "--keys takes key names such as Tab, Return, Escape: not " << name.toStdString() << "\n";
          return 2;
        }
        request.keys.push_back(key[0].key());
      }
    } else if (argument == "--widget" && hasValue) {
      request.widgets.emplace_back(argv[++i]);
    } else if (argument == "--tools") {
      tools = true;
    } else if (argument == "--agent" && hasValue) {
      request.registeredAgents.emplace_back(argv[++i]);
    } else if (argument == "--link") {
      request.commandLink = true;
    } else if (argument == "--blocked") {
      request.blockedTools = true;
    } else if (argument == "--size" && hasValue) {
      int width = 0;
      int height = 0;
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::cerr << "--size takes WIDTHxHEIGHT, such as 420x620\n";
        return 2;
      }
      request.size = {width, height};
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (view.empty() || out.empty()) {
    std::cerr << usage;
    return 2;
  }

  QTemporaryDir home;
  for (const auto& [variable, folder] : {std::pair{"HOME", ""},
                                         {"XDG_DATA_HOME", "/data"},
                                         {"XDG_CONFIG_HOME", "/config"},
                                         {"XDG_RUNTIME_DIR", "/runtime"}}) {
    const QString path = home.path() + folder;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, path.toUtf8());
  }
  if (!onDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QApplication app(argc, argv);

  if (tools) request.toolsHome = home.path().toStdString();
  request.view = dovel::test::viewUrl(view);
  const dovel::test::QmlWarnings warnings;
  const QImage shot = dovel::test::renderViewShot(request);
  if (shot.isNull()) return 1;
  if (!shot.save(QString::fromStdString(out))) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  // The views speak without a warning in every state they are drawn in.
  if (!warnings.recorded().isEmpty()) {
    std::cerr << warnings.recorded().size() << " QML warning(s) while drawing " << view << "\n";
    return 1;
  }
  return 0;
}
