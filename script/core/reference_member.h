// PLReferenceMember: the placeholder for a member of a dynamic object that
// does not exist yet. It reads as "undefined", is false, dereferences to
// null and equals null; assigning to it adds the member to its owner.
#pragma once

#include "runtime/string/string.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLReferenceMember : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Takes over one reference to the owner.
    PLReferenceMember(PLObject* owner, PLName name, PLClass* cls);
    ~PLReferenceMember() override;

    bool IsTrue() override { return false; }
    bool ToString(SSystem::SString& out) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Dereference() override { return nullptr; }
    PLObject* IsEqual(PLContext* ctx, PLObject* other) override;
    PLObject* IsNotEqual(PLContext* ctx, PLObject* other) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    PLObject* CopyValue(PLContext*) override { return nullptr; }
    int AssignMembersFrom(PLContext*, PLObject*) override { return 0; }

    PLObject* GetMemberOwner() const { return owner_; }
    const SSystem::SString& GetMemberName() const { return name_; }

private:
    PLObject* owner_;
    SSystem::SString name_;
};

// True when the value is null or dereferences to nothing.
inline bool IsNullValue(PLObject* value) {
    return !value || !value->Dereference();
}

}  // namespace Pellion
