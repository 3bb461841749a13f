// The administration calls of DovelClient: one request each, over the
// loopback listener with the write token.
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"

namespace dovel {

namespace Admin = DovelProtocol::Path::Admin;

ClientResult<PublishWidgetResult> DovelClient::publishWidget(const PublishWidgetArgs& args) const {
  // Encodes args, POSTs them with the client's bearer token and decodes the answer as
  // PublishWidgetResult; an encoding failure returns before any request.
  return postJSON<PublishWidgetArgs, PublishWidgetResult>(Admin::publish, args);
}

ClientResult<UpdateWidgetResult> DovelClient::updateWidget(const UpdateWidgetArgs& args) const {
  auto encoded = encodeJSON(args);
  if (!encoded) return ClientFailure(encoded.error());
  auto answer = send(Admin::update, "POST", std::move(*encoded), bearerToken_);
  if (!answer) return answer.error();
  // An empty body yields a default UpdateWidgetResult, so a hub that does not report the version
  // is accepted instead of failing to decode.
  if (answer->body.empty()) return UpdateWidgetResult{};
  return decode<UpdateWidgetResult>(answer->body);
}

ClientResult<Done> DovelClient::setActiveWidget(std::string_view id) const {
  // The id travels in a JSON body rather than in the path, and the answer's body is ignored.
  return postDroppingAnswer(Admin::setActive, WidgetIDArgs{std::string(id)});
}

ClientResult<ListWidgetsResult> DovelClient::listWidgets() const { return getDecoded<ListWidgetsResult>(Admin::list); }

ClientResult<Done> DovelClient::deleteWidget(std::string_view id) const {
  return postDroppingAnswer(Admin::delete_, WidgetIDArgs{std::string(id)});
}

ClientResult<Done> DovelClient::pushDataAdmin(std::string_view id, const JSONValue& data) const {
  // The value is encoded alone, not wrapped in an envelope, and an encoding failure returns before
  // anything is sent.
  auto body = data.encoded();
  if (!body) return ClientFailure(body.error());
  auto answer = send(Admin::pushData(id), "POST", std::move(*body), bearerToken_);
  if (!answer) return answer.error();
  return Done{};
}

ClientResult<DataEndpoint> DovelClient::dataEndpoint(std::string_view id) const {
  return getDecoded<DataEndpoint>(Admin::dataEndpoint(id));
}

ClientResult<StorePutResult> DovelClient::storePutAdmin(const StorePutArgs& args) const {
  auto body = args.body.encoded();
  if (!body) return ClientFailure(body.error());
  // With a recordId, a PUT to the record's path replaces that record; without one, a POST to the
  // collection inserts a new one.
  auto answer =
      args.recordId
          ? send(Admin::storeRecord(args.id, args.collection, *args.recordId), "PUT", std::move(*body), bearerToken_)
          : send(Admin::storeCollection(args.id, args.collection), "POST", std::move(*body), bearerToken_);
  if (!answer) return answer.error();
  return decode<StorePutResult>(answer->body);
}

ClientResult<StoreRecordsAnswer> DovelClient::storeQueryAdmin(const StoreQueryArgs& args) const {
  // getRecords supplies the flags that say whether records were left out.
  return getRecords(Admin::storeCollection(args.id, args.collection), args.query());
}

ClientResult<StoreDeleteResult> DovelClient::storeDeleteAdmin(const StoreDeleteArgs& args) const {
  // With no recordId, the DELETE targets the whole collection rather than one record.
  auto path = args.recordId ? Admin::storeRecord(args.id, args.collection, *args.recordId)
                            : Admin::storeCollection(args.id, args.collection);
  auto answer = send(path, "DELETE", std::nullopt, bearerToken_);
  if (!answer) return answer.error();
  return decode<StoreDeleteResult>(answer->body);
}

// A plain GET with the bearer token, decoded as PairStatus.
ClientResult<PairStatus> DovelClient::pairStatus() const { return getDecoded<PairStatus>(Admin::pairStatus); }

ClientResult<Done> DovelClient::registerAction(const RegisterActionArgs& args) const {
  return postDroppingAnswer(Admin::registerAction, args);
}

ClientResult<Done> DovelClient::setWidgetIcon(const SetWidgetIconArgs& args) const {
  return postDroppingAnswer(Admin::setIcon, args);
}

ClientResult<ListVersionsResult> DovelClient::listVersions(std::string_view id) const {
  return getDecoded<ListVersionsResult>(Admin::versions(id));
}

ClientResult<Done> DovelClient::revertWidgetAdmin(const RevertWidgetArgs& args) const {
  // As with the other post-and-drop calls, success means only that send() saw a 2xx status.
  return postDroppingAnswer(Admin::revert, args);
}

}  // namespace dovel
