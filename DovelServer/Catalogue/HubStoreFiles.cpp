/*
 * Codes StoredBytes as base64 text and decodes widgets.json and data.json tolerantly. Widget, data
 * and action entries are decoded one at a time with decodeDOM, so a bad entry is dropped and
 * counted in droppedEntries. What remains must decode as the Snapshot or DataFile frame, or the
 * whole file fails. The decoded file then goes to keepValueTexts together with the original text.
 */
#include "DovelServer/Catalogue/HubStoreFiles.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

bool Coder<StoredBytes>::decode(const boost::json::value& json, StoredBytes& out, DecodeContext& context) {
  const auto* text = json.if_string();
  // A non-string value fails as a kind mismatch, and text that is not valid base64 fails as
  // corruptedData.
  if (!text) return context.failKind("a string", json);
  auto bytes = bytesFromBase64(std::string_view(*text));
  if (!bytes) return context.fail(DecodeErrorKind::corruptedData, "The text is not standard base64");
  out.bytes = std::move(*bytes);
  return true;
}

void Coder<StoredBytes>::encode(JSONWriter& writer, const StoredBytes& value) {
  writer.string(base64EncodedString(value.bytes));
}

namespace {

// The members of `object` that decode as `T`, each on its own.
template <class T>
std::map<std::string, T> decodeEntries(const boost::json::object& object, std::size_t& dropped) {
  std::map<std::string, T> entries;
  for (const auto& member : object) {
    // A failing member only increments the shared dropped counter, which adds across calls.
    if (auto entry = decodeDOM<T>(member.value())) {
      entries.insert_or_assign(std::string(member.key()), std::move(*entry));
    } else {
      ++dropped;
    }
  }
  return entries;
}

}  // namespace

Expected<LoadedStoreFile<Snapshot>, DecodeError> decodeSnapshotFile(std::string_view text) {
  auto json = parseWrappedJSON(text);
  if (!json) return json.error();
  std::size_t dropped = 0;
  std::vector<StoredWidget> widgets;
  std::optional<std::map<std::string, DataEnvelope>> data;
  std::optional<std::map<std::string, ActionTable>> actions;
  // The entries are taken out and decoded one by one; what is left, the
  // frame, must decode as a whole.
  if (auto* object = json->if_object()) {
    // After element-wise decoding, the array is emptied so the frame decode below neither decodes
    // it again nor fails on it. The decoded list is put back afterwards.
    if (auto* list = object->if_contains("widgets"); list && list->is_array()) {
      for (const auto& element : list->get_array()) {
        if (auto widget = decodeDOM<StoredWidget>(element)) {
          widgets.push_back(std::move(*widget));
        } else {
          ++dropped;
        }
      }
      *list = boost::json::array();
    }
    // A data member that is absent or not an object stays in the JSON for the frame decode to
    // judge.
    if (auto* member = object->if_contains("data"); member && member->is_object()) {
      data = decodeEntries<DataEnvelope>(member->get_object(), dropped);
      *member = boost::json::object();
    }
    if (auto* member = object->if_contains("actions"); member && member->is_object()) {
      actions.emplace();
      for (const auto& [widgetId, table] : member->get_object()) {
        // A table that is not an object is dropped whole and counted once.
        if (!table.is_object()) {
          ++dropped;
          continue;
        }
        actions->emplace(std::string(widgetId), decodeEntries<ActionDefinition>(table.get_object(), dropped));
      }
      *member = boost::json::object();
    }
  }
  // Decodes the frame with its entry members emptied. Its failure fails the file, whatever the
  // entries were.
  auto frame = decodeDOM<Snapshot>(*json);
  if (!frame) return frame.error();
  frame->widgets = std::move(widgets);
  // Only members taken out above replace the frame's own values.
  if (data) frame->data = std::move(data);
  if (actions) frame->actions = std::move(actions);
  keepValueTexts(text, *frame);
  return LoadedStoreFile<Snapshot>{std::move(*frame), dropped};
}

Expected<LoadedStoreFile<DataFile>, DecodeError> decodeDataFile(std::string_view text) {
  auto json = parseWrappedJSON(text);
  if (!json) return json.error();
  const auto* object = json->if_object();
  // A non-object top level is decoded as a whole only to produce its error.
  if (!object) return decodeDOM<DataFile>(*json).error();
  LoadedStoreFile<DataFile> loaded;
  loaded.file = decodeEntries<DataEnvelope>(*object, loaded.droppedEntries);
  keepValueTexts(text, loaded.file);
  return loaded;
}

}  // namespace dovel
