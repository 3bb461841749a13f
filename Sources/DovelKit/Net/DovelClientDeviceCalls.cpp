// The device calls of DovelClient: one request each, over the device
// listener with the device's session token (or through the relay).
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

namespace Path = DovelProtocol::Path;

ClientResult<DovelClient::Answer> DovelClient::sendValue(std::string_view path, std::string_view method,
                                                         const JSONValue& value,
                                                         const std::optional<std::string>& token) const {
  // Encodes the value before sending, so a value that cannot be encoded fails without touching the
  // network. The caller's own JSON becomes the whole body.
  auto body = value.encoded();
  if (!body) return ClientFailure(body.error());
  return send(path, method, std::move(*body), token);
}

ClientResult<PairResponse> DovelClient::pair(const PairRequest& request) const {
  auto encoded = encodeJSON(request);
  if (!encoded) return ClientFailure(encoded.error());
  // No token is passed, so no Authorization header goes out on this request.
  auto answer = send(Path::pair, "POST", std::move(*encoded), std::nullopt);
  if (!answer) return answer.error();
  return decode<PairResponse>(answer->body);
}

ClientResult<ListWidgetsResult> DovelClient::widgetList() const { return getDecoded<ListWidgetsResult>(Path::widgets); }

ClientResult<std::string> DovelClient::widgetHTML(std::string_view id) const {
  auto answer = get(Path::widget(id), bearerToken_);
  if (!answer) return answer.error();
  // The body is checked but not changed, so bytes that are not UTF-8 fail with decoding rather
  // than being repaired as the relay stream does.
  if (!isValidUTF8(answer->body)) return ClientFailure(DovelClientError::decoding("widget HTML was not UTF-8"));
  return std::move(answer->body);
}

ClientResult<Bytes> DovelClient::widgetIcon(std::string_view id) const {
  auto answer = get(Path::widgetIcon(id), bearerToken_);
  if (!answer) return answer.error();
  // The raw bytes are returned with no decoding, and an empty answer gives empty bytes rather than
  // an error.
  return bytesOf(answer->body);
}

// Decoded as the whole envelope, whose data part is what the stream's deliver() passes on.
ClientResult<DataEnvelope> DovelClient::data(std::string_view id) const {
  return getDecoded<DataEnvelope>(Path::data(id));
}

ClientResult<ActiveWidget> DovelClient::activeWidget() const { return getDecoded<ActiveWidget>(Path::active); }

ClientResult<Done> DovelClient::invokeAction(std::string_view widgetId, std::string_view actionId,
                                             const JSONValue& args) const {
  // The caller's args are wrapped in ActionInvocation before encoding, unlike the sendValue calls,
  // which send the value as it is.
  return postDroppingAnswer(Path::action(widgetId, actionId), ActionInvocation{args});
}

ClientResult<Done> DovelClient::sendPulse(const JSONValue& body) const {
  // The answer's body is dropped, so only a failure status or a transport error reaches the
  // caller.
  auto answer = sendValue(Path::pulse, "POST", body, bearerToken_);
  if (!answer) return answer.error();
  return Done{};
}

ClientResult<StorePutResult> DovelClient::storePut(std::string_view widgetId, std::string_view collection,
                                                   const JSONValue& body) const {
  // A POST to the collection inserts a record; storeUpdate below PUTs to the record's own path
  // instead.
  auto answer = sendValue(Path::storeCollection(widgetId, collection), "POST", body, bearerToken_);
  if (!answer) return answer.error();
  return decode<StorePutResult>(answer->body);
}

ClientResult<StorePutResult> DovelClient::storeUpdate(std::string_view widgetId, std::string_view collection,
                                                      std::int64_t recordId, const JSONValue& body) const {
  auto answer = sendValue(Path::storeRecord(widgetId, collection, recordId), "PUT", body, bearerToken_);
  if (!answer) return answer.error();
  return decode<StorePutResult>(answer->body);
}

ClientResult<StoreRecordsAnswer> DovelClient::storeQuery(std::string_view widgetId, std::string_view collection,
                                                         const StoreQuery& query) const {
  return getRecords(Path::storeCollection(widgetId, collection), query);
}

ClientResult<StoreDeleteResult> DovelClient::storeDeleteRecord(std::string_view widgetId, std::string_view collection,
                                                               std::int64_t recordId) const {
  // The same DELETE as storeClear, but aimed at one record's path.
  auto answer = send(Path::storeRecord(widgetId, collection, recordId), "DELETE", std::nullopt, bearerToken_);
  if (!answer) return answer.error();
  return decode<StoreDeleteResult>(answer->body);
}

ClientResult<StoreDeleteResult> DovelClient::storeClear(std::string_view widgetId, std::string_view collection) const {
  auto answer = send(Path::storeCollection(widgetId, collection), "DELETE", std::nullopt, bearerToken_);
  if (!answer) return answer.error();
  return decode<StoreDeleteResult>(answer->body);
}

ClientResult<Done> DovelClient::setActiveFromPhone(std::string_view id) const {
  // The id rides in the path, so the POST has no body and therefore no Content-Type header.
  return postWithoutBody(Path::setActive(id));
}

ClientResult<Done> DovelClient::setBirdColor(std::int64_t index) const {
  return postDroppingAnswer(Path::birdColor, BirdColorRequest{index});
}

ClientResult<Done> DovelClient::reportForeground(const std::optional<std::string>& widgetId) const {
  JSONValue::Object body;
  // Without an id the object stays empty and encodes as {}, never as null.
  if (widgetId) body.emplace("widgetId", *widgetId);
  auto answer = sendValue(Path::foreground, "POST", JSONValue(std::move(body)), bearerToken_);
  if (!answer) return answer.error();
  return Done{};
}

ClientResult<Done> DovelClient::unpairFromMac() const { return postWithoutBody(Path::unpair); }

ClientResult<Done> DovelClient::renameDevice(std::string_view deviceName) const {
  return postDroppingAnswer(Path::rename, RenameRequest{std::string(deviceName)});
}

ClientResult<RelayInfo> DovelClient::relayInfo() const { return getDecoded<RelayInfo>(Path::relay); }

ClientResult<Done> DovelClient::deleteWidgetLAN(std::string_view id) const {
  return postWithoutBody(Path::deleteWidget(id));
}

ClientResult<ListVersionsResult> DovelClient::widgetVersions(std::string_view id) const {
  return getDecoded<ListVersionsResult>(Path::widgetVersions(id));
}

ClientResult<Done> DovelClient::revertWidget(std::string_view id, std::int64_t version) const {
  // The version is part of the path, so nothing is sent as a body.
  return postWithoutBody(Path::revertWidget(id, version));
}

ClientResult<Done> DovelClient::setWidgetOrder(const std::vector<std::string>& ids) const {
  // The id list itself is encoded as the whole body, in the order given.
  return postDroppingAnswer(Path::widgetsOrder, ids);
}

ClientResult<Done> DovelClient::pushData(std::string_view id, const JSONValue& data,
                                         std::string_view writeToken) const {
  // The write token replaces the session token for this one request and is copied into a
  // std::string because send takes an optional string. This POSTs to the same path that data()
  // reads with a GET.
  auto answer = sendValue(Path::data(id), "POST", data, std::string(writeToken));
  if (!answer) return answer.error();
  return Done{};
}

}  // namespace dovel
