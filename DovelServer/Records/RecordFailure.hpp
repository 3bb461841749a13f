#pragma once

// Why a change to a record collection did not happen; any of these changed
// nothing.

#include "DovelKit/Base/Expected.hpp"

namespace dovel {

enum class RecordFailure {
  badBody,   // the body has no JSON text (a number that is not finite)
  notFound,  // no such record in that collection
  noRoom,    // the folder's free space is under the store's reserve
  failed,    // the database could not be opened, read or written
};

template <class T>
using RecordResult = Expected<T, RecordFailure>;

}  // namespace dovel
