#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// One message on the relay link: a JSON object in one WebSocket text
// message. `t` names the kind; `id` the relay's stream. Payloads travel as
// standard padded base64 in `body`.
struct RelayFrame {
  std::string t;
  std::optional<std::int64_t> id;
  std::optional<std::string> method;
  std::optional<std::string> path;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::int64_t> status;
  std::optional<std::string> text;

  static constexpr auto fields = std::tuple{field("t", &RelayFrame::t),
                                            field("id", &RelayFrame::id),
                                            field("method", &RelayFrame::method),
                                            field("path", &RelayFrame::path),
                                            field("headers", &RelayFrame::headers),
                                            field("body", &RelayFrame::body),
                                            field("status", &RelayFrame::status),
                                            field("text", &RelayFrame::text)};

  // Frames the hub sends.
  static RelayFrame head(std::int64_t id, int status, std::map<std::string, std::string> headers);
  static RelayFrame chunk(std::int64_t id, const Bytes& bytes);
  static RelayFrame end(std::int64_t id);
  static RelayFrame opened(std::int64_t id);
  static RelayFrame close(std::int64_t id);
  static RelayFrame frame(std::int64_t id, const Bytes& bytes);

  // The texts `encode` gives a frame of only "t" and "id" (`kind` is one of
  // the hub's own, which need no escaping), and a refusal's head (its
  // headers only a "retry-after" of digits, when not empty), made without
  // the record coder: the reader answers floods with them.
  static std::string encodedBare(std::string_view kind, std::int64_t id);
  static std::string encodedRefusal(std::int64_t id, int status, std::string_view retryAfter);

  // The strictly decoded body; nothing when absent or not standard padded base64.
  [[nodiscard]] std::optional<Bytes> bodyBytes() const;

  // Nothing when the text is not a frame (bad JSON, no "t", a member of the wrong type).
  static std::optional<RelayFrame> decode(std::string_view text);
  // Nothing only when the frame cannot be written.
  [[nodiscard]] std::optional<std::string> encode() const;
};

}  // namespace dovel
