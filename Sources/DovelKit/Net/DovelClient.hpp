#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/Pairing.hpp"
#include "DovelKit/Models/RelayInfo.hpp"
#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Net/DovelClientError.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Net/RelayRequestSender.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"

namespace dovel {

// The typed client of the hub's HTTP API. Every request carries
// "X-Dovel-Schema: 3", "Authorization: Bearer <token>" when the client has
// a token, and "Content-Type: application/json" exactly when it has a body.
// A status outside 200-299 is DovelClientError::http; nothing is retried.
// An answer's body is read up to maxAnswerBytes; a longer one fails.
// Thread-safe: an immutable value whose copies share one transport; any
// number of calls may run at once from any threads.
class DovelClient {
 public:
  // `pinnedFingerprint`: lower-case hex SHA-256 of the hub's leaf certificate;
  // with it, an https hub is trusted exactly when its certificate matches.
  // `relaySession`: when given, every request goes through it instead.
  DovelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint, std::optional<std::string> bearerToken,
              std::shared_ptr<RelayRequestSender> relaySession);

  // The most of an answer's body read over HTTP.
  static constexpr std::size_t maxAnswerBytes = HubLimits::maxAnswerBytes;

  [[nodiscard]] const std::string& baseURL() const { return baseURL_; }

  // `base` without one trailing "/", then `path` unchanged; nothing when the
  // result is not a URL.
  static std::optional<std::string> url(std::string_view base, std::string_view path);

  // Administration calls (loopback listener, write token). Identifiers are
  // percent-encoded into the paths.
  [[nodiscard]] ClientResult<PublishWidgetResult> publishWidget(const PublishWidgetArgs& args) const;
  // The version made; absent from a hub that does not say (an empty answer).
  [[nodiscard]] ClientResult<UpdateWidgetResult> updateWidget(const UpdateWidgetArgs& args) const;
  [[nodiscard]] ClientResult<Done> setActiveWidget(std::string_view id) const;
  [[nodiscard]] ClientResult<ListWidgetsResult> listWidgets() const;
  [[nodiscard]] ClientResult<Done> deleteWidget(std::string_view id) const;
  // Sends `data` itself as the whole body.
  [[nodiscard]] ClientResult<Done> pushDataAdmin(std::string_view id, const JSONValue& data) const;
  [[nodiscard]] ClientResult<DataEndpoint> dataEndpoint(std::string_view id) const;
  // POST inserts; PUT to the record's path replaces when `recordId` is given.
  [[nodiscard]] ClientResult<StorePutResult> storePutAdmin(const StorePutArgs& args) const;
  // Says whether the hub cut the answer short and whether more records match.
  [[nodiscard]] ClientResult<StoreRecordsAnswer> storeQueryAdmin(const StoreQueryArgs& args) const;
  // Deletes one record, or the whole collection when `recordId` is absent.
  [[nodiscard]] ClientResult<StoreDeleteResult> storeDeleteAdmin(const StoreDeleteArgs& args) const;
  [[nodiscard]] ClientResult<PairStatus> pairStatus() const;
  [[nodiscard]] ClientResult<Done> registerAction(const RegisterActionArgs& args) const;
  [[nodiscard]] ClientResult<Done> setWidgetIcon(const SetWidgetIconArgs& args) const;
  [[nodiscard]] ClientResult<ListVersionsResult> listVersions(std::string_view id) const;
  [[nodiscard]] ClientResult<Done> revertWidgetAdmin(const RevertWidgetArgs& args) const;

  // Device calls (device listener, the device's session token). `pair`
  // sends no token; `pushData` sends the given write token instead.
  [[nodiscard]] ClientResult<PairResponse> pair(const PairRequest& request) const;
  [[nodiscard]] ClientResult<ListWidgetsResult> widgetList() const;
  // Fails with `decoding` ("widget HTML was not UTF-8") for bytes that are not UTF-8.
  [[nodiscard]] ClientResult<std::string> widgetHTML(std::string_view id) const;
  // The answer bytes as they came, empty ones included.
  [[nodiscard]] ClientResult<Bytes> widgetIcon(std::string_view id) const;
  [[nodiscard]] ClientResult<DataEnvelope> data(std::string_view id) const;
  [[nodiscard]] ClientResult<ActiveWidget> activeWidget() const;
  [[nodiscard]] ClientResult<Done> invokeAction(std::string_view widgetId, std::string_view actionId,
                                                const JSONValue& args) const;
  [[nodiscard]] ClientResult<Done> sendPulse(const JSONValue& body) const;
  [[nodiscard]] ClientResult<StorePutResult> storePut(std::string_view widgetId, std::string_view collection,
                                                      const JSONValue& body) const;
  [[nodiscard]] ClientResult<StorePutResult> storeUpdate(std::string_view widgetId, std::string_view collection,
                                                         std::int64_t recordId, const JSONValue& body) const;
  // Says, as storeQueryAdmin, what the answer leaves out.
  [[nodiscard]] ClientResult<StoreRecordsAnswer> storeQuery(std::string_view widgetId, std::string_view collection,
                                                            const StoreQuery& query = {}) const;
  [[nodiscard]] ClientResult<StoreDeleteResult> storeDeleteRecord(std::string_view widgetId,
                                                                  std::string_view collection,
                                                                  std::int64_t recordId) const;
  [[nodiscard]] ClientResult<StoreDeleteResult> storeClear(std::string_view widgetId,
                                                           std::string_view collection) const;
  [[nodiscard]] ClientResult<Done> setActiveFromPhone(std::string_view id) const;
  [[nodiscard]] ClientResult<Done> setBirdColor(std::int64_t index) const;
  // Sends {"widgetId": id}, or {} without an id; never null.
  [[nodiscard]] ClientResult<Done> reportForeground(const std::optional<std::string>& widgetId) const;
  [[nodiscard]] ClientResult<Done> unpairFromMac() const;
  [[nodiscard]] ClientResult<Done> renameDevice(std::string_view deviceName) const;
  [[nodiscard]] ClientResult<RelayInfo> relayInfo() const;
  [[nodiscard]] ClientResult<Done> deleteWidgetLAN(std::string_view id) const;
  [[nodiscard]] ClientResult<ListVersionsResult> widgetVersions(std::string_view id) const;
  [[nodiscard]] ClientResult<Done> revertWidget(std::string_view id, std::int64_t version) const;
  [[nodiscard]] ClientResult<Done> setWidgetOrder(const std::vector<std::string>& ids) const;
  [[nodiscard]] ClientResult<Done> pushData(std::string_view id, const JSONValue& data,
                                            std::string_view writeToken) const;

 private:
  struct Answer {
    int status = 0;
    std::vector<HttpHeader> headers;
    std::string body;

    // The value of the header `name` (any case: the relay sends lower case).
    [[nodiscard]] std::optional<std::string_view> value(std::string_view name) const;
    // Whether the header `name` is "true".
    [[nodiscard]] bool says(std::string_view name) const { return value(name) == "true"; }
  };

  // The four steps every call is made of.
  [[nodiscard]] ClientResult<Answer> send(std::string_view path, std::string_view method,
                                          const std::optional<std::string>& body,
                                          const std::optional<std::string>& token) const;
  [[nodiscard]] ClientResult<Answer> get(std::string_view path, const std::optional<std::string>& token) const {
    return send(path, "GET", std::nullopt, token);
  }

  // Answers wrap the values callers sent (records, data) a few levels deeper.
  template <class Result>
  static ClientResult<Result> decode(const std::string& body) {
    auto decoded = decodeWrappedJSON<Result>(body);
    if (!decoded) return ClientFailure(DovelClientError::decoding(decoded.error().message()));
    return std::move(*decoded);
  }

  template <class Request, class Result>
  ClientResult<Result> postJSON(std::string_view path, const Request& request) const {
    auto encoded = encodeJSON(request);
    if (!encoded) return ClientFailure(encoded.error());
    auto answer = send(path, "POST", std::move(*encoded), bearerToken_);
    if (!answer) return answer.error();
    return decode<Result>(answer->body);
  }

  // Encodes `request`, POSTs it and drops the answer's body.
  template <class Request>
  ClientResult<Done> postDroppingAnswer(std::string_view path, const Request& request) const {
    auto encoded = encodeJSON(request);
    if (!encoded) return ClientFailure(encoded.error());
    auto answer = send(path, "POST", std::move(*encoded), bearerToken_);
    if (!answer) return answer.error();
    return Done{};
  }

  // POST without a body (so without Content-Type), answer dropped.
  ClientResult<Done> postWithoutBody(std::string_view path) const {
    auto answer = send(path, "POST", std::nullopt, bearerToken_);
    if (!answer) return answer.error();
    return Done{};
  }

  // Sends `value` itself as the whole JSON body.
  [[nodiscard]] ClientResult<Answer> sendValue(std::string_view path, std::string_view method, const JSONValue& value,
                                               const std::optional<std::string>& token) const;

  template <class Result>
  ClientResult<Result> getDecoded(std::string_view path) const {
    auto answer = get(path, bearerToken_);
    if (!answer) return answer.error();
    return decode<Result>(answer->body);
  }

  // The records answer to `query` at `path`, with what the hub says it leaves out.
  [[nodiscard]] ClientResult<StoreRecordsAnswer> getRecords(std::string_view path, const StoreQuery& query) const;

  std::string baseURL_;
  std::shared_ptr<const HttpTransport> transport_;
  std::optional<std::string> bearerToken_;
  std::shared_ptr<RelayRequestSender> relaySession_;
};

}  // namespace dovel
