#ifndef APPLAUNCHER_TEST_RAWERROR_H
#define APPLAUNCHER_TEST_RAWERROR_H

#include <stdexcept>
#include <string>

#include "ErrorHandling.h"

namespace testing_support {

// The raw message of the launcher's error that call throws, or
// "(nothing thrown)"; any other exception passes through.
template <class Call>
std::string errorOf(Call call) {
    try {
        call();
    } catch (const QvError<std::runtime_error>& e) {
        return e.rawMessage();
    }
    return "(nothing thrown)";
}

}  // namespace testing_support

#endif
