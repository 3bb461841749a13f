#pragma once

#include <QApplication>
#include <QQuickWindow>

namespace dovel::test {

// The one QApplication of a view test binary, drawing offscreen in software.
inline QApplication& offscreenApplication() {
  static int argc = 1;
  static char name[] = "DovelAppTests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Never destroyed: Qt's own statics may go first at exit.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace dovel::test
