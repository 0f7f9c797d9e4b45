// StringParser and UsageMatcher: the text-parsing classes of class group
// 0x02.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLStringParserClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    // The template (an empty parser), the constants and the members.
    void DeclareMembers(PLContext* ctx) override;
};

class PLUsageMatcherClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
