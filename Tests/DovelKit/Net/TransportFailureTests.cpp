/*
 * transportFailure builds a TransportError from a kind, a description and an error code. A
 * time-out code turns any kind into timedOut. Any other code keeps the given kind. In both cases
 * the reason is appended to the description in parentheses.
 */
#include "DovelKit/Net/TransportFailure.hpp"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

namespace dovel {
namespace {

TEST(TransportFailure, ATimeOutInAnyStepIsTimedOut) {
  const boost::system::error_code timeout = boost::beast::error::timeout;
  for (auto kind : {TransportErrorKind::cannotConnect, TransportErrorKind::tls, TransportErrorKind::io}) {
    auto failure = transportFailure(kind, "could not connect to h:1", timeout);
    EXPECT_EQ(failure.kind, TransportErrorKind::timedOut);
    // For a time-out the fixed text "timed out" is appended, not the error code's own message as
    // below.
    EXPECT_EQ(failure.description, "could not connect to h:1 (timed out)");
  }
}

TEST(TransportFailure, OtherErrorsKeepTheirKindAndReason) {
  const boost::system::error_code refused = boost::asio::error::connection_refused;
  auto failure = transportFailure(TransportErrorKind::cannotConnect, "could not connect to h:1", refused);
  EXPECT_EQ(failure.kind, TransportErrorKind::cannotConnect);
  EXPECT_EQ(failure.description, "could not connect to h:1 (" + refused.message() + ")");
}

}  // namespace
}  // namespace dovel
