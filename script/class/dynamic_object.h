// PLDynamicObject: an object whose members are added at run time (type code
// 13): the instances of HashMap and of classes without an instance template.
// Each member is a typed variable (PLPointer without declared class) that
// holds the assigned value. The table is guarded by the process-wide lock
// so that script threads can share the object.
#pragma once

#include "script/core/member_table.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLDynamicObject : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Member modes.
    enum : u32 {
        kModeOpen = 0,      // assigning a missing name adds it
        kModeFixed = 1,     // existing members may be assigned, none added
        kModeReadOnly = 2,  // no member may be assigned
    };

    PLDynamicObject(PLClass* cls, u32 typeCode) : PLObject(cls, typeCode) {}
    // Class, type code, attribute word, mode and value class of the source,
    // with clones of its values.
    PLDynamicObject(PLContext* ctx, PLDynamicObject& source);
    ~PLDynamicObject() override;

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

    u32 GetMemberMode() const { return mode_; }
    void SetMemberMode(u32 mode) { mode_ = mode; }
    PLClass* GetValueClass() const { return valueClass_; }
    void SetValueClass(PLClass* cls) { valueClass_ = cls; }
    PLMemberTable& GetMembers() { return members_; }

protected:
    PLMemberTable members_;
    u32 mode_ = kModeOpen;
    PLClass* valueClass_ = nullptr;  // borrowed
};

}  // namespace Pellion
