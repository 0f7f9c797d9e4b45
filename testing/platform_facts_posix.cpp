#include "testing/platform_facts.h"

#include <pthread.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nbx_testing {

unsigned ExpectedCodePage() {
    return 65001;
}

std::filesystem::path ExpectedFullPath(const std::filesystem::path& path) {
    return std::filesystem::canonical(path.parent_path()) / path.filename();
}

std::string QuotedProgramPath(const std::string& path) {
    return "'" + path + "'";
}

int RunShellCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool FilesKeepPosixPermissions() {
    return true;
}

unsigned long long PeakVirtualBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "VmPeak:", 7) == 0)
            kb = std::strtoull(line + 7, nullptr, 10);
    }
    std::fclose(status);
    return kb * 1024;
}

void EndCallingThread() {
    pthread_exit(nullptr);
}

}  // namespace nbx_testing
