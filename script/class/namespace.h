// PLNamespace: a scope with named members and two parent scopes (type code
// 10). Lookup searches the own members, then the first parent (accepting
// what the granted access level allows), then the second parent.
#pragma once

#include "script/core/generic_object.h"

namespace Pellion {

class PLNamespace : public PLGenericObject {
    PL_DECLARE_CLASS()

public:
    // Adds a reference to the first parent and takes over the second's.
    PLNamespace(PLObject* parent1, u32 access, PLObject* parent2, PLClass* cls);
    ~PLNamespace() override;

    // Replaces the parents of a pooled namespace (a reference added to the
    // new first parent, both old ones released, the second taken over).
    void SetParents(PLObject* parent1, u32 access, PLObject* parent2);

    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    // The same, the own members' search answered from the hint while it
    // holds; with a global hint also the machine's when it is the first
    // parent.
    PLObject* FindMemberHinted(PLContext* ctx, PLName name, PLNameHint& hint,
                               PLNameHint* globalHint = nullptr);
    // The own member's value without a reference (parents not searched);
    // null when it is missing or null. With a hint as FindMemberHinted.
    PLObject* PeekOwnMember(PLName name, PLNameHint* hint = nullptr) const {
        const int at = hint ? members_.FindIndex(name, *hint) : members_.FindIndex(name);
        return at >= 0 ? members_.GetEntry(static_cast<u32>(at))->value : nullptr;
    }

    PLObject* GetFirstParent() const { return parent1_; }
    PLObject* GetSecondParent() const { return parent2_; }
    u32 GetParentAccess() const { return access_; }

protected:
    // For the script machine, which gives itself another type code.
    PLNamespace(PLClass* cls, u32 typeCode);
    // FindMember past the own members.
    PLObject* FindInParents(PLContext* ctx, PLName name, PLNameHint* globalHint = nullptr);
    // Releases both parents (through ctx when given).
    void DropParents(PLContext* ctx);
    // The parents' "with" lines of a dump.
    void DumpParents(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent);

    PLObject* parent2_ = nullptr;
    PLObject* parent1_ = nullptr;
    u32 access_ = 0;
};

}  // namespace Pellion
