/*
 * Turns a store change's outcome into yes or no, logging each failure except notFound.
 */
#include "Dovel/Core/ChangeOutcome.hpp"

#include <string>

#include "Dovel/Core/AppLog.hpp"

namespace dovel {

bool changeApplied(StoreChange change, std::string_view what) {
  if (change) return true;
  if (change.failure() != StoreFailure::notFound) {
    appLog().error(std::string(what) + " failed: " + std::string(to_string(*change.failure())));
  }
  return false;
}

}  // namespace dovel
