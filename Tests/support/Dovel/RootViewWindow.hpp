#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Entry/ViewImageProviders.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {

// The main window's root view in an offscreen window over `services`, as
// the program shows it, for tests that drive the view and watch the hub.
class RootViewWindow {
 public:
  explicit RootViewWindow(AppServices& services, const QVariantMap& properties = {}) : faces_(services) {
    engine_.addImportPath("qrc:/qt/qml");
    addViewImageProviders(engine_, services.core.parts().store);
    QQmlComponent component(&engine_, QUrl("qrc:/qt/qml/Dovel/qml/RootView.qml"));
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!root_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window_.resize(420, 620);
    root_->setParentItem(window_.contentItem());
    root_->setSize({420, 620});
    window_.show();
    settle();
  }
  ~RootViewWindow() { root_.reset(); }

  [[nodiscard]] QQuickItem* root() const { return root_.get(); }
  [[nodiscard]] QQuickWindow& window() { return window_; }
  [[nodiscard]] AppFaces& faces() { return faces_; }

  // The view's object of that objectName; fails the test when there is none.
  QObject* find(const QString& name) const {
    auto* found = lookUp(name);
    if (!found) ADD_FAILURE() << "no " << name.toStdString() << " in the view";
    return found;
  }
  // The same, without failing when there is none.
  [[nodiscard]] QObject* lookUp(const QString& name) const {
    std::set<QObject*> seen;
    return root_ ? search(root_.get(), name, seen) : nullptr;
  }

  // Runs the window's events for a moment: bindings, popups, image threads.
  static void settle(int milliseconds = 50) {
    QElapsedTimer timer;
    timer.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
  }

  // Clicks the item at its centre, as the mouse does.
  void click(QQuickItem* item) {
    ASSERT_TRUE(item);
    QTest::mouseClick(&window_, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
  }

  // Opens the menu of a tile or row the way a secondary click does, then
  // chooses the item of that objectName.
  void choose(const QString& owner, const QString& item, const QString& menu) {
    auto* target = find(owner);
    ASSERT_TRUE(target);
    QMetaObject::invokeMethod(target, "menuRequested", Q_ARG(qreal, 10), Q_ARG(qreal, 10));
    settle();
    auto* popup = find(menu);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->property("visible").toBool()) << "the menu opened";
    auto* entry = find(item);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->property("enabled").toBool()) << item.toStdString() << " can be chosen";
    QMetaObject::invokeMethod(entry, "triggered");
    QMetaObject::invokeMethod(popup, "close");
    settle();
  }

 private:
  // Delegates, popups and menu entries need not be QObject children of the
  // view: walk the object children, the visual children and popups' content.
  static QObject* search(QObject* object, const QString& name, std::set<QObject*>& seen) {
    if (!object || !seen.insert(object).second) return nullptr;
    if (object->objectName() == name) return object;
    std::vector<QObject*> next(object->children().begin(), object->children().end());
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      for (auto* child : item->childItems()) next.push_back(child);
    }
    if (auto* content = object->property("contentItem").value<QQuickItem*>()) next.push_back(content);
    for (auto* child : next) {
      if (auto* found = search(child, name, seen)) return found;
    }
    return nullptr;
  }

  QApplication& application_ = qtApplication();  // before the faces and the engine
  AppFaces faces_;
  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
};

}  // namespace dovel::test
