// POSIX side of the platform utilities. There is no desktop: message boxes
// go to the error output and no game window is ever found.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/system/platform_utilities_command_line.h"

extern char** environ;

namespace SSystem {

namespace {

std::string ToUtf8(const char16_t* text) {
    if (!text)
        return {};
    const std::size_t needed = nbx::platform::WideToAnsi(text, -1, nullptr, 0);
    std::string out(needed, '\0');
    nbx::platform::WideToAnsi(text, -1, out.data(), needed);
    return out;
}

std::string ToUtf8(const std::u16string& text) {
    return ToUtf8(text.c_str());
}

// The whole address space a process may use: the resource limit, else the
// 47-bit user half of x86-64.
u64 VirtualAddressSpace() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<u64>(limit.rlim_cur);
    return u64{1} << 47;
}

u64 VirtualSizeInUse() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(file, "%llu", &pages);
    std::fclose(file);
    return read == 1 ? pages * static_cast<u64>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

void GetMemoryStatus(SMemoryStatus* status) {
    if (!status)
        return;
    *status = {};
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        status->totalPhysical = static_cast<u64>(info.totalram) * info.mem_unit;
        status->availablePhysical = static_cast<u64>(info.freeram + info.bufferram) * info.mem_unit;
    }
    status->totalVirtual = VirtualAddressSpace();
    const u64 used = VirtualSizeInUse();
    status->availableVirtual = used < status->totalVirtual ? status->totalVirtual - used : 0;
}

void GetPlatformInfo(SPlatformInfo* info) {
    if (!info)
        return;
    *info = {};
    info->recordKind = kPlatformRecordKind;
    // Callers choose the wide system calls for this kind.
    info->platform = kPlatformWindowsNT;
    info->wordBits = sizeof(void*) * 8;
    utsname name{};
    unsigned major = 0, minor = 0;
    if (uname(&name) == 0 && std::sscanf(name.release, "%u.%u", &major, &minor) >= 1)
        info->version = (major << 16) | (minor & 0xFFFF);
}

void* GetExportedFunction(const char16_t* name) {
    if (!name)
        return nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (!self)
        return nullptr;
    void* address = dlsym(self, ToUtf8(name).c_str());
    dlclose(self);
    return address;
}

int ShowMessageOnHandle(const char16_t* text, const char16_t* caption, u32, void*) {
    std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
    return kAnswerOk;
}

NBXError ExecuteProgram(const char16_t* target, const char16_t* program, const char16_t* directory,
                        u32 flags, int* result) {
    if (result)
        result[0] = result[1] = 0;
    // An argv of separate texts: no shell ever parses them.
    std::vector<std::string> arguments;
    if (program) {
        arguments.push_back(ToUtf8(program));
        if (target) {
            for (const std::u16string& argument : SplitCommandLineArguments(target))
                arguments.push_back(ToUtf8(argument));
        }
    } else {
        if (!target)
            return NBX_FAILURE;
        arguments = {"xdg-open", ToUtf8(target)};
    }
    if (arguments[0].empty())
        return NBX_FAILURE;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = ToUtf8(directory);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    // A program name without a slash is looked up on the PATH, as the
    // shell's open would.
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return NBX_FAILURE;

    if (result)
        result[0] |= kExecuteStarted;
    if (flags & kExecuteWaitExit) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child && WIFEXITED(status) && result) {
            result[0] |= kExecuteExitCodeValid;
            result[1] = WEXITSTATUS(status);
        }
    } else {
        // Nobody waits for it here: reap it when it ends so that it does not
        // linger as a zombie.
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return NBX_SUCCESS;
}

NBXError ActivateGameWindow(const char16_t*, const char16_t*) {
    return NBX_FAILURE;
}

}  // namespace SSystem
