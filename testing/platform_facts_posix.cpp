/*
 * Answers the platform questions with POSIX calls and Linux's /proc, or with a constant where the
 * answer is fixed. RunProgram does the most work: it builds an argument vector, redirects output
 * through spawn file actions and reaps the child it started. The functions share no state.
 */
#include "testing/platform_facts.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nbx_test {

unsigned ExpectedCodePage() {
    return 65001;
}

std::filesystem::path ExpectedFullPath(const std::filesystem::path& path) {
    // Only the folder is resolved, so a file that is itself a symbolic link keeps its own name;
    // canonical throws when the folder does not exist.
    return std::filesystem::canonical(path.parent_path()) / path.filename();
}

int RunProgram(const std::string& program, const std::vector<std::filesystem::path>& arguments,
               const std::filesystem::path& out, const std::filesystem::path& err) {
    std::vector<std::string> words{program};
    for (const std::filesystem::path& argument : arguments)
        words.push_back(argument.string());
    // Holds pointers into words, which must therefore stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
    pid_t child = 0;
    // The chain stops at the first failure, so nothing is spawned unless both redirections were
    // recorded.
    const bool started =
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), kFlags, 0644) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), kFlags, 0644) == 0 &&
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return -1;
    int status = 0;
    // A signal may interrupt the wait; giving up then would lose the child's exit code.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path RunningProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

bool EngineWindowsExist() {
    return false;
}

bool FilesKeepPosixPermissions() {
    return true;
}

unsigned SystemProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<unsigned>(count) : 0;
}

unsigned long long PeakVirtualBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof(line), status)) {
        // The value is in kB after blanks that strtoull skips: 2048 gives 2097152 bytes.
        if (std::strncmp(line, "VmPeak:", 7) == 0)
            kb = std::strtoull(line + 7, nullptr, 10);
    }
    std::fclose(status);
    return kb * 1024;
}

void EndCallingThread() {
    pthread_exit(nullptr);
}

}  // namespace nbx_test
