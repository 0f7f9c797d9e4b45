// The constant words of one member read as a number pair (see
// PLCompiler::CompileMemberPairBinary), kept in host memory the module
// maker owns: the read hands its native the object and this one address.
#pragma once

#include "base/types.h"
#include "script/core/member_table.h"
#include "script/core/pl_object.h"

namespace Pellion {

struct PLMemberPairSite {
    PLName name;      // the member's name (its text lives as long as the code)
    u32 form = 0;     // the register that takes the member's form
    PLNameHint hint;  // where the name stands among an object's members
};

}  // namespace Pellion
