#pragma once

#include <QJSEngine>

namespace dovel {

// The one instance of a QML singleton face that the program built. The
// face holds one as a member and hands create() on to it; QML never owns it.
template <class Face>
class QmlSingleton {
 public:
  explicit QmlSingleton(Face* face) : face_(face) { instance() = face; }
  ~QmlSingleton() {
    if (instance() == face_) instance() = nullptr;
  }
  QmlSingleton(const QmlSingleton&) = delete;
  QmlSingleton& operator=(const QmlSingleton&) = delete;

  static Face* create() {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
  }

 private:
  static Face*& instance() {
    static Face* face = nullptr;
    return face;
  }

  Face* const face_;
};

}  // namespace dovel
