#pragma once

#include <string>
#include <string_view>

namespace dovel {

enum class DecodeErrorKind { missingMember, wrongKind, missingValue, corruptedData };

std::string_view toString(DecodeErrorKind kind);

// Why a JSON document did not decode, and where: `path` chains member names
// and list indices from the top ("widgets[2].icon.kind"; empty for the top).
struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::corruptedData;
  std::string path;
  std::string description;

  // "<description>" or "<description> (at <path>)".
  [[nodiscard]] std::string message() const;
};

// A value with no JSON form: a number that is not finite.
struct EncodeError {
  std::string description;
};

}  // namespace dovel
