// What tests need to know of the system they run on, answered by
// platform_facts_win32.cpp and platform_facts_posix.cpp, so test files stay
// free of platform conditionals.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nbx_test {

// The ANSI code page a test run is meant for. ctest runs the code-page
// tests twice under wine: with NBX_EXPECT_CODEPAGE=932 in a Japanese locale
// and without it under code page 1252 (the default); elsewhere the narrow
// text is UTF-8 (65001).
unsigned ExpectedCodePage();

// The full path the system reports for an existing file: Windows makes the
// path absolute as written, POSIX systems resolve its folders and keep the
// name.
std::filesystem::path ExpectedFullPath(const std::filesystem::path& path);

// Runs the program (the build's path; under wine its Unix path is reached
// through drive Z:) with the arguments, each passed as it is, its standard
// output and error going to the two files (made or emptied), and waits for
// its end; the program's exit code, -1 when it did not start or did not
// end by exiting. No command interpreter comes between: under wine, one
// would cost more than the program itself.
int RunProgram(const std::string& program, const std::vector<std::filesystem::path>& arguments,
               const std::filesystem::path& out, const std::filesystem::path& err);

// The full path of the running program's file.
std::filesystem::path RunningProgramPath();

// Whether files carry POSIX permission bits that std::filesystem reports
// exactly as set.
bool FilesKeepPosixPermissions();

// Whether the engine's windows exist in this build (Windows only): the
// window sprite's object class and the dialog script classes need them.
bool EngineWindowsExist();

// The highest address-space size this process has had, in bytes; 0 where
// the system does not tell (only Linux does, in /proc).
unsigned long long PeakVirtualBytes();

// How many processors the system has, whatever this process may run on
// (Windows counts every processor of the machine, not only those of the
// process's affinity; POSIX systems the processors configured).
unsigned SystemProcessorCount();

// Ends the calling thread at once, from anywhere in it.
[[noreturn]] void EndCallingThread();

}  // namespace nbx_test
