// Test support: one script machine (class flags 0) shared by every input of
// a fuzz target, made on first use and taken apart at exit.
#pragma once

#include "runtime/object/runtime_startup.h"
#include "script/machine/virtual_machine.h"
#include "testing/fuzz_check.h"

namespace script_test {

inline Pellion::PLVirtualMachine* SharedFuzzMachine() {
    struct Shared {
        Pellion::PLVirtualMachine machine;
        Shared() {
            nbx_test::Check(SSystem::InitializeRuntime());
            machine.Initialize(0);
        }
        ~Shared() { machine.Terminate(); }
    };
    static Shared shared;
    return &shared.machine;
}

}  // namespace script_test
