// nbx_archiver: see archiver.h and --help.
#include <iostream>

#include "runtime/object/runtime_startup.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

// Starts the runtime before anything else, then sets up interrupts and passes the converted
// arguments to RunArchiver, whose result is the exit status; a failed runtime start gives 1.
int main(int argc, char** argv) {
    if (!SSystem::InitializeRuntime()) {
        std::cerr << "archiver: the runtime could not start\n";
        return 1;
    }
    archiver::CatchInterrupts();
    return archiver::RunArchiver(SSystem::ProgramArguments(argc, argv), std::cout, std::cerr,
                                 archiver::ErrorStreamIsTerminal());
}
