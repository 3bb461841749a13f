/*
 * Keeps one decoded icon per widget id, tagged with the SHA-256 of the bytes it came from. When
 * the cache is full, it evicts the entry with the oldest use counter.
 */
#include "Dovel/Widgets/DecodedIconCache.hpp"

#include <QCryptographicHash>

#include <algorithm>

#include "Dovel/Widgets/WidgetIconDecoding.hpp"

namespace dovel {

std::optional<QImage> DecodedIconCache::image(const std::string& widgetId, const QByteArray& bytes) {
  // The hash is computed before the lock is taken, so the mutex does not cover the hashing.
  const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  std::lock_guard lock(mutex_);
  auto found = entries_.find(widgetId);
  if (found != entries_.end() && found->second.digest == digest) {
    found->second.lastUse = ++uses_;
    return found->second.image;
  }
  // Only a widget id not yet in the cache evicts anything; a known id with changed bytes reuses
  // its own slot. Eviction scans every entry for the smallest lastUse.
  if (found == entries_.end() && entries_.size() >= capacity) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                    [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; }));
  }
  auto& entry = entries_[widgetId];
  // A failed decode is stored too, as an empty image with its digest, so the same bad bytes return
  // nothing without being decoded again.
  entry = Entry{digest, decodeIconPNG(bytes), ++uses_};
  return entry.image;
}

}  // namespace dovel
