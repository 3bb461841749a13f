/*
 * Starts the desktop program in a fixed order: raise the descriptor limit, check for a display,
 * create the Qt application, make the support folder, claim the single instance, then build the
 * platform services, the services, the QML faces and the engine, and run the event loop. A failure
 * before the loop prints to standard error and returns 1. Locals are destroyed in reverse order,
 * so the engine goes before the faces and services, and those before the runtime and settings they
 * use.
 */
#include "Dovel/Entry/RunApplication.hpp"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdlib>
#include <iostream>

#include "Dovel/Appearance/PortalAppearanceSource.hpp"
#include "Dovel/Core/AppSettings.hpp"
#include "Dovel/Core/QtControllerRuntime.hpp"
#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Entry/AppServices.hpp"
#include "Dovel/Entry/BuiltInDocuments.hpp"
#include "Dovel/Entry/GraphicalSession.hpp"
#include "Dovel/Entry/LinuxPlatformServices.hpp"
#include "Dovel/Entry/QuitOnSignals.hpp"
#include "Dovel/Entry/SingleInstance.hpp"
#include "Dovel/Entry/ViewImageProviders.hpp"
#include "Dovel/Platform/AutostartLoginItem.hpp"
#include "Dovel/Shared/HeldKeys.hpp"
#include "Dovel/Theme/BirdIcon.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelServer/Hub/DescriptorLimit.hpp"

namespace dovel {

namespace {

// Shows, raises and focuses each root object that is a window; root objects that are not windows
// are skipped.
void showMainWindow(QQmlApplicationEngine& engine) {
  for (auto* root : engine.rootObjects()) {
    if (auto* window = qobject_cast<QQuickWindow*>(root)) {
      window->show();
      window->raise();
      window->requestActivate();
    }
  }
}

}  // namespace

int runApplication(int argc, char** argv) {
  // Each device connection holds a descriptor; the hub caps them within this limit.
  raiseDescriptorLimit();
  // Checked before the QApplication is made, because the application needs a session to open
  // windows.
  if (auto message = missingDisplayMessage()) {
    std::cerr << *message;
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Dovel");
  QApplication::setApplicationName("Dovel");
  // Desktops match the windows to the installed menu entry, and its icon, by this name.
  QApplication::setDesktopFileName("dovel");
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(birdImage(128, trayBirdColor()))));
  // Closing the windows leaves the hub serving; the tray menu quits.
  QApplication::setQuitOnLastWindowClosed(false);
  // A held key presses once, whatever the desktop's repeat looks like.
  HeldKeys::install();

  auto support = supportFolderPath();
  if (!support) {
    std::cerr << "Dovel cannot find your home folder: set HOME and start it again.\n";
    return 1;
  }
  // A set error code stops the launch before any service touches the folder.
  if (auto error = makeOwnerOnlyFolder(*support)) {
    std::cerr << "Dovel cannot create its folder " << support->string() << ": " << error.message()
              << ". Check that you may write there, then start it again.\n";
    return 1;
  }

  // Stays null until the engine exists, so a show request that arrives earlier is ignored; it is
  // reset after the loop because the engine is destroyed before the instance.
  QQmlApplicationEngine* enginePointer = nullptr;
  SingleInstance instance(runtimeFolder());
  if (!instance.claim([&enginePointer] {
        if (enginePointer) showMainWindow(*enginePointer);
      })) {
    // Another instance is running and has been asked to show its window, so this launch ends with
    // status 0.
    return 0;
  }
  quitOnSignals();

  AppSettings settings;
  QtControllerRuntime runtime;
  // A fatal error prints its message and ends the process with status 1.
  HubControllerConfig config{
      .supportFolder = *support, .htmlResource = builtInDocument, .fatal = [](const std::string& message) {
        std::cerr << message << "\n";
        std::exit(1);
      }};
  auto platform = linuxPlatformServices({.executableFolder = QCoreApplication::applicationDirPath().toStdString(),
                                         .executable = QCoreApplication::applicationFilePath().toStdString(),
                                         .home = QDir::homePath().toStdString(),
                                         .supportFolder = *support,
                                         .autostartFolder = AutostartLoginItem::defaultAutostartFolder(),
                                         .session = DesktopSession::fromEnvironment(),
                                         .adminPort = config.adminPort},
                                        runtime);
  // The appearance source is added here because linuxPlatformServices leaves it unset.
  platform.appearance = std::make_shared<PortalAppearanceSource>();
  // platform is passed as an lvalue to a by-value parameter, so it is copied and both copies share
  // the same service objects.
  AppServices services(std::move(config), platform, settings, runtime);
  AppFaces faces(services);

  QQmlApplicationEngine engine;
  enginePointer = &engine;
  // The QR provider comes from the pairing face; the providers added next read the hub store.
  engine.addImageProvider(QRImageProvider::providerId, faces.pairing.makeImageProvider());
  engine.addImportPath("qrc:/qt/qml");
  addViewImageProviders(engine, services.core.parts().store);
  engine.load(QUrl("qrc:/qt/qml/Dovel/qml/Main.qml"));
  // An engine with no root objects means Main.qml failed to load.
  if (engine.rootObjects().isEmpty()) {
    std::cerr << "Dovel could not load its windows.\n";
    return 1;
  }
  // The main window opens at launch; showing it starts the hub.
  showMainWindow(engine);
  const int status = QApplication::exec();
  enginePointer = nullptr;
  return status;
}

}  // namespace dovel
