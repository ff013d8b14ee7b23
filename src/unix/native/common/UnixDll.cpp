#include <dlfcn.h>

#include "Dll.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "LibraryArch.h"

namespace {

// The loader's text for the call that just failed; read before anything else
// can reset it.
std::string loaderError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

void* loadLibrary(const std::string& path) {
    // The loader would wait for ever for a writer of a FIFO, or read a device
    // without end.
    if (const char* kind = FileUtils::specialFileKind(path)) {
        throw makeSysCallException("dlopen", path, std::string("not a library but a ") + kind,
                                   QV_SOURCE_CODE_POS);
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        const std::string error = loaderError();
        // Only now, so that a library that loads costs nothing more.
        throw makeSysCallException("dlopen", path, LibraryArch::explainLoadFailure(path, error),
                                   QV_SOURCE_CODE_POS);
    }
    return handle;
}

}  // namespace

Dll::Dll(const tstrings::any& path) : path(path.str()), handle(loadLibrary(this->path)) {}

Dll::Dll(const Dll& other) : path(other.path), handle(loadLibrary(path)) {}

Dll::~Dll() {
    void* taken = handle;
    handle = nullptr;
    freeLibrary(taken);
}

void* Dll::getFunction(const std::string& name, bool mustExist) const {
    // A stale error of an earlier call must not be taken for this one's.
    dlerror();
    void* address = dlsym(handle, name.c_str());
    if (!address && mustExist) {
        // Null without an error is a symbol that is there with the value 0:
        // found, though no function to call, which the caller's conversion
        // to the function reports.
        const char* error = dlerror();
        if (error) {
            throw makeSysCallException("dlsym", path + ", " + name, error, QV_SOURCE_CODE_POS);
        }
    }
    return address;
}

void Dll::freeLibrary(void* handle) {
    if (handle) {
        dlclose(handle);
    }
}
