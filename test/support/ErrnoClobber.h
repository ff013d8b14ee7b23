#ifndef APPLAUNCHER_ERRNO_CLOBBER_H
#define APPLAUNCHER_ERRNO_CLOBBER_H

namespace testing_support {

// While it lives, every allocation through operator new sets errno, as any
// library call may; a message built after a failed call then shows whether it
// read errno first. Link test/support/ErrnoClobber.cpp, which replaces the
// global operator new and delete, into the test that uses it.
class ClobberErrnoOnAllocation {
public:
    ClobberErrnoOnAllocation();
    ~ClobberErrnoOnAllocation();
    ClobberErrnoOnAllocation(const ClobberErrnoOnAllocation&) = delete;
    ClobberErrnoOnAllocation& operator=(const ClobberErrnoOnAllocation&) = delete;
};

}  // namespace testing_support

#endif
