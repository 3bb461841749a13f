#include "DovelServer/Catalogue/HubStoreFiles.hpp"

namespace dovel {

bool Coder<StoredBytes>::decode(const boost::json::value& json, StoredBytes& out, DecodeContext& context) {
  const auto* text = json.if_string();
  if (!text) return context.failKind("a string", json);
  auto bytes = bytesFromBase64(std::string_view(*text));
  if (!bytes) return context.fail(DecodeErrorKind::corruptedData, "The text is not standard base64");
  out.bytes = std::move(*bytes);
  return true;
}

void Coder<StoredBytes>::encode(JSONWriter& writer, const StoredBytes& value) {
  writer.string(base64EncodedString(value.bytes));
}

}  // namespace dovel
