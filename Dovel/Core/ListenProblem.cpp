/*
 * Sorts a run's bind error into the failures the views can word. The cause is compared with
 * portable errc conditions, so the system's own codes match them.
 */
#include "Dovel/Core/ListenProblem.hpp"

#include <system_error>

namespace dovel {

namespace {

ListenFailure failureOf(const std::error_code& cause) {
  if (cause == std::errc::address_in_use) return ListenFailure::portInUse;
  if (cause == std::errc::permission_denied || cause == std::errc::operation_not_permitted)
    return ListenFailure::notPermitted;
  if (cause == std::errc::address_not_available) return ListenFailure::addressUnavailable;
  // An empty cause also lands here.
  return ListenFailure::other;
}

}  // namespace

std::optional<ListenProblem> listenProblemOf(const std::optional<ServerError>& error) {
  if (!error || error->kind != ServerErrorKind::bind) return std::nullopt;
  const auto failure = failureOf(error->cause);
  // The reason is kept only for other: the cause's message when it holds a code, else the server's
  // message, because an error_code of zero tests false.
  return ListenProblem{.failure = failure,
                       .port = error->port,
                       .reason = failure != ListenFailure::other ? std::string()
                                 : error->cause                  ? error->cause.message()
                                                                 : error->message};
}

}  // namespace dovel
