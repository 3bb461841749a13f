#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Theme/BirdImageProvider.hpp"

namespace dovel::test {

// The onboarding view alone, in a window of the main window's content size,
// over the application's faces. Its parts are let go in the order they must
// be: the view before its window, the window before the engine, the engine
// before the faces.
struct OnboardingWindow {
  // Makes and shows it; a view that does not load fails the test.
  void show(AppServices& services) {
    faces = std::make_unique<AppFaces>(services);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath("qrc:/qt/qml");
    engine->addImageProvider(QRImageProvider::providerId, faces->pairing.makeImageProvider());
    engine->addImageProvider(BirdImageProvider::providerId, new BirdImageProvider);
    QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Dovel/qml/OnboardingView.qml"));
    view.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(420, 588);
    view->setParentItem(window->contentItem());
    view->setSize(QSizeF(420, 588));
    window->show();
  }

  void reset() {
    view.reset();
    window.reset();
    engine.reset();
    faces.reset();
  }

  std::unique_ptr<AppFaces> faces;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> view;
};

}  // namespace dovel::test
