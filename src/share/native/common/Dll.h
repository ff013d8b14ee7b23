#ifndef APPLAUNCHER_DLL_H
#define APPLAUNCHER_DLL_H

#include <string>

#include "ErrorHandling.h"
#include "tstrings.h"

// One reference to an open dynamic library. Each object, copies included,
// takes its own reference from the loader and gives it back once.
class Dll {
public:
    // Opens path lazily. Throws QvError "dlopen(<path>) failed. Error: <text>",
    // text the loader's or, for a library of other machines only, one that
    // names them and the launcher's; such a library on a Mac with Apple
    // silicon may instead start the launcher again under Rosetta 2
    // (LibraryArch::explainLoadFailure).
    explicit Dll(const tstrings::any& path);
    // Opens the same path again for a reference of its own.
    Dll(const Dll& other);
    ~Dll();

    Dll& operator=(const Dll&) = delete;

    // The address of name: null when it is missing and mustExist is false,
    // and when the library has it with the value 0. Throws QvError
    // "dlsym(<path>, <name>) failed. Error: <text>" when it is missing and
    // mustExist is true.
    void* getFunction(const std::string& name, bool mustExist) const;

    const std::string& getPath() const { return path; }

    // Closes handle unless it is null; the loader's result is not used.
    static void freeLibrary(void* handle);

private:
    std::string path;
    void* handle;
};

// A function looked up in a library, callable while this object lives: it
// holds its own reference to the library.
template <class FuncType>
class DllFunction {
public:
    // Throws the errors of Dll's copy and of getFunction with mustExist.
    DllFunction(const Dll& library, const tstrings::any& name)
        : library(library), name(name.str()) {
        address = reinterpret_cast<FuncType>(this->library.getFunction(this->name, true));
    }

    DllFunction& operator=(const DllFunction&) = delete;

    // Throws QvError "<name>() function is not available in <path>" for a null
    // address.
    operator FuncType() const;

private:
    Dll library;
    FuncType address;
    std::string name;
};

template <class FuncType>
DllFunction<FuncType>::operator FuncType() const {
    if (!address) {
        throw makeException(tstrings::any()
                                << name << "() function is not available in " << library.getPath(),
                            SourceCodePos{__FILE__, "operator void *", __LINE__});
    }
    return address;
}

#endif
