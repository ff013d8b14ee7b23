#include "YvmLauncher.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "Dll.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "LibraryArch.h"
#include "Log.h"
#include "SysInfo.h"
#include "SystemLog.h"

namespace {

// Where the walk over a flat record stands: an offset from the block's start,
// and the block itself when writing (null when measuring).
class RecordCursor {
public:
    explicit RecordCursor(YvmlLauncherData* record)
        : block(reinterpret_cast<char*>(record)), offset(sizeof(YvmlLauncherData)) {}

    // Copies text and its zero byte to the cursor when writing and moves past
    // them. Returns where they went, null when measuring.
    char* putString(const std::string& text) {
        const std::int32_t next = advanceYvmlLauncherDataOffset(offset, text.size() + 1);
        char* const at = here();
        if (at) {
            std::memcpy(at, text.c_str(), text.size() + 1);
        }
        offset = next;
        return at;
    }

    // Moves past an array of count pointers. Returns its start, null when
    // measuring.
    char* putArray(std::size_t count) {
        const std::int32_t next = advanceYvmlLauncherDataOffset(offset, count * sizeof(char*));
        char* const at = here();
        offset = next;
        return at;
    }

    std::int32_t size() const { return offset; }

private:
    char* here() const { return block ? block + offset : nullptr; }

    char* block;
    std::int32_t offset;
};

// The arrays follow strings of any length, so a slot is rarely aligned for a
// pointer store.
void storeSlot(char* array, std::size_t index, char* value) {
    std::memcpy(array + index * sizeof(value), &value, sizeof(value));
}

// Writes each string after the array that addresses it, one slot per string.
void putStrings(RecordCursor& cursor, char* array, const tstrings::string_array& strings) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
        char* const at = cursor.putString(strings[i]);
        if (array) {
            storeSlot(array, i, at);
        }
    }
}

class YlnLaunchData {
public:
    std::string libraryPath;
    tstrings::string_array arguments;
    tstrings::string_array envVariableNames;
    tstrings::string_array envVariableValues;

    // Measures the flat record and, when record is not null, writes it there:
    // one walk for both, so the two always agree. record must hold the
    // measured size. Throws QvError when the size would not fit 32 bits.
    std::int32_t initYvmlLauncherData(YvmlLauncherData* record) const {
        RecordCursor cursor(record);

        char* const path = cursor.putString(libraryPath);
        char* const args = cursor.putArray(arguments.size() + 1);
        putStrings(cursor, args, arguments);
        char* const names = cursor.putArray(envVariableNames.size());
        putStrings(cursor, names, envVariableNames);
        char* const values = cursor.putArray(envVariableValues.size());
        putStrings(cursor, values, envVariableValues);

        // Every slot took 8 bytes of a size that fits 32 bits, so the counts
        // fit as well.
        const std::int32_t size = cursor.size();
        if (record) {
            record->libraryPath = path;
            record->argCount = static_cast<std::int32_t>(arguments.size());
            record->envVariableCount = static_cast<std::int32_t>(envVariableNames.size());
            // Copied as bytes: casting the unaligned array addresses to char**
            // would make misaligned pointer values.
            std::memcpy(&record->arguments, &args, sizeof(args));
            storeSlot(args, arguments.size(), nullptr);
            std::memcpy(&record->envVariableNames, &names, sizeof(names));
            std::memcpy(&record->envVariableValues, &values, sizeof(values));
            LOG_TRACE("Initialized " << size << " bytes at " << static_cast<const void*>(record)
                                     << " address");
        } else {
            LOG_TRACE("Need " << size << " bytes for YvmlLauncherData buffer");
        }
        return size;
    }
};

// The callbacks are called from C, which cannot unwind: each catches
// everything and returns its failure value.

// Reports the exception being handled at pos. A report that fails itself
// (when memory is exhausted, say) is dropped, so that the failure value still
// reaches the start library rather than noexcept ending the process.
void reportCurrentException(const SourceCodePos& pos) noexcept {
    try {
        try {
            throw;
        } catch (const std::runtime_error& e) {
            reportError(pos, e);
        } catch (...) {
            reportUnknownError(pos);
        }
    } catch (...) {
    }
}

void closeHandle(void* handle) noexcept {
    delete static_cast<YlnLaunchData*>(handle);
}

std::int32_t getYvmlLauncherDataSize(void* handle) noexcept {
    try {
        return static_cast<const YlnLaunchData*>(handle)->initYvmlLauncherData(nullptr);
    } catch (...) {
        reportCurrentException(QV_SOURCE_CODE_POS);
    }
    return -1;
}

YvmlLauncherData* initYvmlLauncherData(void* handle, YvmlLauncherData* buffer,
                                       std::int32_t bufferSize) noexcept {
    try {
        const YlnLaunchData* data = static_cast<const YlnLaunchData*>(handle);
        if (bufferSize < data->initYvmlLauncherData(nullptr)) {
            return nullptr;
        }
        data->initYvmlLauncherData(buffer);
        return buffer;
    } catch (...) {
        reportCurrentException(QV_SOURCE_CODE_POS);
    }
    return nullptr;
}

constexpr YvmlLauncherCallbacks api = {closeHandle, getYvmlLauncherDataSize, initYvmlLauncherData};

typedef CfgFile::PropertyMap::value_type PropertyEntry;

// The property's entry in the section, or null when the section lacks it.
const PropertyEntry* findProperty(const CfgFile::PropertyMap& section,
                                  const CfgFile::PropertyId& property) {
    const CfgFile::PropertyMap::const_iterator found = section.find(property);
    return found == section.end() ? nullptr : &*found;
}

// The runtime's arguments that a configuration asks for, each kind of
// property taken its own way. A property that the section lacks adds nothing.
class RuntimeArguments {
public:
    void add(std::string arg) { args.push_back(std::move(arg)); }

    // Each value, in order.
    void addEach(const CfgFile::PropertyMap& section, const CfgFile::PropertyId& property) {
        if (const PropertyEntry* entry = findProperty(section, property)) {
            args.insert(args.end(), entry->second.begin(), entry->second.end());
        }
    }

    // option before each value: two values give two pairs.
    void addEachAfter(const char* option, const CfgFile::PropertyMap& section,
                      const CfgFile::PropertyId& property) {
        if (const PropertyEntry* entry = findProperty(section, property)) {
            for (const std::string& value : entry->second) {
                args.push_back(option);
                args.push_back(value);
            }
        }
    }

    // option, then every value joined into one path list.
    void addPathList(const char* option, const CfgFile::PropertyMap& section,
                     const CfgFile::PropertyId& property) {
        if (const PropertyEntry* entry = findProperty(section, property)) {
            args.push_back(option);
            args.push_back(CfgFile::asPathList(*entry));
        }
    }

    // option (unless null), then the value given last.
    void addLast(const char* option, const CfgFile::PropertyMap& section,
                 const CfgFile::PropertyId& property) {
        if (const PropertyEntry* entry = findProperty(section, property)) {
            if (option) {
                args.push_back(option);
            }
            args.push_back(CfgFile::asString(*entry));
        }
    }

    void moveTo(tstrings::string_array& arguments) {
        arguments.insert(arguments.end(), std::make_move_iterator(args.begin()),
                         std::make_move_iterator(args.end()));
    }

private:
    tstrings::string_array args;
};

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

}  // namespace

const YvmlLauncherCallbacks* yvmLauncherCallbacks() {
    return &api;
}

std::int32_t advanceYvmlLauncherDataOffset(std::int32_t offset, std::size_t bytes) {
    if (offset < 0 || bytes > static_cast<std::size_t>(INT32_MAX - offset)) {
        throw makeException(tstrings::any() << "YvmlLauncherData buffer would need more than "
                                            << INT32_MAX << " bytes",
                            QV_SOURCE_CODE_POS);
    }
    return offset + static_cast<std::int32_t>(bytes);
}

Yvm::Yvm() {
    LOG_TRACE("Yvm(" << static_cast<const void*>(this) << ")::Yvm()");
}

Yvm::~Yvm() {
    LOG_TRACE("Yvm(" << static_cast<const void*>(this) << ")::~Yvm()");
}

Yvm& Yvm::setPath(const std::string& path) {
    libraryPath = path;
    return *this;
}

Yvm& Yvm::addArgument(const std::string& arg) {
    arguments.push_back(arg);
    return *this;
}

Yvm& Yvm::addEnvVariable(const std::string& name, const std::string& value) {
    envVariableNames.push_back(name);
    envVariableValues.push_back(value);
    return *this;
}

Yvm& Yvm::initFromConfigFile(const CfgFile& cfgFile) {
    const CfgFile::PropertyMap& app = cfgFile.getProperties(SectionName::Application);
    const CfgFile::PropertyMap& yelnOptions = cfgFile.getProperties(SectionName::YelnOptions);
    const CfgFile::PropertyMap& argOptions = cfgFile.getProperties(SectionName::ArgOptions);

    // Collected apart, so that a failure (of getProcessModulePath) leaves the
    // description as it was.
    RuntimeArguments args;
    args.addEachAfter("--module-path", app, PropertyName::modulepath);
    args.addPathList("-classpath", app, PropertyName::classpath);
    if (const PropertyEntry* splash = findProperty(app, PropertyName::splash)) {
        const std::string file = CfgFile::asString(*splash);
        if (FileUtils::isFileExists(file)) {
            args.add("-splash:" + file);
        } else {
            LOG_WARNING("Splash property ignored. File \"" << file << "\" not found");
        }
    }
    args.addEach(yelnOptions, PropertyName::yelnOptions);
    args.add("-Dquorvane.app-path=" + SysInfo::getProcessModulePath());
    args.addLast("-m", app, PropertyName::mainmodule);
    args.addLast(nullptr, app, PropertyName::mainclass);
    args.addLast("-yar", app, PropertyName::mainyar);
    args.addEach(argOptions, PropertyName::arguments);

    args.moveTo(arguments);
    return *this;
}

void* Yvm::exportLauncher() const {
    return new YlnLaunchData{libraryPath, arguments, envVariableNames, envVariableValues};
}

void Yvm::launch() const {
    // Declared before the library so that it is released last, whichever way
    // this function is left.
    const std::unique_ptr<YvmlLauncherData, FreeDeleter> record(
        yvmLauncherCreateYvmlLauncherData(&api, exportLauncher(), nullptr));
    if (!record) {
        // The callbacks or the start library have already told why.
        throw makeException("Failed to create YVM launcher data", QV_SOURCE_CODE_POS);
    }

    LOG_TRACE("YVM library: \"" << libraryPath << "\"");

    // The entry point keeps its own reference; the Dll's goes at once, so one
    // reference is held during the call.
    const DllFunction<void*> entry = [this] {
        const Dll library(libraryPath);
        return DllFunction<void*>(library, "YLN_Launch");
    }();

    const YLN_LaunchFuncType ylnLaunch =
        reinterpret_cast<YLN_LaunchFuncType>(static_cast<void*>(entry));
    LibraryArch::environmentChanged();
    // Only while the runtime runs may the system log's settings be its own:
    // a failure reported after it returned must not use them.
    const int status = [&record, ylnLaunch] {
        const SystemLog::RuntimeRunning running;
        return yvmLauncherStartYvm(record.get(), ylnLaunch);
    }();
    if (status != 0) {
        throw makeException("Failed to launch YVM", QV_SOURCE_CODE_POS);
    }
}
