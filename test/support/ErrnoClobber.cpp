// The replacement is a translation unit of its own, so that the compiler sees
// no inlined malloc behind the new expressions it pairs with delete.
#include "ErrnoClobber.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

bool clobbering = false;

}  // namespace

namespace testing_support {

ClobberErrnoOnAllocation::ClobberErrnoOnAllocation() {
    clobbering = true;
}

ClobberErrnoOnAllocation::~ClobberErrnoOnAllocation() {
    clobbering = false;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
    if (clobbering) {
        errno = EDOM;
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
