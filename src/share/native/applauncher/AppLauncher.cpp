#include "AppLauncher.h"

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "SysInfo.h"
#include "YvmLauncher.h"

AppLauncher::AppLauncher()
    : args(SysInfo::getCommandArgs(SysInfo::ExcludeProgramName)),
      launcherPath(SysInfo::getProcessModulePath()) {}

AppLauncher& AppLauncher::setDefaultRuntimePath(const std::string& v) {
    defaultRuntimePath = v;
    return *this;
}

AppLauncher& AppLauncher::setAppDir(const std::string& v) {
    appDir = v;
    return *this;
}

AppLauncher& AppLauncher::setLibEnvVariableName(const std::string& v) {
    libEnvVariableName = v;
    return *this;
}

AppLauncher& AppLauncher::setRootDir(const std::string& v) {
    rootDir = v;
    return *this;
}

AppLauncher& AppLauncher::addYvmLibName(const std::string& v) {
    yvmLibNames.push_back(v);
    return *this;
}

AppLauncher& AppLauncher::addCfgFileSearchDir(const std::string& v) {
    cfgFileSearchDirs.push_back(v);
    return *this;
}

std::string AppLauncher::getCfgFilePath() const {
    const std::string fileName =
        FileUtils::stripExeSuffix(FileUtils::basename(launcherPath)) + ".cfg";
    for (const std::string& dir : cfgFileSearchDirs) {
        const std::string path = FileUtils::combinePath(dir, fileName);
        LOG_TRACE("Check [" << path << "] file exit");
        if (FileUtils::isFileExists(path)) {
            return path;
        }
    }
    return FileUtils::combinePath(appDir, fileName);
}

bool AppLauncher::libEnvVariableContainsAppDir() const {
    tstrings::string_array pieces;
    tstrings::split(pieces,
                    SysInfo::getEnvVariable(std::nothrow, libEnvVariableName, std::string()),
                    std::string(1, FileUtils::pathSeparator), tstrings::KeepEmpty);
    for (const std::string& piece : pieces) {
        if (piece == appDir) {
            return true;
        }
    }
    return false;
}

std::string AppLauncher::findYvmLib(const CfgFile& cfgFile) const {
    std::string runtimePath;
    const CfgFile::PropertyMap& appProperties = cfgFile.getProperties(SectionName::Application);
    const CfgFile::PropertyMap::const_iterator runtime = appProperties.find(PropertyName::runtime);
    if (runtime != appProperties.end()) {
        runtimePath = CfgFile::asString(*runtime);
    } else {
        runtimePath = defaultRuntimePath;
        LOG_TRACE("Property \"" << PropertyName::runtime.name() << "\" not found in \""
                                << SectionName::Application.name()
                                << "\" section of launcher config file."
                                << " Using Yeln runtime from \"" << runtimePath << "\" directory");
    }

    for (const std::string& name : yvmLibNames) {
        const std::string path = FileUtils::combinePath(runtimePath, name);
        if (FileUtils::isFileExists(path)) {
            return path;
        }
    }
    throw makeException(tstrings::any()
                            << "Failed to find YVM in \"" << runtimePath << "\" directory.",
                        QV_SOURCE_CODE_POS);
}

std::unique_ptr<Yvm> AppLauncher::createYvmLauncher() const {
    const std::string cfgFilePath = getCfgFilePath();
    LOG_TRACE("Launcher config file path: \"" << cfgFilePath << "\"");

    CfgFile::MacroMap macros;
    macros["$APPDIR"] = appDir;
    macros["$BINDIR"] = FileUtils::dirname(launcherPath);
    macros["$ROOTDIR"] = rootDir;

    CfgFile cfgFile = CfgFile::load(cfgFilePath).expandMacros(macros);
    if (!args.empty()) {
        // Set after expansion: command-line arguments are never expanded.
        cfgFile.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, args);
    }

    std::unique_ptr<Yvm> yvm(new Yvm());
    if (!libEnvVariableContainsAppDir()) {
        yvm->addEnvVariable(
            libEnvVariableName,
            SysInfo::getEnvVariable(std::nothrow, libEnvVariableName, std::string()) +
                FileUtils::pathSeparator + appDir);
    }

    yvm->setPath(findYvmLib(cfgFile));
    yvm->addArgument(launcherPath);
    yvm->initFromConfigFile(cfgFile);
    return yvm;
}
