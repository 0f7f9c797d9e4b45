// Starting a hosted program the way a host does: from a settings folder
// (its "vantrel.xml" and the folder mounted) or from an archive that holds
// "vantrel.xml" (the archive mounted), through the environment machine's
// start-up, program module, initialiser and main.
#pragma once

#include <string>

#include "base/types.h"

namespace ULCZerova2 {

class EnvironmentVM;

struct HostedRun {
    // main's result (low 32 bits) when it ran; 1 when the start failed or
    // main raised; the start-up's own code for a refused update or check.
    int exitCode = 1;
    bool ranMain = false;
    // The start-up failure text (empty when none).
    std::u16string errorText;
};

// The environment half of a start: mounts the folder or archive at the path
// under "program", reads its "vantrel.xml" into the machine
// (EnvironmentVM::LoadEnvironment: settings, update check, local storage,
// requirements) and sets the path variable CURRENT (the folder; empty for
// an archive). 0, or the failing step's code with its text in *errorText
// (1 and the environment's failure text when there is no program there).
int LoadHostedEnvironment(EnvironmentVM& vm, const char16_t* path, std::u16string* errorText);

// Runs on the calling thread, which a host gives a script thread's stack
// (SSystem::RunOnScriptStack), as nbx_zvm does.
HostedRun RunHostedProgram(const char16_t* path, const char16_t* argument);

}  // namespace ULCZerova2
