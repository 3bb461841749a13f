/*
 * Gives each StoreFailure a short text for messages, and maps a failed write's errno to diskFull
 * or notSaved.
 */
#include "DovelServer/Catalogue/StoreChange.hpp"

#include <cerrno>

namespace dovel {

std::string_view to_string(StoreFailure failure) {
  switch (failure) {
    case StoreFailure::notFound:
      return "not found";
    case StoreFailure::noRoom:
      return "no room";
    case StoreFailure::notFinite:
      return "not a finite number";
    case StoreFailure::notSaved:
      return "not saved";
    case StoreFailure::diskFull:
      return "disk full";
    case StoreFailure::changed:
      return "changed since shown";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

StoreFailure savingFailure(int code) {
  // Any other code, zero included, gives notSaved.
  return code == ENOSPC || code == EDQUOT ? StoreFailure::diskFull : StoreFailure::notSaved;
}

}  // namespace dovel
