// Window: a wrapper class without members of its own.
#include "script/system/window_class.h"

#include "script/builtins/native_object.h"

PL_IMPLEMENT_CLASS(PLWindowClass, PLClass);

namespace Pellion {

void PLWindowClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
}

}  // namespace Pellion
