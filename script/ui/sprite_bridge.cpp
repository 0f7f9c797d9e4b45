// The call of one engine event into a script method of a bridge.
#include "script/ui/sprite_bridge.h"

#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/ui/sprite_class.h"
#include "sprite/core/sprite.h"

namespace Pellion {

PLBridgeCall::PLBridgeCall(PLMachineServices* machine, PLObject* self, PLName method)
    : ctx_(machine, nullptr) {
    PLClass* cls = self ? self->GetOwnClass() : nullptr;
    function_ = cls ? cls->FindFunction(method) : nullptr;
    if (function_) {
        self->AddRef();
        self_ = self;
    }
}

PLBridgeCall::~PLBridgeCall() {
    ctx_.ReleaseObject(result_);
    for (u32 i = 0; i < count_; ++i)
        ctx_.ReleaseObject(args_[i]);
    ctx_.ReleaseObject(function_);
    ctx_.ReleaseObject(self_);
}

void PLBridgeCall::AddValue(PLObject* value) {
    if (!value || count_ == kMaxArguments) {
        failed_ = true;
        ctx_.ReleaseObject(value);
        return;
    }
    args_[count_++] = value;
}

void PLBridgeCall::AddSprite(ZerovaGL::ZGLSprite* sprite) {
    AddValue(PLSpriteClass::NewBorrowedSprite(&ctx_, sprite));
}

PLObject* PLBridgeCall::Invoke() {
    if (!function_ || failed_ || result_)
        return result_;
    // A list that matches no overload raises the mismatch text here.
    result_ = ctx_.CallFunction(function_, self_, args_, count_, false, nullptr);
    return result_;
}

bool PLBridgeCall::Answer() {
    PLObject* result = Invoke();
    PLObject* value = result ? result->Dereference() : nullptr;
    return value && value->IsTrue();
}

}  // namespace Pellion
