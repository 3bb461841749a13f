#pragma once

#include <QApplication>
#include <QQuickWindow>

namespace dovel::test {

// The one Qt application of a test process, made on first use: offscreen,
// drawn by the software renderer, unless the test made its own on a display
// before. Never destroyed: Qt's own statics may go first at exit.
inline QApplication& qtApplication() {
  static int argc = 1;
  static char name[] = "DovelAppTests";
  static char* argv[] = {name, nullptr};
  static auto* app = [] {
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return made;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace dovel::test
