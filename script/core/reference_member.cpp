// PLReferenceMember: the placeholder for a member that does not exist yet.
#include "script/core/reference_member.h"

#include "script/core/context.h"

// Keeps an absent member's owner and name together, so that Assign can hand both to the owner's
// SetMember, while the comparisons treat the object as null. Clone and Instantiate both yield
// another placeholder for the same member. Each placeholder holds one reference to its owner from
// construction to destruction.
PL_IMPLEMENT_CLASS(PLReferenceMember, PLObject);

namespace Pellion {

PLReferenceMember::PLReferenceMember(PLObject* owner, PLName name, PLClass* cls)
    : PLObject(cls, kTypeOther), owner_(owner), name_(name.data(), static_cast<int>(name.size())) {}

PLReferenceMember::~PLReferenceMember() {
    PLObject::Release(owner_);
}

bool PLReferenceMember::ToString(SSystem::SString& out) {
    out = u"undefined";
    return true;
}

void PLReferenceMember::Reset(PLContext*) {
    SetAttributes(0);
}

PLObject* PLReferenceMember::Clone(PLContext*) {
    // The new placeholder's destructor releases the owner too, so it needs a reference of its own.
    PLObject::AddRef(owner_);
    return new PLReferenceMember(owner_, NameOf(name_), GetOwnClass());
}

PLObject* PLReferenceMember::Instantiate(PLContext* ctx) {
    return Clone(ctx);
}

PLObject* PLReferenceMember::IsEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(IsNullValue(other));
}

PLObject* PLReferenceMember::IsNotEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(!IsNullValue(other));
}

PLObject* PLReferenceMember::Assign(PLContext* ctx, PLObject* value) {
    if (!owner_) {
        ctx->RaiseError(u"null メンバへの代入を実行しようとしています");
        return nullptr;
    }
    PLObject::AddRef(value);
    return owner_->SetMember(ctx, NameOf(name_), value);
}

}  // namespace Pellion
