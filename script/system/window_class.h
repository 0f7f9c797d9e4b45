// Window: the common base of script-visible windows and the type of every
// owner-window argument. Its instances are wrappers whose engine object is
// a window; the class itself declares no members.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLWindowClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
