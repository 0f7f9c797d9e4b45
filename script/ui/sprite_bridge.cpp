// The call of one engine event into a script method of a bridge.
#include "script/ui/sprite_bridge.h"

#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/core/machine_services.h"
#include "script/ui/sprite_class.h"
#include "sprite/core/sprite.h"

namespace Pellion {

PLBridgeCall::PLBridgeCall(PLMachineServices* machine, PLObject* self, PLName method)
    : machine_(machine),
      ctx_(machine ? machine->TakeCallContext() : new PLContext(nullptr, nullptr)) {
    PLClass* cls = self ? self->GetOwnClass() : nullptr;
    function_ = cls ? cls->FindFunction(method) : nullptr;
    // A bridge whose count has reached zero is being released on another
    // thread, which waits for the graphics lock to detach it: it is not
    // called, and no reference of this call may free it a second time.
    if (function_ && self->TryAddRef()) {
        self_ = self;
    } else {
        ctx_->ReleaseObject(function_);
        function_ = nullptr;
    }
}

PLBridgeCall::~PLBridgeCall() {
    ctx_->ReleaseObject(result_);
    for (u32 i = 0; i < count_; ++i)
        ctx_->ReleaseObject(args_[i]);
    ctx_->ReleaseObject(function_);
    ctx_->ReleaseObject(self_);
    if (machine_)
        machine_->ReturnCallContext(ctx_);
    else
        delete ctx_;
}

void PLBridgeCall::AddValue(PLObject* value) {
    if (!value || count_ == kMaxArguments) {
        failed_ = true;
        ctx_->ReleaseObject(value);
        return;
    }
    args_[count_++] = value;
}

void PLBridgeCall::AddSprite(ZerovaGL::ZGLSprite* sprite) {
    AddValue(PLSpriteClass::NewBorrowedSprite(ctx_, sprite));
}

PLObject* PLBridgeCall::Invoke() {
    if (!function_ || failed_ || invoked_)
        return result_;
    invoked_ = true;
    // A list that matches no overload raises the mismatch text here.
    result_ = ctx_->CallFunction(function_, self_, args_, count_, false, nullptr);
    // A method that raised returned nothing, whatever value came back.
    if (ctx_->HasPendingException()) {
        ctx_->ReleaseObject(result_);
        result_ = nullptr;
    }
    return result_;
}

bool PLBridgeCall::Answer() {
    PLObject* result = Invoke();
    PLObject* value = result ? result->Dereference() : nullptr;
    return value && value->IsTrue();
}

}  // namespace Pellion
