#pragma once

#include <string>

namespace dovel {

// Why the keychain store could not read or write an item.
struct KeychainError {
  enum class Kind {
    unexpectedStatus,  // a file operation failed; `status` is its errno
    encodingFailed,    // the value has no JSON form; nothing was written
  };
  Kind kind = Kind::unexpectedStatus;
  int status = 0;
  std::string detail;  // what failed, with the path where there is one

  // A sentence for logs and dialogs; never holds the item's value.
  [[nodiscard]] std::string message() const;
};

}  // namespace dovel
