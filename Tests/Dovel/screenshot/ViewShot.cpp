/*
 * Renders one QML view into an image for a screenshot request. It sets up settings, a manually run
 * clock, a fixed look and the hub's services, then fills the store with widgets, actions and
 * built-ins, and may start the hub, pair devices or add demo devices. Next it loads the view
 * inside a background frame in its own window, moves the clock, settles, presses keys and grabs
 * the window, painting visible tray menus and other opened Quick windows over it. Every failure
 * prints a reason and returns an empty image.
 */
#include "ViewShot.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "Dovel/Core/AppSettings.hpp"
#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Entry/AppServices.hpp"
#include "Dovel/Entry/BuiltInDocuments.hpp"
#include "Dovel/Entry/ViewImageProviders.hpp"
#include "Dovel/Tools/LinuxAgentRegistrations.hpp"
#include "Dovel/Tools/LinuxCommandLineLink.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ManualRuntime.hpp"
#include "support/Dovel/PopulatedHub.hpp"

namespace dovel::test {

namespace {

// The look the shot asks for, whatever the desktop's.
struct FixedAppearance final : AppearanceSource {
  // The look is fixed when the object is made, and `apply` and `watch` do nothing, so desktop
  // changes never reach the shot.
  explicit FixedAppearance(bool dark) : dark(dark) {}
  void apply(AppearanceStyle) override {}
  [[nodiscard]] bool looksDark() const override { return dark; }
  void watch(std::function<void()>) override {}
  const bool dark;
};

// A DovelBackground whose Loader, named "view", fills it and loads the `view` url given as an
// initial property.
constexpr char frame[] = R"(
import QtQuick
import Dovel

DovelBackground {
    property url view
    Loader {
        objectName: "view"
        anchors.fill: parent
        source: parent.view
    }
}
)";

// A listener on any free port, as another program's.
struct HeldPort {
  // Binding to a zeroed address with port 0 lets the system pick a free port on any interface.
  // `port` stays 0 if binding, listening or reading the name fails, and the caller treats 0 as
  // failure.
  HeldPort() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  // Not copyable, so the socket is closed by one object only.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() { ::close(fd); }
  int fd;
  int port = 0;
};

// The agents' files and the link in `home`, for the tools beside this program.
void useToolsIn(const std::filesystem::path& home, PlatformServices& platform) {
  // The tools are looked for in the folder of the running program.
  const std::filesystem::path tools = QCoreApplication::applicationDirPath().toStdString();
  platform.agentRegistrations =
      std::make_shared<LinuxAgentRegistrations>(MCPRegistrationPlaces{.home = home, .executableFolder = tools});
  // The command-line link goes under `home`/usr-local-bin, inside the given home.
  platform.commandLineLink =
      std::make_shared<LinuxCommandLineLink>(CommandLineLinkPlaces::standard(tools, home, home / "usr-local-bin"));
}

void installTools(const ViewShotRequest& request, AgentTools& tools) {
  // A plain file where the link would go and a config file that cannot be parsed are written
  // before any registration is tried.
  if (request.blockedTools) {
    for (const auto& [file, text] : {std::pair{request.toolsHome / "usr-local-bin" / "dovel", "#!/bin/sh\n"},
                                     {request.toolsHome / ".codex" / "config.toml", "model = = broken\n"}}) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
  }
  for (const auto& agent : request.registeredAgents) tools.setMCPRegistered(true, agent);
  if (request.commandLink) tools.setCLIInstalled(true);
  // Statuses are refreshed last, so the view reads the state after every change above.
  tools.refreshMCPStatuses();
  tools.refreshCLIStatus();
}

}  // namespace

// A name ending in .qml is a file, resolved against the current folder; any other name is a view
// in the resources, so "Main" gives qrc:/qt/qml/Dovel/qml/Main.qml.
QUrl viewUrl(const std::string& name) {
  const QString text = QString::fromStdString(name);
  if (text.endsWith(".qml")) return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  return QUrl("qrc:/qt/qml/Dovel/qml/" + text + ".qml");
}

namespace {

// One action of each capability kind; only "lamp" asks for confirmation.
std::vector<ActionDefinition> actionsOfEveryKind() {
  return {{.actionId = "backup", .capability = WidgetCapability::runScript("/home/me/bin/backup-photos.sh")},
          {.actionId = "lamp",
           .capability = WidgetCapability::httpRequest("POST", "http://lamp.local/api/toggle"),
           .requiresConfirmation = true},
          {.actionId = "sketch", .capability = WidgetCapability::launchApp("sketchpad.desktop")},
          {.actionId = "sleep", .capability = WidgetCapability::rawCommand("systemctl suspend && echo 'good night'")}};
}

// Ids count across both lists: launches {"a","b"} and commands {"c"} give launch-0, launch-1 and
// command-2.
std::vector<ActionDefinition> actionsNamed(const std::vector<std::string>& launches,
                                           const std::vector<std::string>& commands) {
  std::vector<ActionDefinition> actions;
  for (const auto& app : launches)
    actions.push_back(
        {.actionId = "launch-" + std::to_string(actions.size()), .capability = WidgetCapability::launchApp(app)});
  for (const auto& command : commands)
    actions.push_back(
        {.actionId = "command-" + std::to_string(actions.size()), .capability = WidgetCapability::rawCommand(command)});
  return actions;
}

// Outdated copies are published one version below the current built-in, and edited if asked. The
// store is then refreshed and drained before the built-ins install, so the installs meet those
// copies. Unknown slugs are skipped, and each install is drained on its own.
void installBuiltIns(AppServices& services, ManualRuntime& runtime, const ViewShotRequest& request) {
  for (const auto& slug : request.outdatedBuiltIns) {
    const auto* row = builtInWidget(slug);
    if (!row) continue;
    auto& store = *services.core.parts().store;
    const auto id = store.publish(row->name, "<p>an older " + slug + "</p>",
                                  {.icon = WidgetIcon{WidgetIcon::Kind::sfSymbol, row->icon},
                                   .builtInSlug = slug,
                                   .builtInVersion = row->version - 1});
    if (id && request.outdatedEdited) (void)store.update(*id, "<p>an edited " + slug + "</p>", {});
  }
  services.core.refresh();
  runtime.drain();
  for (const auto& slug : request.builtIns) {
    if (const auto* row = builtInWidget(slug)) services.widgets.installBuiltIn(*row);
    runtime.drain();
  }
}

}  // namespace

QImage renderViewShot(const ViewShotRequest& request) {
  const auto support = supportFolderPath();
  // A truthy result from makeOwnerOnlyFolder is taken as failure, just like a missing path.
  if (!support || makeOwnerOnlyFolder(*support)) {
    std::cerr << "no support folder under XDG_DATA_HOME\n";
    return {};
  }
  AppSettings settings(*support / "screenshot.conf");
  settings.setDidOnboard(request.onboarded);
  ManualRuntime runtime;
  PlatformServices platform;
  platform.appearance = std::make_shared<FixedAppearance>(request.dark);
  if (!request.toolsHome.empty()) useToolsIn(request.toolsHome, platform);
  HubControllerConfig config{.port = 0, .adminPort = 0, .supportFolder = *support, .htmlResource = builtInDocument};
  // Held until the shot is taken: the hub keeps trying it.
  std::optional<HeldPort> held;
  // The held port becomes the hub's configured port, so the view shows the hub unable to take it.
  if (request.portHeld) {
    held.emplace();
    if (held->port == 0) {
      std::cerr << "cannot hold a port\n";
      return {};
    }
    config.port = held->port;
  }
  // Both callbacks copy the request's values rather than referring to the request.
  config.lanAddresses = [addresses = request.addresses] { return addresses; };
  config.isTethered = [tethered = request.tethered](std::string_view) { return tethered; };
  // The hub judges pairing tokens by the clock the controller mints them with.
  config.serverOptions.now = [&runtime] { return runtime.now(); };
  AppServices services(std::move(config), platform, settings, runtime);
  auto& controller = services.core;
  // Applying the style makes the controller ask the look, as showing the main window does.
  services.appearance.setAppearanceStyle(request.dark ? AppearanceStyle::dark : AppearanceStyle::automatic);
  std::string lastWidget;
  // Only the last published widget's id is kept, and every kind of action requested below goes to
  // that widget, in the order written.
  for (const auto& name : request.widgets) lastWidget = *controller.parts().store->publish(name, "<p>" + name + "</p>");
  if (request.actions && !lastWidget.empty())
    (void)controller.parts().store->setActions(lastWidget, actionsOfEveryKind());
  if (request.launchActions && !lastWidget.empty())
    (void)controller.parts().store->setActions(lastWidget, builtInActionDefinitions(*builtInWidget("app-launcher")));
  if ((!request.launches.empty() || !request.commands.empty()) && !lastWidget.empty())
    (void)controller.parts().store->setActions(lastWidget, actionsNamed(request.launches, request.commands));
  if (!request.actionsJSON.empty() && !lastWidget.empty()) {
    auto stored = decodeJSON<std::vector<ActionDefinition>>(request.actionsJSON);
    if (!stored) {
      std::cerr << "the actions do not decode: " << stored.error().message() << "\n";
      return {};
    }
    (void)controller.parts().store->setActions(lastWidget, *stored);
  }
  installBuiltIns(services, runtime, request);
  // The hub is started here only when addresses are given or devices pair after showing, and the
  // pairing host is refreshed after that start.
  if (!request.addresses.empty() || request.pairAfterShow > 0) {
    controller.start();
    services.pairingHost.refreshPairingHost();
  }
  controller.refresh();
  if (!request.toolsHome.empty()) installTools(request, services.tools);
  runtime.drain();
  // Last, so that the widgets it opens on devices still show.
  std::vector<std::unique_ptr<TestDevice>> devices;  // connected until the shot is taken
  if (request.populated) {
    controller.start();
    // A hub that never reports listening ports gives an empty image.
    if (!runtime.waitUntil([&] { return controller.listeningPorts().has_value(); })) {
      std::cerr << "the hub did not start\n";
      return {};
    }
    devices = populateHub(services, runtime);
  }
  // The faces are made only after all services and data are in place.
  AppFaces face(services);

  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  engine.addImageProvider(QRImageProvider::providerId, face.pairing.makeImageProvider());
  addViewImageProviders(engine, controller.parts().store);
  QQmlComponent component(&engine);
  component.setData(frame, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/frame.qml"));
  // The url is given at creation, so the Loader begins loading straight away.
  std::unique_ptr<QObject> root(component.createWithInitialProperties({{"view", request.view}}));
  auto* item = qobject_cast<QQuickItem*>(root.get());
  if (!item) {
    std::cerr << component.errorString().toStdString();
    return {};
  }
  auto* loader = item->findChild<QObject*>("view");
  // Any status other than ready, such as loading or error, gives an empty image.
  if (loader->property("status").toInt() != 1) {  // Loader.Ready
    std::cerr << "cannot load " << request.view.toString().toStdString() << "\n";
    return {};
  }

  QQuickWindow window;
  window.resize(request.size);
  // The frame is placed in a plain window of the requested size, and the item is sized to match.
  item->setParentItem(window.contentItem());
  item->setSize(request.size);
  window.show();
  QCoreApplication::processEvents();
  // The view's own first reads come before the devices that pair once it shows.
  runtime.drain();
  for (int device = 0; device < request.pairAfterShow; ++device) {
    auto& pairing = *controller.parts().pairing;
    // The pairing token and the request both use the system clock here, not the runtime's clock.
    const double now = PairingService::systemNow();
    pairing.pair(
        PairRequest{pairing.currentPairingToken(now), "shot-device-" + std::to_string(device), "Desk iPad", "ipad"},
        now);
  }
  if (request.pairAfterShow > 0) {
    controller.refresh();
    runtime.drain();
  }
  // The view hears of each step of the clock before the next.
  constexpr std::chrono::milliseconds tick{50};
  // Moves the clock in 50 ms steps until `later` is reached or passed: a `later` of 120 ms gives
  // steps at 0, 50 and 100, so 150 ms in all.
  for (std::chrono::milliseconds moved{0}; moved < request.later; moved += tick) {
    QCoreApplication::processEvents();
    runtime.advance(tick);
  }
  // The view may call the controller as it shows, and icons decode on Qt's
  // image threads: that work runs and arrives here too.
  QElapsedTimer settling;
  settling.start();
  // Drains and processes every 5 ms for at least 300 ms, or for `settle` when that is longer.
  do {
    runtime.drain();
    QCoreApplication::processEvents();
    QThread::msleep(5);
  } while (settling.elapsed() < std::max<qint64>(request.settle.count(), 300));
  for (const int key : request.keys) {
    // After each key the same loop runs again for 100 ms.
    QTest::keyClick(&window, static_cast<Qt::Key>(key));
    settling.restart();
    do {
      runtime.drain();
      QCoreApplication::processEvents();
      QThread::msleep(5);
    } while (settling.elapsed() < 100);
  }
  // Canvases paint once a frame has made the scene, and layouts whose
  // texts wrap settle over a frame or two: draw a few, then the picture.
  for (int frame = 0; frame < 3; ++frame) {
    window.grabWindow();
    QCoreApplication::processEvents();
  }
  QImage shot = window.grabWindow();
  // Menus of the tray are the desktop's own windows: drawn over the view where they opened.
  QPainter painter(&shot);
  // Only visible QMenu widgets are drawn, each placed relative to the window by subtracting the
  // window's position.
  for (auto* menu : QApplication::topLevelWidgets()) {
    if (menu->isVisible() && qobject_cast<QMenu*>(menu))
      painter.drawPixmap(menu->pos() - window.position(), menu->grab());
  }
  // A window the view opens (the tray's dialog) is drawn over the view's centre.
  for (auto* other : QGuiApplication::topLevelWindows()) {
    auto* opened = qobject_cast<QQuickWindow*>(other);
    if (!opened || opened == &window || !opened->isVisible()) continue;
    const QImage picture = opened->grabWindow();
    // Centred on the shot: a picture 300 wide on a shot 420 wide is drawn at x 60.
    painter.drawImage((shot.width() - picture.width()) / 2, (shot.height() - picture.height()) / 2, picture);
  }
  // The painter is finished before the image is returned.
  painter.end();
  return shot;
}

}  // namespace dovel::test
