// nbx_plrun: see plrun.h.
#include <cstdio>

#include "runtime/system/platform_utilities_command_line.h"
#include "startup/engine_startup.h"
#include "tools/plrun/plrun.h"

int main(int argc, char** argv) {
    // The runtime and the engine's classes: the flags alone choose a
    // machine's class groups.
    if (!nbx::StartEngine()) {
        std::fputs("plrun: the engine could not start\n", stderr);
        return 1;
    }
    std::string out;
    std::string err;
    const int status = plrun::RunTool(SSystem::ProgramArguments(argc, argv), out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
