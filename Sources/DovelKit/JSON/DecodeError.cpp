/*
 * Gives each DecodeErrorKind a short name and builds an error's message, which adds the path only
 * when one is set.
 */
#include "DovelKit/JSON/DecodeError.hpp"

namespace dovel {

std::string_view toString(DecodeErrorKind kind) {
  switch (kind) {
    case DecodeErrorKind::missingMember:
      return "missing member";
    case DecodeErrorKind::wrongKind:
      return "wrong kind";
    case DecodeErrorKind::missingValue:
      return "missing value";
    case DecodeErrorKind::corruptedData:
      return "corrupted data";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

std::string DecodeError::message() const {
  if (path.empty()) return description;
  return description + " (at " + path + ")";
}

}  // namespace dovel
