// PLNamespace: a scope with named members and two parent scopes.
#include "script/class/namespace.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"

// Resolves names through a chain of scopes and manages the references that hold the chain
// together. A lookup that misses the own members goes on to FindInParents, which calls FindMember
// on the parents and so climbs scope by scope. Results carry a reference that the caller must
// release. Both parents are owned references, so each path that replaces or drops them must
// release them exactly once.
PL_IMPLEMENT_CLASS(PLNamespace, PLGenericObject);

namespace Pellion {

PLNamespace::PLNamespace(PLObject* parent1, u32 access, PLObject* parent2, PLClass* cls)
    : PLGenericObject(cls, kTypeNamespace), parent2_(parent2), parent1_(parent1), access_(access) {
    PLObject::AddRef(parent1_);
}

PLNamespace::PLNamespace(PLClass* cls, u32 typeCode) : PLGenericObject(cls, typeCode) {}

PLNamespace::~PLNamespace() {
    PLObject::Release(parent1_);
    PLObject::Release(parent2_);
}

void PLNamespace::SetParents(PLObject* parent1, u32 access, PLObject* parent2) {
    // The new first parent gains its reference before the old one is released, so passing the
    // current parent again cannot destroy it in between.
    PLObject::AddRef(parent1);
    PLObject* old1 = parent1_;
    PLObject* old2 = parent2_;
    parent1_ = parent1;
    parent2_ = parent2;
    access_ = access;
    PLObject::Release(old1);
    PLObject::Release(old2);
}

void PLNamespace::DropParents(PLContext* ctx) {
    // The fields are cleared before the releases, so nothing that runs during a release can reach
    // the old parents through this namespace.
    PLObject* old1 = parent1_;
    PLObject* old2 = parent2_;
    parent1_ = nullptr;
    parent2_ = nullptr;
    access_ = 0;
    if (ctx) {
        ctx->ReleaseObject(old1);
        ctx->ReleaseObject(old2);
    } else {
        PLObject::Release(old1);
        PLObject::Release(old2);
    }
}

void PLNamespace::DumpParents(SSystem::SFileInterface* stream, int level,
                              const SSystem::SString& indent) {
    SSystem::SString deeper(indent);
    deeper += u"\t";
    // The second parent is written first, the reverse of the lookup order.
    for (PLObject* parent : {parent2_, parent1_}) {
        if (!parent)
            continue;
        SSystem::SString line(u"\r\n");
        line += indent;
        line += u"with";
        PLObject::WriteDumpText(stream, line);
        parent->Dump(stream, level, deeper);
    }
}

void PLNamespace::Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) {
    if (!stream)
        return;
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded())
        return;
    DumpParents(stream, level, indent);
    members_.Dump(stream, level, indent);
}

void PLNamespace::Reset(PLContext* ctx) {
    members_.ClearWithContext(ctx);
    DropParents(ctx);
    SetAttributes(0);
}

PLObject* PLNamespace::FindMember(PLContext* ctx, PLName name) {
    if (PLObject* own = members_.Find(name))
        return own;
    return FindInParents(ctx, name);
}

PLObject* PLNamespace::FindMemberHinted(PLContext* ctx, PLName name, PLNameHint& hint,
                                        PLNameHint* globalHint) {
    const int at = members_.FindIndex(name, hint);
    if (at >= 0) {
        // The entry's value is borrowed, hence the added reference. An entry holding null counts
        // as missing, and the search goes on in the parents.
        if (PLObject* own = members_.GetEntry(static_cast<u32>(at))->value) {
            own->AddRef();
            return own;
        }
    }
    return FindInParents(ctx, name, globalHint);
}

PLObject* PLNamespace::FindInParents(PLContext* ctx, PLName name, PLNameHint* globalHint) {
    // A block's scope has no parents: nothing nests below it.
    if (!parent1_ && !parent2_)
        return nullptr;
    // A chain nested too deeply, or one that loops, ends here with null, which callers cannot tell
    // from a missing name.
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded())
        return nullptr;
    if (parent1_) {
        // The global hint serves only when a context is given and the first parent is the machine
        // itself; other parents get a plain FindMember.
        PLMachineServices* machine = globalHint && ctx ? ctx->GetMachine() : nullptr;
        PLObject* found = machine && parent1_ == machine->GetMachineObject()
                              ? machine->FindGlobalHinted(ctx, name, *globalHint)
                              : parent1_->FindMember(ctx, name);
        if (found) {
            // Equal levels suffice: granted 1 accepts a member of level 1 but refuses level 2. A
            // refused member is released and the second parent is still asked.
            if ((access_ & kAccessMask) >= (found->GetAttributes() & kAccessMask))
                return found;
            if (ctx)
                ctx->ReleaseObject(found);
            else
                PLObject::Release(found);
        }
    }
    // No access level is checked on this road.
    if (parent2_)
        return parent2_->FindMember(ctx, name);
    return nullptr;
}

}  // namespace Pellion
