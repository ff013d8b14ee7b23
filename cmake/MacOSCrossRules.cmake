# Read by the macos preset's toolchain after CMake's Darwin settings: the run
# path flag that CMake sets only where sw_vers reports macOS 10.5 or later.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
set(CMAKE_SHARED_LIBRARY_RUNTIME_CXX_FLAG "-Wl,-rpath,")
