// Runnable, the interface of code a thread runs (one abstract "run"), and
// Thread's class object: construction with a target, start, run, join,
// currentThread, sleep and dumpStack. Registered with class group 0x01.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLRunnableClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLThreadClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
