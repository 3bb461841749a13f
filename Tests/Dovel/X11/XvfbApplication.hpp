#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "Dovel/Shared/HeldKeys.hpp"
#include "support/Dovel/XvfbDisplay.hpp"

namespace dovel::test {

// The test program's X server, and the application on it as the program
// makes it, made once for the process: the views draw on a real window
// whose keys come through the server.
inline XvfbDisplay& testDisplay() {
  static XvfbDisplay display;
  return display;
}

inline QApplication& applicationOnXvfb() {
  static int argc = 1;
  static char name[] = "DovelX11KeyTests";
  static char* argv[] = {name, nullptr};
  static auto* app = [] {
    qputenv("DISPLAY", testDisplay().name().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto* made = new QApplication(argc, argv);
    HeldKeys::install();  // as the program does
    return made;
  }();
  return *app;
}

// Runs xdotool on the test's display. The window's events run all the
// while in an event loop left idle, as the program's is: each event is
// handled the moment it comes, not batched with the one after it.
inline void xdotool(const QStringList& arguments) {
  QProcess command;
  QEventLoop loop;
  QObject::connect(&command, &QProcess::finished, &loop, &QEventLoop::quit);
  command.start("xdotool", arguments);
  loop.exec();
  EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
}

// Runs xdotool while the program is busy: the window reads none of the
// events it makes until xdotool has ended.
inline void xdotoolWhileBusy(const QStringList& arguments) {
  QProcess command;
  command.start("xdotool", arguments);
  EXPECT_TRUE(command.waitForFinished());
  EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
}

// Gives the window the X server's keyboard focus.
inline void focus(QWindow& window) {
  xdotool({"windowfocus", "--sync", QString::number(window.winId())});
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

}  // namespace dovel::test
