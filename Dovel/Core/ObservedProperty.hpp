#pragma once

// The QML faces declare each property that shows a service's Observable in
// one line: the Q_PROPERTY, its reader, its change signal and the
// subscription that emits that signal all come from here. The reader turns
// the value into the QML type through toQml (QmlValues.hpp, or an overload
// beside the face). Each macro leaves the access private.

#include "Dovel/Core/Observable.hpp"
#include "Dovel/Core/QmlValues.hpp"

#define DOVEL_OBSERVED_READER(Type, name, observable)                   \
 public:                                                                \
  [[nodiscard]] Type name() const { return toQml(observable.value()); } \
  Q_SIGNAL void name##Changed();                                        \
                                                                        \
 private:                                                               \
  ::dovel::Subscription name##Subscription_ = observable.observe([this] { Q_EMIT name##Changed(); });

// A read-only property.
#define DOVEL_OBSERVED(Type, name, observable)         \
  Q_PROPERTY(Type name READ name NOTIFY name##Changed) \
  DOVEL_OBSERVED_READER(Type, name, observable)

// A property QML may write: `setter` (declared here, defined by the face)
// passes the value on to the service.
#define DOVEL_OBSERVED_WRITABLE(Type, name, setter, observable)     \
  Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed) \
 public:                                                            \
  void setter(const Type& value);                                   \
  DOVEL_OBSERVED_READER(Type, name, observable)
