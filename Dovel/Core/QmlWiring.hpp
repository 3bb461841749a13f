#pragma once

#include <utility>

namespace dovel {

// What the program hands to the objects of a type that QML makes, which
// take no arguments: the faces and services they work with. AppFaces holds
// one per such type; each object reads it as it is made, so it must
// outlive them.
template <class Wiring>
class QmlWiring {
 public:
  explicit QmlWiring(Wiring wiring) : wiring_(std::move(wiring)) { current() = &wiring_; }
  ~QmlWiring() {
    if (current() == &wiring_) current() = nullptr;
  }
  QmlWiring(const QmlWiring&) = delete;
  QmlWiring& operator=(const QmlWiring&) = delete;

  // The wiring the program made; only while it lives.
  static const Wiring& get() { return *current(); }

 private:
  static const Wiring*& current() {
    static const Wiring* wiring = nullptr;
    return wiring;
  }

  const Wiring wiring_;
};

}  // namespace dovel
