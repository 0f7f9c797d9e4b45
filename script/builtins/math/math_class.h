// Math: the constants E and PI and the usual functions of one or two
// doubles, as static members of a class without instances. Registered with
// class group 0x01.
#pragma once

#include "base/types.h"
#include "script/class/class.h"

namespace Pellion {

class PLMathClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

// The value rounded to a 64-bit integer in the current rounding mode; NaN
// and values outside the 64-bit range give INT64_MIN.
i64 RoundToInt64(double value);

}  // namespace Pellion
