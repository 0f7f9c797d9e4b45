// PLDynamicObject: an object whose members are added at run time, guarded by
// the process-wide lock so that script threads can share it.
#include "script/class/dynamic_object.h"

#include "runtime/thread/process_locks.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/nesting_guard.h"
#include "script/core/reference_member.h"

// Keeps members in a table and passes reads, copies and clearing on to it, mostly through its
// locked calls. Assignments go through SetMember, which first converts the value to the value
// class, if one is set, and then lets the mode decide whether the name may be added, just
// reassigned or not touched. A lookup that misses in open mode yields a placeholder bound to the
// object and the name.
PL_IMPLEMENT_CLASS(PLDynamicObject, PLObject);

namespace Pellion {

// Takes the class and type code from the source, so a derived object such as a function keeps its
// own code. The value class is borrowed and therefore copied without a reference.
PLDynamicObject::PLDynamicObject(PLContext* ctx, PLDynamicObject& source)
    : PLObject(source.GetOwnClass(), source.GetTypeCode()),
      mode_(source.mode_),
      valueClass_(source.valueClass_) {
    SetAttributes(source.GetAttributes());
    members_.CopyFromLocked(ctx, source.members_, true);
}

PLDynamicObject::~PLDynamicObject() {
    members_.ClearLocked();
}

bool PLDynamicObject::ToString(SSystem::SString& out) {
    return WriteObjectText(out, members_, true);
}

void PLDynamicObject::Dump(SSystem::SFileInterface* stream, int level,
                           const SSystem::SString& indent) {
    PLNestingGuard guard(nullptr);
    if (!guard.Exceeded())
        members_.Dump(stream, level, indent);
}

// Mode and value class survive a reset; just the members and the attribute word are cleared.
void PLDynamicObject::Reset(PLContext* ctx) {
    members_.ClearWithContext(ctx);
    members_.ClearLocked();
    SetAttributes(0);
}

// Returns null past the nesting limit, which bounds the copying of values that lead back to this
// object. The copy starts in open mode without a value class, unlike one made by the copying
// constructor.
PLObject* PLDynamicObject::Clone(PLContext* ctx) {
    PLNestingGuard guard(ctx);
    if (guard.Exceeded())
        return nullptr;
    auto* copy = new PLDynamicObject(GetOwnClass(), kTypeDynamicObject);
    copy->members_.CopyFromLocked(ctx, members_, true);
    return copy;
}

PLObject* PLDynamicObject::Instantiate(PLContext* ctx) {
    PLNestingGuard guard(ctx);
    if (guard.Exceeded())
        return nullptr;
    auto* copy = new PLDynamicObject(GetOwnClass(), kTypeDynamicObject);
    copy->members_.CopyFromLocked(ctx, members_, false);
    return copy;
}

PLObject* PLDynamicObject::GetElementAt(PLContext*, u32 index) {
    return members_.GetValueAtLocked(index);
}

bool PLDynamicObject::GetElementName(u32 index, SSystem::SString& out) {
    return members_.GetNameAtLocked(index, out);
}

u32 PLDynamicObject::GetElementCount() {
    return members_.GetCountLocked();
}

u32 PLDynamicObject::GetIndexLimit() {
    return members_.GetCountLocked();
}

PLObject* PLDynamicObject::FindMember(PLContext*, PLName name) {
    PLObject* found = members_.FindLocked(name);
    if (found || mode_ != kModeOpen)
        return found;
    // This reference is for the placeholder, which is handed the object as a bare pointer.
    AddRef();
    return new PLReferenceMember(this, name, nullptr);
}

PLObject* PLDynamicObject::SetMember(PLContext* ctx, PLName name, PLObject* value) {
    if (valueClass_) {
        PLObject* converted = valueClass_->ConvertValue(ctx, value, PLClass::kConvertImplicit);
        // A null result is a failure just when the value leads to something; assigning null, or a
        // variable that holds null, goes on with null as the new value.
        if (!converted && value && value->Dereference()) {
            SSystem::SString message(valueClass_->GetName());
            message += u" へ型変換できません";
            ctx->RaiseError(message);
            ctx->ReleaseObject(value);
            return nullptr;
        }
        ctx->ReleaseObject(value);
        value = converted;
    }
    if (mode_ == kModeOpen)
        return members_.SetAsVariableLocked(ctx, name, value);
    if (mode_ == kModeFixed) {
        PLObject* present = members_.FindLocked(name);
        // The name may be present although the lookup gave no object, so the index is checked too
        // before the assignment counts as an addition.
        const bool exists = present != nullptr || members_.FindIndex(name) >= 0;
        ctx->ReleaseObject(present);
        if (exists)
            return members_.SetAsVariableLocked(ctx, name, value);
        ctx->ReleaseObject(value);
        ctx->RaiseError(u"メンバの追加は禁止されています");
        return nullptr;
    }
    ctx->ReleaseObject(value);
    ctx->RaiseError(u"メンバの変更は禁止されています");
    return nullptr;
}

PLObject* PLDynamicObject::DefineMember(PLContext* ctx, PLName name, PLObject* value) {
    return SetMember(ctx, name, value);
}

PLObject* PLDynamicObject::RemoveMember(PLContext*, PLName name) {
    // One lock spans the search and the removal, since a removal by another thread in between
    // could shift the index.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    const int at = members_.FindIndex(name);
    return at < 0 ? nullptr : members_.RemoveAt(static_cast<u32>(at));
}

int PLDynamicObject::AssignMembersFrom(PLContext* ctx, PLObject* source) {
    if (!source)
        return 1;
    members_.AssignElementsOf(ctx, source, true);
    return 0;
}

}  // namespace Pellion
