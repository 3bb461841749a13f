/*
 * Decodes and encodes a widget capability as a JSON object whose "type" names its kind. Two steps
 * go before the variant's own coder: an http-request may leave out its method, which then becomes
 * "GET", and a string "type" that names no kind fails at "type" with a message that quotes it.
 * Encoding always writes the method. It also gives the capability's equality and its one-line
 * description.
 */
#include "DovelKit/Models/WidgetCapability.hpp"

#include <optional>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

namespace {

// The request as it may arrive: "method" may be left out.
struct HttpRequestWire {
  // Optional here, unlike HttpRequest::method, so that an object without "method" still decodes;
  // decodeMembers puts the default in.
  std::optional<std::string> method;
  std::string url;
  static constexpr auto fields =
      std::tuple{field("method", &HttpRequestWire::method), field("url", &HttpRequestWire::url)};
};

// True when any alternative's tag equals `tag`, for example "run-script" for RunScript. The
// pointer only lets the alternatives be deduced and is never read, so a null one is passed.
template <class... Cases>
bool namesKind(std::string_view tag, const std::variant<Cases...>*) {
  return ((Cases::tag == tag) || ...);
}

}  // namespace

// Anything but an object fails with "an object"; an object's members go through decodeMembers.
bool Coder<WidgetCapability::HttpRequest>::decode(const boost::json::value& json, WidgetCapability::HttpRequest& out,
                                                  DecodeContext& context) {
  const auto* object = json.if_object();
  if (!object) return context.failKind("an object", json);
  return decodeMembers(*object, out, context);
}

bool Coder<WidgetCapability::HttpRequest>::decodeMembers(const boost::json::object& object,
                                                         WidgetCapability::HttpRequest& out, DecodeContext& context) {
  // The members decode into the wire struct first, so only its rules apply to an absent method; a
  // failure leaves `out` untouched.
  HttpRequestWire wire;
  if (!RecordCoder<HttpRequestWire>::decodeMembers(object, wire, context)) return false;
  out.method = wire.method.value_or("GET");
  out.url = std::move(wire.url);
  return true;
}

// Encodes through the plain record coder, so the method that decoding defaulted is written out
// like any other member.
void Coder<WidgetCapability::HttpRequest>::encode(JSONWriter& writer, const WidgetCapability::HttpRequest& value) {
  RecordCoder<WidgetCapability::HttpRequest>::encode(writer, value);
}

void Coder<WidgetCapability::HttpRequest>::encodeMembers(JSONWriter& writer,
                                                         const WidgetCapability::HttpRequest& value) {
  RecordCoder<WidgetCapability::HttpRequest>::encodeMembers(writer, value);
}

// The check runs only when "type" is present and is a string. A missing or non-string "type" goes
// straight to the variant coder and fails there with that coder's own error.
bool Coder<WidgetCapability>::decode(const boost::json::value& json, WidgetCapability& out, DecodeContext& context) {
  if (const auto* object = json.if_object()) {
    const auto* type = object->if_contains("type");
    if (type && type->is_string() &&
        !namesKind(std::string_view(type->get_string()), static_cast<const WidgetCapability::Kind*>(nullptr))) {
      // Pushes the key before failing, so the error's path points at "type" and not at the object.
      context.pushKey("type");
      return context.fail(DecodeErrorKind::corruptedData,
                          "unknown capability type '" + std::string(type->get_string()) + "'");
    }
  }
  return Coder<WidgetCapability::Kind>::decode(json, out.kind, context);
}

void Coder<WidgetCapability>::encode(JSONWriter& writer, const WidgetCapability& value) {
  Coder<WidgetCapability::Kind>::encode(writer, value.kind);
}

bool operator==(const WidgetCapability& a, const WidgetCapability& b) { return equal(a.kind, b.kind); }

std::string WidgetCapability::humanDescription() const {
  if (const auto* launch = std::get_if<LaunchApp>(&kind)) return "Launch " + launch->app;
  if (const auto* script = std::get_if<RunScript>(&kind)) return "Run script " + script->path;
  if (const auto* request = std::get_if<HttpRequest>(&kind)) {
    return "Send " + request->method + " request to " + request->url;
  }
  // The other three kinds returned above, so this is a RawCommand. The warning sign marks it as
  // the one advanced kind.
  return "\u26A0\uFE0F Run any command: " + std::get<RawCommand>(kind).command;
}

}  // namespace dovel
