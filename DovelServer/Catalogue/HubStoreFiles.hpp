#pragma once

// The records of the widget store's files: widgets.json is a Snapshot,
// data.json an object of data envelopes keyed by widget id.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"

namespace dovel {

// Bytes kept in a store file as standard padded base64 text.
struct StoredBytes {
  Bytes bytes;
  friend bool operator==(const StoredBytes&, const StoredBytes&) = default;
};

template <>
struct Coder<StoredBytes> {
  static bool decode(const boost::json::value& json, StoredBytes& out, DecodeContext& context);
  static void encode(JSONWriter& writer, const StoredBytes& value);
};

// An immutable value that the store's state, the copy a change keeps for
// undoing it and a file being written all share, so that none copies it.
template <class T>
using Shared = std::shared_ptr<const T>;

template <class T>
struct Coder<Shared<T>> {
  static bool decode(const boost::json::value& json, Shared<T>& out, DecodeContext& context) {
    T value{};
    if (!Coder<T>::decode(json, value, context)) return false;
    out = std::make_shared<const T>(std::move(value));
    return true;
  }
  static void encode(JSONWriter& writer, const Shared<T>& value) { Coder<T>::encode(writer, *value); }
};

template <class T>
struct Equality<Shared<T>> {
  static bool equal(const Shared<T>& a, const Shared<T>& b) { return a == b || Equality<T>::equal(*a, *b); }
};

// A widget's actions keyed by action id.
using ActionTable = std::map<std::string, ActionDefinition>;

// One entry of a widget's version history.
struct StoredVersion {
  std::int64_t version = 0;
  std::string html;
  std::string htmlHash;
  double updatedAt = 0;
  std::optional<std::string> note;
  std::optional<std::int64_t> builtInVersion;
  std::optional<std::string> templateHash;
  std::optional<WidgetIcon> icon;
  std::optional<StoredBytes> iconPNG;
  // Every version the store records carries a table (possibly empty); only
  // histories made up when loading files of earlier revisions lack one.
  std::optional<ActionTable> actions;

  static constexpr auto fields = std::tuple{
      field("version", &StoredVersion::version),
      field("html", &StoredVersion::html),
      field("htmlHash", &StoredVersion::htmlHash),
      field("updatedAt", &StoredVersion::updatedAt),
      field("note", &StoredVersion::note),
      field("builtInVersion", &StoredVersion::builtInVersion),
      field("templateHash", &StoredVersion::templateHash),
      field("icon", &StoredVersion::icon),
      field("iconPNG", &StoredVersion::iconPNG),
      field("actions", &StoredVersion::actions),
  };
};

// A widget's versions, oldest first.
using VersionHistory = std::vector<Shared<StoredVersion>>;

// One catalogue entry of widgets.json.
struct StoredWidget {
  WidgetManifest manifest;
  Shared<std::string> html;
  std::optional<StoredBytes> iconPNG;
  std::optional<VersionHistory> versions;

  static constexpr auto fields = std::tuple{
      field("manifest", &StoredWidget::manifest),
      field("html", &StoredWidget::html),
      field("iconPNG", &StoredWidget::iconPNG),
      field("versions", &StoredWidget::versions),
  };
};

// The whole of widgets.json. "data" is only read, from files of earlier
// revisions that kept pushed data here instead of in data.json.
struct Snapshot {
  std::optional<std::string> activeWidgetId;
  std::optional<std::map<std::string, std::string>> activeByDevice;
  std::int64_t activeVersion = 0;
  std::vector<StoredWidget> widgets;
  std::optional<std::map<std::string, DataEnvelope>> data;
  std::optional<std::map<std::string, ActionTable>> actions;
  std::optional<std::vector<std::string>> order;
  std::optional<std::map<std::string, std::int64_t>> current;
  std::optional<std::vector<std::string>> consented;

  static constexpr auto fields = std::tuple{
      field("activeWidgetId", &Snapshot::activeWidgetId),
      field("activeByDevice", &Snapshot::activeByDevice),
      field("activeVersion", &Snapshot::activeVersion),
      field("widgets", &Snapshot::widgets),
      field("data", &Snapshot::data),
      field("actions", &Snapshot::actions),
      field("order", &Snapshot::order),
      field("current", &Snapshot::current),
      field("consented", &Snapshot::consented),
  };
};

// The content of data.json.
using DataFile = std::map<std::string, DataEnvelope>;

// A store file as read, entry by entry: an entry that does not decode (a
// widget, an action, a data envelope) is left out and counted, so that it
// costs itself alone; the file's frame (its own members and kinds) must
// decode. Pushed values nest as deep as callers may send them, plus the
// file's own levels.
template <class File>
struct LoadedStoreFile {
  File file;
  std::size_t droppedEntries = 0;
};

Expected<LoadedStoreFile<Snapshot>, DecodeError> decodeSnapshotFile(std::string_view text);
Expected<LoadedStoreFile<DataFile>, DecodeError> decodeDataFile(std::string_view text);

}  // namespace dovel
