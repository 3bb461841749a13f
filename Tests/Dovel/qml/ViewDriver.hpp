#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {

// One view in a window of its own, offscreen, driven as a person would:
// items found by objectName (popups included), clicked at their centre,
// keys typed into the window. The view sees the HubController instance
// that exists when it is made.
class ViewDriver {
 public:
  // `body` is the window's content, after the imports of QtQuick, QtQuick.Controls and Dovel.
  ViewDriver(const QByteArray& body, QSize size) {
    engine_.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine_);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Dovel\nApplicationWindow {\n" + body + "\n}",
                      QUrl::fromLocalFile(QDir::temp().filePath("view.qml")));
    root_.reset(component.create());
    window_ = qobject_cast<QQuickWindow*>(root_.get());
    if (!window_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window_->resize(size);
    window_->show();
    settle();
  }

  [[nodiscard]] bool ready() const { return window_ != nullptr; }
  [[nodiscard]] QQuickWindow& window() { return *window_; }
  [[nodiscard]] QObject* root() { return root_.get(); }

  // Lets bindings, layouts and popups catch up.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      polish(window_->contentItem());
    }
  }

  // The first visible item of that objectName, under `within` (the whole window when null).
  QQuickItem* find(const QString& name, QQuickItem* within = nullptr) {
    return findIn(within ? within : window_->contentItem(), name);
  }

  // As find, giving a running fade or animation a few seconds to show it.
  QQuickItem* await(const QString& name, QQuickItem* within = nullptr) {
    QQuickItem* found = nullptr;
    const bool shown = QTest::qWaitFor([&] { return (found = find(name, within)) != nullptr; }, 5000);
    return shown ? found : nullptr;
  }

  // Clicks the item's centre; false when it is missing.
  bool click(QQuickItem* item) {
    if (!item) return false;
    QTest::mouseClick(window_, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
    return true;
  }
  bool click(const QString& name, QQuickItem* within = nullptr) { return click(find(name, within)); }
  // Two clicks as one double click, at the item's centre; false when it is missing.
  bool doubleClick(QQuickItem* item) {
    if (!item) return false;
    QTest::mouseDClick(window_, Qt::LeftButton, {},
                       item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
    return true;
  }

  void type(Qt::Key key) {
    QTest::keyClick(window_, key);
    settle();
  }

 private:
  static void polish(QQuickItem* item) {
    item->ensurePolished();
    for (auto* child : item->childItems()) polish(child);
  }
  static QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems()) {
      if (auto* found = findIn(child, name)) return found;
    }
    return nullptr;
  }

  QApplication& application_ = qtApplication();  // before the engine
  QQmlEngine engine_;
  std::unique_ptr<QObject> root_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace dovel::test
