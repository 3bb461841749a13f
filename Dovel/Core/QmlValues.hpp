#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace dovel {

// The services' values as QML takes them. A face adds overloads for its own
// types beside it.
inline bool toQml(bool value) { return value; }
inline int toQml(int value) { return value; }
inline QString toQml(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString toQml(const std::string& text) { return toQml(std::string_view(text)); }
// Nothing is the empty text.
inline QString toQml(const std::optional<std::string>& text) { return toQml(text.value_or("")); }

template <class Texts>
QStringList qmlTexts(const Texts& texts) {
  QStringList list;
  for (const auto& text : texts) list.append(toQml(text));
  return list;
}
inline QStringList toQml(const std::vector<std::string>& texts) { return qmlTexts(texts); }
inline QStringList toQml(const std::set<std::string>& texts) { return qmlTexts(texts); }

inline QVariantMap toQml(const std::map<std::string, std::string>& texts) {
  QVariantMap map;
  for (const auto& [key, text] : texts) map.insert(toQml(key), toQml(text));
  return map;
}

}  // namespace dovel
