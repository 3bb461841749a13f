/*
 * Sends each hub request through the relay sender when the client was given one, or else directly
 * over a shared HttpTransport that checks the pinned certificate and caps the answer body. send()
 * validates the URL, adds the schema, content-type and bearer headers, and turns transport errors
 * and non-2xx statuses into client failures. It returns an Answer holding the status, headers and
 * body, which the typed calls then decode. getRecords adds paging flags, read from the answer's
 * headers or, when those are absent, worked out from the record count.
 */
#include "DovelKit/Net/DovelClient.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>

#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"

namespace dovel {
namespace {

// Built once at static initialisation and sent by both paths of send().
const std::string schemaVersionText = std::to_string(PairingPayload::currentSchemaVersion);

TransportOptions transportOptions(const std::optional<std::string>& pinnedFingerprint) {
  TransportOptions options;
  options.trust = PinnedCertDelegate(pinnedFingerprint);
  options.maxBodyBytes = DovelClient::maxAnswerBytes;
  return options;
}

// Any status from 200 to 299 inclusive counts as success; every other status goes to refusal().
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Only a server that is not the hub, or a broken one, answers with more.
std::string oversizedAnswerText() {
  // Shifting right by 20 turns bytes into whole MiB, rounding down: a cap of 16777216 bytes would
  // read "16 MiB".
  return "the answer was larger than " + std::to_string(DovelClient::maxAnswerBytes >> 20) +
         " MiB, more than the Dovel hub ever sends — is that address the hub's?";
}

}  // namespace

DovelClient::DovelClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                         std::optional<std::string> bearerToken, std::shared_ptr<RelayRequestSender> relaySession)
    : baseURL_(std::move(baseURL)),
      transport_(std::make_shared<const HttpTransport>(transportOptions(pinnedFingerprint))),
      bearerToken_(std::move(bearerToken)),
      relaySession_(std::move(relaySession)) {}

std::optional<std::string_view> DovelClient::Answer::value(std::string_view name) const {
  auto sameName = [&](const HttpHeader& header) {
    // The four-iterator std::equal also requires equal lengths. tolower is given an unsigned char
    // so it stays defined for bytes above 127. The first matching header wins, and the returned
    // view points into headers, so it lives only as long as this Answer.
    return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  auto found = std::find_if(headers.begin(), headers.end(), sameName);
  if (found == headers.end()) return std::nullopt;
  return found->value;
}

ClientResult<StoreRecordsAnswer> DovelClient::getRecords(std::string_view path, const StoreQuery& query) const {
  auto answer = get(std::string(path) + DovelProtocol::storeQueryString(query), bearerToken_);
  if (!answer) return answer.error();
  auto records = decode<StoreRecordsResult>(answer->body);
  if (!records) return records.error();
  const bool cut = answer->says(DovelProtocol::Header::recordsCut);
  // A hub from before the header says nothing: an answer as long as asked may not be all.
  const auto more = answer->value(DovelProtocol::Header::recordsMore);
  // An explicit recordsMore header decides. Without it, more is assumed when the hub cut the
  // answer or returned at least query.count() records. For example, a count of 50 with 50 records
  // gives true, while 30 records and no cut gives false.
  const bool mayBeMore = more ? *more == "true" : cut || std::ssize(records->records) >= query.count();
  // The last flag is set when the hub sent recordsMore or reported a cut.
  return StoreRecordsAnswer{std::move(*records), cut, mayBeMore, more || cut};
}

std::optional<std::string> DovelClient::url(std::string_view base, std::string_view path) {
  std::string text(base);
  if (text.ends_with('/')) text.pop_back();
  text.append(path);
  if (!boost::urls::parse_uri(text)) return std::nullopt;
  return text;
}

ClientResult<DovelClient::Answer> DovelClient::send(std::string_view path, std::string_view method,
                                                    const std::optional<std::string>& body,
                                                    const std::optional<std::string>& token) const {
  // This is checked even on the relay path, which sends only the path, so a bad base URL fails
  // either way.
  auto address = url(baseURL_, path);
  if (!address) return ClientFailure(DovelClientError::invalidURL());

  if (relaySession_) {
    std::map<std::string, std::string> headers{{"x-dovel-schema", schemaVersionText}};
    if (body) headers["content-type"] = "application/json";
    if (token) headers["authorization"] = std::string(DovelProtocol::Header::bearerPrefix) + *token;
    // A missing body is sent as an empty string, and relay failures pass through unchanged.
    auto answer = relaySession_->send(method, path, headers, body.value_or(std::string()));
    if (!answer) return answer.error();
    if (!isSuccess(answer->status)) return ClientFailure(refusal(answer->status, answer->body));
    Answer result{answer->status, {}, std::move(answer->body)};
    // Relay header names are copied as given; Answer::value matches any case, so lower-case names
    // still work.
    for (auto& [name, value] : answer->headers) result.headers.push_back({name, value});
    return result;
  }

  HttpClientRequest request{std::string(method), *address, {}, body};
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  if (token) {
    request.headers.push_back(
        {std::string(DovelProtocol::Header::authorization), std::string(DovelProtocol::Header::bearerPrefix) + *token});
  }
  request.headers.push_back({std::string(DovelProtocol::Header::schemaVersion), schemaVersionText});
  auto response = transport_->send(request);
  if (!response) {
    if (response.error().kind == TransportErrorKind::notHTTP) return ClientFailure(DovelClientError::emptyBody());
    auto error = response.error();
    // The hub may have made the change before the answer was lost: trying
    // again blindly could make it twice.
    if (error.requestSent && method != "GET") {
      error.description += " — the request went out, so the change may have been made; check before trying again";
    }
    return ClientFailure(std::move(error));
  }
  // The status is checked before truncation, so an oversized refusal still reports its status, and
  // refusal() receives the capped body.
  if (!isSuccess(response->status)) return ClientFailure(refusal(response->status, response->body));
  if (response->truncated) return ClientFailure(TransportError{TransportErrorKind::io, oversizedAnswerText()});
  return Answer{response->status, std::move(response->headers), std::move(response->body)};
}

}  // namespace dovel
