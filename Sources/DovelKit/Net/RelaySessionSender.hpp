#pragma once

#include <memory>

#include "DovelKit/Net/RelayRequestSender.hpp"
#include "DovelKit/Relay/RelayE2ESession.hpp"

namespace dovel {

// Sends the hub client's requests sealed through a relay session.
// Thread-safe, as the session is.
class RelaySessionSender : public RelayRequestSender {
 public:
  explicit RelaySessionSender(std::shared_ptr<RelayE2ESession> session) : session_(std::move(session)) {}

  ClientResult<Answer> send(std::string_view method, std::string_view path,
                            const std::map<std::string, std::string>& headers, const std::string& body) override;

 private:
  const std::shared_ptr<RelayE2ESession> session_;
};

}  // namespace dovel
