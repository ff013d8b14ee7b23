#ifndef APPLAUNCHER_FAILING_STREAM_H
#define APPLAUNCHER_FAILING_STREAM_H

#include <string>

#include "FileUtils.h"

namespace testing_support {

// A stream that reads bytes, handing out at most pieceSize of them a read,
// and then fails every read with the error number error, as a disk or a
// network file system may fail after some of a file arrived. Throws
// std::runtime_error when the system cannot make one.
FileUtils::FileHandle openFailingStream(const std::string& bytes, int error,
                                        size_t pieceSize = 4096);

// A stream that reads before, fails one read with the error number error, then
// reads after and ends, as a device may fail once and recover: a reader that
// reads on after a failure takes bytes that one which stops never sees.
FileUtils::FileHandle openStreamFailingOnce(const std::string& before, int error,
                                            const std::string& after);

}  // namespace testing_support

#endif
