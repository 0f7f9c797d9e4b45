#include "testing/platform_facts.h"

#include <windows.h>

#include <cstdlib>

namespace nbx_testing {

unsigned ExpectedCodePage() {
    const char* expected = std::getenv("NBX_EXPECT_CODEPAGE");
    return expected ? static_cast<unsigned>(std::atoi(expected)) : 1252;
}

std::filesystem::path ExpectedFullPath(const std::filesystem::path& path) {
    return std::filesystem::absolute(path);
}

std::string QuotedProgramPath(const std::string& path) {
    std::string windowsPath = !path.empty() && path[0] == '/' ? "Z:" + path : path;
    for (char& c : windowsPath) {
        if (c == '/')
            c = '\\';
    }
    return "\"" + windowsPath + "\"";
}

int RunShellCommand(const std::string& command) {
    // cmd.exe strips the outer quotes of its command line.
    return std::system(("\"" + command + "\"").c_str());
}

bool FilesKeepPosixPermissions() {
    return false;
}

unsigned long long PeakVirtualBytes() {
    return 0;
}

void EndCallingThread() {
    ExitThread(3);
}

}  // namespace nbx_testing
