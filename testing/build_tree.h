// Paths of the build and source trees that a test reads at run time (a
// folder of test data, a program it starts). The build writes them relative
// to its own folder (nbx_build_path in cmake/Subsystem.cmake), so that a
// test program is the same bytes in every clone of the repository, and the
// program makes them whole from where it lies itself: its build folder is
// the nearest folder above it that holds CMakeCache.txt. The same path works
// under ctest and when the program is started by hand from any folder.
#pragma once

#include <filesystem>

namespace nbx_test {

// The build folder of the program at the path: the nearest folder above it
// holding CMakeCache.txt; empty when there is none.
std::filesystem::path BuildFolderOf(const std::filesystem::path& program);

// The relative path made whole against the running program's build folder,
// without "." and ".." steps. Throws std::runtime_error, naming the
// program, when the program does not lie in a build folder.
std::filesystem::path InBuildTree(const char* relative);

}  // namespace nbx_test
