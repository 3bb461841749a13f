#pragma once

// What travels inside request and head frames: the request's method, path
// and headers as length-prefixed JSON followed by its body, and the
// response's status and headers as JSON.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Relay/RelayE2E.hpp"

namespace dovel::RelayE2E {

using Headers = std::map<std::string, std::string>;

struct ReqMeta {
  std::string method;
  std::string path;
  Headers headers;

  static constexpr auto fields = std::tuple{
      field("method", &ReqMeta::method),
      field("path", &ReqMeta::path),
      field("headers", &ReqMeta::headers),
  };
};

struct HeadMeta {
  std::int64_t status = 0;
  Headers headers;

  static constexpr auto fields = std::tuple{
      field("status", &HeadMeta::status),
      field("headers", &HeadMeta::headers),
  };
};

struct Request {
  std::string method;
  std::string path;
  Headers headers;
  Bytes body;
};

struct Head {
  int status = 0;
  Headers headers;
};

// 4-byte big-endian JSON length, the ReqMeta JSON, then the body.
Bytes encodeReq(std::string_view method, std::string_view path, const Headers& headers, const Bytes& body);
// badFrame for anything that does not parse.
Expected<Request, Failure> decodeReq(const Bytes& plaintext);

// The HeadMeta JSON, nothing else.
Bytes encodeHead(int status, const Headers& headers);
// badFrame for anything that does not parse, or a status outside int.
Expected<Head, Failure> decodeHead(const Bytes& plaintext);

}  // namespace dovel::RelayE2E
