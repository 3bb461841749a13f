/*
 * Builds, encodes and decodes relay frames. The hub's named frames start from a frame holding only
 * kind and id. Payloads pass through base64 both ways. Two kinds of text are written by hand
 * rather than by the record coder.
 */
#include "DovelServer/Relay/RelayFrame.hpp"

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

namespace {

RelayFrame bare(std::string kind, std::int64_t id) {
  RelayFrame frame;
  frame.t = std::move(kind);
  frame.id = id;
  return frame;
}

}  // namespace

RelayFrame RelayFrame::head(std::int64_t id, int status, std::map<std::string, std::string> headers) {
  auto frame = bare("head", id);
  frame.status = status;
  frame.headers = std::move(headers);
  return frame;
}

RelayFrame RelayFrame::chunk(std::int64_t id, const Bytes& bytes) {
  auto frame = bare("chunk", id);
  frame.body = base64EncodedString(bytes);
  return frame;
}

RelayFrame RelayFrame::end(std::int64_t id) { return bare("end", id); }
RelayFrame RelayFrame::opened(std::int64_t id) { return bare("opened", id); }
RelayFrame RelayFrame::close(std::int64_t id) { return bare("close", id); }

RelayFrame RelayFrame::frame(std::int64_t id, const Bytes& bytes) {
  auto frame = bare("frame", id);
  frame.body = base64EncodedString(bytes);
  return frame;
}

std::string RelayFrame::encodedBare(std::string_view kind, std::int64_t id) {
  std::string text;
  text.reserve(32 + kind.size());
  // For example, encodedBare("end", 7) gives {"t":"end","id":7}.
  text.append(R"({"t":")").append(kind).append(R"(","id":)").append(std::to_string(id)).push_back('}');
  return text;
}

std::string RelayFrame::encodedRefusal(std::int64_t id, int status, std::string_view retryAfter) {
  std::string text;
  text.reserve(80);
  text.append(R"({"t":"head","id":)").append(std::to_string(id)).append(R"(,"headers":{)");
  // For example, encodedRefusal(7, 503, "1") gives
  // {"t":"head","id":7,"headers":{"retry-after":"1"},"status":503}. With an empty retryAfter, the
  // headers object stays {}.
  if (!retryAfter.empty()) text.append(R"("retry-after":")").append(retryAfter).push_back('"');
  text.append(R"(},"status":)").append(std::to_string(status)).push_back('}');
  return text;
}

std::optional<Bytes> RelayFrame::bodyBytes() const {
  if (!body) return std::nullopt;
  return bytesFromBase64(*body);
}

std::optional<RelayFrame> RelayFrame::decode(std::string_view text) {
  auto decoded = decodeJSON<RelayFrame>(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<std::string> RelayFrame::encode() const {
  auto encoded = encodeJSON(*this);
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

}  // namespace dovel
