#pragma once

#include <string>

#include <boost/system/error_code.hpp>

#include "DovelKit/Net/HttpTransport.hpp"

namespace dovel {

// A failed step of a connection (resolve, connect, handshake, send, read) as
// one TransportError of `kind`, described as "what (reason)". A time-out in
// any step is `timedOut`, described as "what (timed out)".
TransportError transportFailure(TransportErrorKind kind, const std::string& what,
                                const boost::system::error_code& error);

}  // namespace dovel
