// PLGenericObject: a script object whose members are copied from its class.
#include "script/core/generic_object.h"

#include "runtime/string/text_encoding.h"
#include "runtime/thread/process_locks.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"

// Keeps the members of a script object in one table and routes printing, copying, indexed access
// and assignment through it. Assigning needs a name the table already holds, while defining needs
// one it does not, so a member must be defined before it can be set. Printing, dumping and copying
// can recurse through member values, so each opens a nesting guard first and stops once the limit
// is passed. The text writer also takes a table from outside and can lock around each lookup.
PL_IMPLEMENT_CLASS(PLGenericObject, PLObject);

namespace Pellion {

namespace {

// One member's text: strings quoted and escaped, others as they print.
// False when memory ran out.
bool AppendMemberText(SSystem::SString& out, const SSystem::SString& name, PLObject* value) {
    if (!out.Append(name) || !out.AppendChar(u':'))
        return false;
    SSystem::SString text;
    const bool ok = value->ToString(text);
    // The text comes from the value itself but the type test uses what it refers to, so a
    // reference to a string is quoted like the string.
    PLObject* target = value->Dereference();
    if (ok && target && target->GetTypeCode() == kTypeString) {
        SSystem::SString escaped;
        SSystem::EscapeText(escaped, text.GetText(), static_cast<int>(text.GetLength()));
        if (!out.AppendChar(u'"') || !out.Append(escaped) || !out.AppendChar(u'"'))
            return false;
    } else if (ok && !out.Append(text)) {
        return false;
    }
    // Every member ends with a comma, the last included: a member a with text 1 and a string s
    // holding x give {a:1,s:"x",}.
    return out.AppendChar(u',');
}

}  // namespace

bool WriteObjectText(SSystem::SString& out, const PLMemberTable& members, bool locked) {
    // A self-containing object would print forever: stop at a fixed depth.
    PLNestingGuard guard(nullptr);
    // Hitting the limit counts as success, so the enclosing objects still finish their own text
    // around the {...} mark.
    if (guard.Exceeded()) {
        out = u"{...}";
        return !out.IsNull();
    }
    out = u"{";
    // No count is taken up front; each pass asks for entry i afresh and the loop ends at the first
    // index without one.
    for (u32 i = 0;; ++i) {
        SSystem::SString name;
        PLObject* value = nullptr;
        if (locked) {
            // The lock covers only the lookup, the name copy and the AddRef. It is released before
            // the value is turned to text, and the added reference keeps the value alive from then
            // on.
            SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
            const PLMemberTable::Entry* entry = members.GetEntry(i);
            if (!entry)
                break;
            name = entry->name;
            value = entry->value;
            PLObject::AddRef(value);
        } else {
            const PLMemberTable::Entry* entry = members.GetEntry(i);
            if (!entry)
                break;
            name = entry->name;
            value = entry->value;
            PLObject::AddRef(value);
        }
        if (value) {
            const bool appended = AppendMemberText(out, name, value);
            // Released before the result is tested, so the early return does not leak the
            // reference.
            PLObject::Release(value);
            if (!appended)
                return false;
        }
    }
    return out.AppendChar(u'}');
}

bool PLGenericObject::ToString(SSystem::SString& out) {
    return WriteObjectText(out, members_, false);
}

void PLGenericObject::Dump(SSystem::SFileInterface* stream, int level,
                           const SSystem::SString& indent) {
    PLNestingGuard guard(nullptr);
    if (!guard.Exceeded())
        members_.Dump(stream, level, indent);
}

void PLGenericObject::Reset(PLContext* ctx) {
    members_.ClearWithContext(ctx);
    SetAttributes(0);
}

PLObject* PLGenericObject::Clone(PLContext* ctx) {
    // Copying members can lead back here for nested objects. Past the limit the result is null, so
    // callers must be ready for that.
    PLNestingGuard guard(ctx);
    if (guard.Exceeded())
        return nullptr;
    auto* copy = new PLGenericObject(GetOwnClass(), kTypeGenericObject);
    // A copy of an instance is an instance; a copy of a template is not.
    if (HoldsOwnClass())
        copy->HoldOwnClass();
    copy->members_.CloneFrom(ctx, members_);
    return copy;
}

PLObject* PLGenericObject::Instantiate(PLContext* ctx) {
    PLNestingGuard guard(ctx);
    if (guard.Exceeded())
        return nullptr;
    auto* copy = new PLGenericObject(GetOwnClass(), kTypeGenericObject);
    // A copy of an instance is an instance; a copy of a template is not.
    if (HoldsOwnClass())
        copy->HoldOwnClass();
    // The one step that differs from Clone: members are instantiated from the source table rather
    // than cloned.
    copy->members_.InstantiateFrom(ctx, members_);
    return copy;
}

PLObject* PLGenericObject::GetElementAt(PLContext*, u32 index) {
    const PLMemberTable::Entry* entry = members_.GetEntry(index);
    if (!entry)
        return nullptr;
    // The caller gets its own reference and must release it, whereas FindMember adds none here.
    PLObject::AddRef(entry->value);
    return entry->value;
}

bool PLGenericObject::GetElementName(u32 index, SSystem::SString& out) {
    const PLMemberTable::Entry* entry = members_.GetEntry(index);
    if (!entry)
        return false;
    out = entry->name;
    return true;
}

u32 PLGenericObject::GetElementCount() {
    return members_.GetCount();
}

u32 PLGenericObject::GetIndexLimit() {
    return members_.GetCount();
}

PLObject* PLGenericObject::FindMember(PLContext*, PLName name) {
    return members_.Find(name);
}

// Assigns into the existing member object and leaves the table entry in place. The passed value is
// used up: it is released after the assignment and also when the name is unknown.
PLObject* PLGenericObject::SetMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* member = members_.Find(name);
    if (!member) {
        SSystem::SString message(name.data(), static_cast<int>(name.size()));
        message += u" は未定義のメンバです";
        ctx->RaiseError(message);
        ctx->ReleaseObject(value);
        return nullptr;
    }
    // The member is returned unchanged here, so a non-null result does not prove that the
    // assignment took place.
    if (!value) {
        ctx->RaiseError(u"null を代入しようとしています");
        return member;
    }
    PLObject* result = member->Assign(ctx, value);
    ctx->ReleaseObject(result);
    ctx->ReleaseObject(value);
    return member;
}

PLObject* PLGenericObject::DefineMember(PLContext* ctx, PLName name, PLObject* value) {
    // Index 0 is a valid hit, hence >= 0. On a duplicate the existing member stays as it was and
    // the new value is released.
    if (members_.FindIndex(name) >= 0) {
        SSystem::SString message(name.data(), static_cast<int>(name.size()));
        message += u" は二重定義です";
        ctx->RaiseError(message);
        ctx->ReleaseObject(value);
        return nullptr;
    }
    return members_.Set(ctx, name, value);
}

PLObject* PLGenericObject::RemoveMember(PLContext*, PLName name) {
    const int at = members_.FindIndex(name);
    // The sign must be tested before the cast, since -1 as u32 would become 4294967295.
    return at < 0 ? nullptr : members_.RemoveAt(static_cast<u32>(at));
}

// Returns 1 for a null source, leaving the members untouched, and 0 otherwise.
int PLGenericObject::AssignMembersFrom(PLContext* ctx, PLObject* source) {
    if (!source)
        return 1;
    members_.AssignElementsOf(ctx, source, false);
    return 0;
}

}  // namespace Pellion
