#pragma once

#include <QStringList>

namespace dovel::test {

// While it lives, every warning that QML or Qt Quick prints (binding loops,
// type errors, failed loads, bad anchors…) is recorded here as well as
// printed. One at a time: it takes Qt's message handler and gives it back.
class QmlWarnings {
 public:
  QmlWarnings();
  ~QmlWarnings();
  QmlWarnings(const QmlWarnings&) = delete;
  QmlWarnings& operator=(const QmlWarnings&) = delete;

  [[nodiscard]] const QStringList& recorded() const { return recorded_; }

 private:
  QStringList recorded_;
};

}  // namespace dovel::test
