#pragma once

typedef struct _XDisplay Display;

namespace dovel {

// The modifier mask that Num Lock sets on this display (0 when no modifier
// holds it). On the display's own thread.
unsigned numLockMask(Display* display);

}  // namespace dovel
