// Loads the library named by its argument, has it leak, and unloads it, as
// a graphics driver is unloaded long before the leak check at exit.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  void* library = ::dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  reinterpret_cast<void (*)()>(::dlsym(library, "dovelLeak"))();
  // Looked up as another library's call finds it, in the global scope, so the
  // program's dlclose must be exported to be found.
  auto close = reinterpret_cast<int (*)(void*)>(::dlsym(RTLD_DEFAULT, "dlclose"));
  return close(library);
}
