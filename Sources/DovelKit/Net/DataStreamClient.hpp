#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Net/DovelClientError.hpp"
#include "DovelKit/Net/HttpTransport.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"

namespace dovel {

// The device end of a widget's live data stream: reads the hub's
// server-sent events for one widget (directly, or sealed through the relay)
// and hands the data of every envelope to a callback. One call is one
// stream; it never reconnects.
// Thread-safe: the fields never change; calls may run at once on several
// threads, each running its callback on its own thread in line order.
class DataStreamClient {
 public:
  using ValueHandler = std::function<void(const JSONValue&)>;

  // `idleTimeout`: the longest quiet spell a direct stream survives (the hub
  // pings far more often).
  DataStreamClient(std::string baseURL, std::optional<std::string> pinnedFingerprint, std::string sessionToken,
                   std::shared_ptr<RelayE2ESession> relaySession,
                   std::chrono::milliseconds idleTimeout = std::chrono::seconds(40));

  // Streams until the hub ends the stream or `stop` is requested (both
  // success) or it fails. Any status but 200 is `http`. Lines other than
  // "data:" lines, and data that is not an envelope, are skipped.
  ClientResult<Done> stream(std::string_view widgetId, const ValueHandler& onValue, std::stop_token stop = {}) const;

 private:
  ClientResult<Done> streamViaRelay(const std::string& path, const ValueHandler& onValue,
                                    const std::stop_token& stop) const;

  const std::string baseURL_;
  const std::shared_ptr<const HttpTransport> transport_;
  const std::string token_;
  const std::shared_ptr<RelayE2ESession> relaySession_;
};

}  // namespace dovel
