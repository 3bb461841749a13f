#pragma once

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace dovel {

// Widgets' icons as decodeIconPNG gives them, decoded once per icon: every
// view of a widget shares one decode until the widget's icon bytes change.
// Holds the last icon of at most `capacity` widgets, dropping the one used
// longest ago. Thread-safe: each call holds mutex_ to its end, so two views
// of one new icon decode it once.
class DecodedIconCache {
 public:
  // A little over the hub's catalogue (HubStore::maxWidgets).
  static constexpr std::size_t capacity = 16;

  // The picture of `bytes` as widget `widgetId`'s icon; nothing when they do
  // not decode (remembered too, so a bad icon is not tried on every view).
  std::optional<QImage> image(const std::string& widgetId, const QByteArray& bytes);

 private:
  struct Entry {
    QByteArray digest;  // SHA-256 of the icon's bytes
    std::optional<QImage> image;
    std::uint64_t lastUse = 0;
  };

  std::mutex mutex_;
  // State below is protected by mutex_.
  std::map<std::string, Entry> entries_;
  std::uint64_t uses_ = 0;
};

}  // namespace dovel
