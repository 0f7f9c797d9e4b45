// Math: the constants E and PI and the usual functions of one or two
// doubles, as static members of a class without instances. Registered with
// class group 0x01.
#pragma once

#include "base/types.h"
#include "script/class/class.h"
#include "script/core/real_rounding.h"

namespace Pellion {

class PLMathClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
