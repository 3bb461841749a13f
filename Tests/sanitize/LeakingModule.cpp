// A loadable library that leaks a block no pointer reaches any more.
#include <cstdlib>

namespace {
void* volatile lastBlock;
}

extern "C" void dovelLeak() {
  lastBlock = std::malloc(48);
  lastBlock = nullptr;
}
