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
