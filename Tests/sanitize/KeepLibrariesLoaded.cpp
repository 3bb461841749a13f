// Linked into every program of a sanitized build. LeakSanitizer checks at
// exit; a library unloaded before then (a graphics driver the X connection
// closed) leaves its leaks with no name, and no suppression can match them.
// So unloading is skipped: the program's own dlclose comes first in the
// global scope, before the sanitizer runtime's and the C library's.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept { return 0; }
