#pragma once

#include <cstddef>
#include <string_view>

#include <boost/json/value.hpp>

namespace dovel {

// Boost.JSON's strict reader, except that every non-integer number is read
// correctly rounded: Boost 1.81 may land one step off, so the shortest text
// our writer gives a double would read back as a different double. "-0" reads
// as negative zero, the double it is written from.
// Nesting deeper than `maxDepth` fails with Boost's too_deep error. The tree
// is allocated from `storage` (the default heap when none is given).
boost::json::value parseJSONText(std::string_view text, std::size_t maxDepth, boost::system::error_code& ec,
                                 boost::json::storage_ptr storage = {});

}  // namespace dovel
