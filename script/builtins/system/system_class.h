// System and Console: the scripts' door to the host (time, debugger output,
// evaluation, launching programs, object text forms) and the machine's
// standard text streams. Registered with class group 0x01.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLSystemClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    // System.ShellResult: a record {nFlags, nExitCode}, both 0 when made.
    class ShellResultClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLConsoleClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
