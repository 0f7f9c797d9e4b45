// nbx_plrun: see plrun.h.
#include <cstdio>

#include "runtime/object/runtime_startup.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "tools/plrun/plrun.h"

int main(int argc, char** argv) {
    if (!SSystem::InitializeRuntime()) {
        std::fputs("plrun: the runtime could not start\n", stderr);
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
