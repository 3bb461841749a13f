// What the views are told when the hub cannot listen: the system's answer
// named, the port kept, and the system's own words for any other answer.
#include "Dovel/Core/ListenProblem.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace dovel::test {
namespace {

// Builds a bind failure on port 8443 with the given system error as its cause.
ServerError bindFailure(std::error_code cause) {
  return {.kind = ServerErrorKind::bind, .message = "cannot listen on 0.0.0.0:8443: x", .port = 8443, .cause = cause};
}

// The four system codes map to their named failures, and the failing port is kept.
TEST(ListenProblem, NamesWhatTheSystemSaidAboutThePort) {
  const std::vector<std::pair<int, ListenFailure>> cases{{EADDRINUSE, ListenFailure::portInUse},
                                                         {EACCES, ListenFailure::notPermitted},
                                                         {EPERM, ListenFailure::notPermitted},
                                                         {EADDRNOTAVAIL, ListenFailure::addressUnavailable}};
  for (const auto& [code, failure] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(listenProblemOf(bindFailure({code, std::system_category()})),
              (ListenProblem{.failure = failure, .port = 8443}));
  }
}

// Any other code maps to "other" with that code's own message as the reason. An empty code falls
// back to the error's message. A TLS error and the absence of an error are no listen problem at
// all.
TEST(ListenProblem, AnyOtherAnswerKeepsTheSystemsWordsAndATLSFailureIsNoPortProblem) {
  const std::error_code noDevice(ENODEV, std::system_category());
  EXPECT_EQ(listenProblemOf(bindFailure(noDevice)),
            (ListenProblem{.failure = ListenFailure::other, .port = 8443, .reason = noDevice.message()}));
  EXPECT_EQ(
      listenProblemOf(bindFailure({})),
      (ListenProblem{.failure = ListenFailure::other, .port = 8443, .reason = "cannot listen on 0.0.0.0:8443: x"}))
      << "no code: the message says it";
  EXPECT_EQ(listenProblemOf(ServerError{.kind = ServerErrorKind::tls, .message = "bad key"}), std::nullopt);
  EXPECT_EQ(listenProblemOf(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace dovel::test
