#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string>

namespace dovel::test {

// Where the keyboard is in a window, as a person working it with Tab sees it.
class KeyboardFocus {
 public:
  explicit KeyboardFocus(QQuickWindow& window) : window_(window) {}

  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window_, key, modifiers);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(&window_, *c);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  [[nodiscard]] QQuickItem* holder() const { return window_.activeFocusItem(); }

  // The control's own focus ring is on screen around it, or around the
  // part of it that shows the ring (a row's card inside its margins).
  [[nodiscard]] static bool ringed(const QQuickItem* control) {
    if (!control) return false;
    for (auto* child : control->childItems()) {
      if (child->objectName() == "focusRing" && child->isVisible() && child->opacity() > 0) return true;
      if (child->isVisible() && ringed(child)) return true;
    }
    return false;
  }

  // Presses Tab `count` times and notes where each press lands: the
  // focused item's objectName, marked "[outside]" when it lies outside
  // `sheet` and "[no ring]" when it shows no ring; "?" for an unnamed item.
  std::string tabs(QQuickItem* sheet, int count) {
    std::string stops;
    for (int i = 0; i < count; ++i) {
      press(Qt::Key_Tab);
      auto* focused = holder();
      std::string stop = focused && !focused->objectName().isEmpty() ? focused->objectName().toStdString() : "?";
      if (!focused || !sheet || (focused != sheet && !sheet->isAncestorOf(focused))) stop += "[outside]";
      if (!ringed(focused)) stop += "[no ring]";
      stops += (stops.empty() ? "" : " ") + stop;
    }
    return stops;
  }

  // The item a popup draws its content in: the popup's own item.
  [[nodiscard]] static QQuickItem* popupItem(QObject* popup) {
    auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
  }

 private:
  QQuickWindow& window_;
};

}  // namespace dovel::test
