// Linked into every program of a sanitized build. LeakSanitizer checks at
// exit; a library unloaded before then (the software GL driver, when the X
// connection closes) takes its globals along, so what they held shows as
// leaked with no library named, and no suppression can match it. So nothing
// is unloaded: the program's own dlclose comes first in the global scope,
// before the sanitizer runtime's and the C library's.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept { return 0; }
