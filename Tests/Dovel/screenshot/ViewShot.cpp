#include "ViewShot.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <iostream>
#include <memory>

#include "Dovel/Controller/AppSettings.hpp"
#include "Dovel/Controller/HubController.hpp"
#include "Dovel/Controller/HubControllerObject.hpp"
#include "Dovel/Views/ViewImageProviders.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ManualRuntime.hpp"
#include "support/Dovel/PopulatedHub.hpp"

namespace dovel::test {

namespace {

// The look the shot asks for, whatever the desktop's.
struct FixedAppearance final : AppearanceSource {
  explicit FixedAppearance(bool dark) : dark(dark) {}
  void apply(AppearanceStyle) override {}
  [[nodiscard]] bool looksDark() const override { return dark; }
  void watch(std::function<void()>) override {}
  const bool dark;
};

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

}  // namespace

QUrl viewUrl(const std::string& name) {
  const QString text = QString::fromStdString(name);
  if (text.endsWith(".qml")) return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  return QUrl("qrc:/qt/qml/Dovel/qml/" + text + ".qml");
}

QImage renderViewShot(const ViewShotRequest& request) {
  const auto support = supportFolderPath();
  if (!support || makeOwnerOnlyFolder(*support)) {
    std::cerr << "no support folder under XDG_DATA_HOME\n";
    return {};
  }
  AppSettings settings(*support / "screenshot.conf");
  settings.setDidOnboard(request.onboarded);
  ManualRuntime runtime;
  PlatformServices platform;
  platform.appearance = std::make_shared<FixedAppearance>(request.dark);
  HubControllerConfig config{.port = 0, .adminPort = 0, .supportFolder = *support};
  // The hub judges pairing tokens by the clock the controller mints them with.
  config.serverOptions.now = [&runtime] { return runtime.now(); };
  HubController controller(std::move(config), platform, settings, runtime);
  // Applying the style makes the controller ask the look, as showing the main window does.
  controller.setAppearanceStyle(request.dark ? AppearanceStyle::dark : AppearanceStyle::automatic);
  for (const auto& name : request.widgets) controller.store()->publish(name, "<p>" + name + "</p>");
  controller.refresh();
  runtime.drain();
  // Last, so that the widgets it opens on devices still show.
  std::vector<std::unique_ptr<TestDevice>> devices;  // connected until the shot is taken
  if (request.populated) {
    controller.start();
    if (!runtime.waitUntil([&] { return controller.listeningPorts().has_value(); })) {
      std::cerr << "the hub did not start\n";
      return {};
    }
    devices = populateHub(controller, runtime);
  }
  HubControllerObject face(controller);

  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  addViewImageProviders(engine, controller.store());
  QQmlComponent component(&engine);
  component.setData(frame, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/frame.qml"));
  std::unique_ptr<QObject> root(component.createWithInitialProperties({{"view", request.view}}));
  auto* item = qobject_cast<QQuickItem*>(root.get());
  if (!item) {
    std::cerr << component.errorString().toStdString();
    return {};
  }
  auto* loader = item->findChild<QObject*>("view");
  if (loader->property("status").toInt() != 1) {  // Loader.Ready
    std::cerr << "cannot load " << request.view.toString().toStdString() << "\n";
    return {};
  }

  QQuickWindow window;
  window.resize(request.size);
  item->setParentItem(window.contentItem());
  item->setSize(request.size);
  window.show();
  // Icons decode on Qt's image threads: give them a moment to arrive.
  QElapsedTimer settling;
  settling.start();
  while (settling.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return window.grabWindow();
}

}  // namespace dovel::test
