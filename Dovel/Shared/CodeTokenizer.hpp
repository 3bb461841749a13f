#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

namespace dovel {

// The code-chip tokenizer for views, as the QML singleton `CodeTokenizer`.
class CodeTokenizer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The sentence's tokens in reading order, each a map of `text` and `code`.
  Q_INVOKABLE QVariantList tokens(const QString& sentence) const;
};

}  // namespace dovel
