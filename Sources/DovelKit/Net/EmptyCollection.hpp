#pragma once

#include <string_view>

#include "DovelKit/Net/DovelClient.hpp"

namespace dovel {

// Whether the read `args`, answered with `answer`, found a collection that
// holds no records at all: a whole answer with none, and, for a read of the
// records stamped since a time, none before it either (one more read).
ClientResult<bool> holdsNoRecords(const DovelClient& hub, const StoreQueryArgs& args, const StoreRecordsAnswer& answer);

// Why the tools say so: a collection the hub has no records for answers as
// an empty one.
inline constexpr std::string_view kEmptyCollectionWhy = "a mistyped collection name reads as an empty collection";

}  // namespace dovel
