#pragma once

// Kernel-internal: what a TLS peer must show before the server makes
// OpenSSL's state for it and starts the handshake.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "DovelServer/Kernel/HttpSession.hpp"
#include "DovelServer/Kernel/TLSStream.hpp"

namespace dovel::kernel {

// The server's TLS handshake behind its gate. Within the request time-out
// the peer's whole ClientHello must come (TLSStream::async_wait_client_hello),
// and within `tlsHello` of its first byte; then a place among the
// handshakes in progress must be free to its address (HandshakeSlots), as
// many places as the hello costs. Until the handshake reads the hello, its
// announced bytes count against the server's budget (HelloBudget). Only
// then is OpenSSL's state made, and the handshake has the place's own,
// shorter time-out; while every place is taken and others wait, it also
// ends once the peer has made no step of it (bytes that end no message are
// none) for `tlsBusyHold` since the server's last flight. A peer that
// stalls before its hello is whole holds no place; one that stalls after
// holds its place briefly; one still waiting for a place at the request
// deadline, or whose handshake ran out of time, is told so with an alert.
// The server's stop ends every step, whenever it comes. False when the peer
// was refused, left or ran out of time, or the server stops.
boost::asio::awaitable<bool> gatedHandshake(TLSStream& stream, const std::shared_ptr<SessionShared>& shared,
                                            SessionControl& control);

}  // namespace dovel::kernel
