// Date's class object: constructors from the current local time or a
// millisecond count, field getters and setters, compareTo and the zone
// bias. Registered with class group 0x01.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLDateClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
