#pragma once

#include <chrono>
#include <string_view>

namespace dovel {

// Whether an HTTP request got an answer, whatever its status.
enum class OutboundOutcome { answered, failed };

// Sends one bodiless HTTP/1.1 request to `url` ("http" or "https", written in
// lower case) through the client transport and waits up to `timeout` in all
// for the answer's head; its body is never read. HTTPS verifies the server's
// certificate chain against the system's trust store and its name against
// the URL's host. `method` must be an HTTP token; it is sent upper-cased.
// Blocks the calling thread.
OutboundOutcome sendOutboundRequest(std::string_view method, std::string_view url, std::chrono::milliseconds timeout);

// True when `method` is a non-empty HTTP token (RFC 9110 tchar only).
bool isHTTPToken(std::string_view method);

}  // namespace dovel
