#include "testing/platform_facts.h"

#include <pthread.h>
#include <sys/wait.h>

#include <cstdlib>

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

void EndCallingThread() {
    pthread_exit(nullptr);
}

}  // namespace nbx_testing
