// PLGenericObject: a script object whose member set is fixed by its class's
// instance template (type code 14; PLException and PLNativeObject build on
// it). Members are assigned through their own "=" operation; new names are
// refused.
#pragma once

#include "script/core/member_table.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLGenericObject : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLGenericObject(PLClass* cls, u32 typeCode) : PLObject(cls, typeCode) {}
    ~PLGenericObject() override = default;

    bool ToString(SSystem::SString& out) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext* ctx, u32 index) override;
    bool GetElementName(u32 index, SSystem::SString& out) override;
    u32 GetElementCount() override;
    u32 GetIndexLimit() override;
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    PLObject* SetMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLObject* DefineMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLObject* RemoveMember(PLContext* ctx, PLName name) override;
    int AssignMembersFrom(PLContext* ctx, PLObject* source) override;
    PL_CONTENT_OVERRIDES()

    PLMemberTable& GetMembers() { return members_; }
    const PLMemberTable& GetMembers() const { return members_; }

protected:
    PLMemberTable members_;
};

// The object text "{name:text,...}" of a member table: string values are
// escaped and quoted, members without value left out. With `locked`, each
// entry is read under the process-wide lock.
bool WriteObjectText(SSystem::SString& out, const PLMemberTable& members, bool locked);

}  // namespace Pellion
