// The two windows as the program loads them, drawn offscreen and saved as
// pictures under window-shots/ in the test's folder.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <filesystem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/QtApplication.hpp"

// Registers the statically linked Dovel QML plugin, so `import Dovel` resolves in Main.qml.
Q_IMPORT_QML_PLUGIN(DovelPlugin)

namespace dovel::test {
namespace {

// Makes sure the application object exists before the engine is made.
QApplication& application() { return qtApplication(); }

QQuickWindow* windowNamed(const char* name) {
  // Looks through every top-level window; the result is null when no window has the name or that
  // window is not a Quick window.
  for (auto* window : QGuiApplication::allWindows()) {
    if (window->objectName() == name) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

void saveShot(QQuickWindow& window, const std::string& name) {
  // Pictures go under the current working folder, which is made if missing; a save that fails adds
  // a non-fatal failure.
  const auto folder = std::filesystem::current_path() / "window-shots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(window.grabWindow().save(QString::fromStdString((folder / (name + ".png")).string())));
}

using Windows = ControllerFixture;

TEST_F(Windows, TheMainWindowIsFixedStartsTheHubAndTheGalleryResizesWithinItsBounds) {
  application();
  AppFaces face(controller());
  QQmlApplicationEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  engine.load(QUrl("qrc:/qt/qml/Dovel/qml/Main.qml"));
  ASSERT_FALSE(engine.rootObjects().isEmpty());

  auto* main = windowNamed("dovel-main");
  ASSERT_TRUE(main);
  // Loading alone does not start the hub; only showing the main window does.
  EXPECT_FALSE(controller().core.didStart());
  main->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(main->size(), QSize(420, 620));
  EXPECT_EQ(main->minimumSize(), QSize(420, 620));
  EXPECT_EQ(main->maximumSize(), QSize(420, 620));
  EXPECT_TRUE(controller().core.didStart()) << "showing the main window starts the hub";
  EXPECT_TRUE(main->flags().testFlag(Qt::FramelessWindowHint)) << "its header takes the title bar's place";

  // The gallery is loaded together with the main window but stays hidden until `openGallery` is
  // invoked.
  auto* gallery = windowNamed("dovel-gallery");
  ASSERT_TRUE(gallery);
  EXPECT_FALSE(gallery->isVisible());
  EXPECT_EQ(gallery->size(), QSize(460, 560));
  EXPECT_EQ(gallery->minimumSize(), QSize(420, 420));
  EXPECT_EQ(gallery->maximumSize(), QSize(620, 900));

  // A published widget, picked up after a refresh and drain, gives the gallery something to show
  // in its picture.
  controller().core.parts().store->publish("Clock", "<p>clock</p>");
  controller().core.refresh();
  runtime.drain();
  QMetaObject::invokeMethod(main, "openGallery");
  EXPECT_TRUE(gallery->isVisible());
  QCoreApplication::processEvents();
  saveShot(*main, "main");
  saveShot(*gallery, "gallery");
}

}  // namespace
}  // namespace dovel::test
