/*
 * Keeps the per-thread state that bounds one serialisation run, and decides which classes may be
 * built from a stored name. A scope opened at depth zero starts a run by resetting the shared
 * count and failure flag; scopes below it push their value onto a shared path and pop it on
 * destruction, so they must end in reverse order. The outermost caller has to read the flag while
 * its scope is alive, because the destructor clears it. Stored names pass through the class check
 * before anything is constructed.
 */
#include "script/serial/serial_scope.h"

#include "runtime/xml/xml_document.h"
#include "script/builtins/array.h"
#include "script/builtins/exception.h"
#include "script/class/class.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

struct RunState {
    u32 depth = 0;
    u32 values = 0;
    bool failed = false;
    // Entries below depth are the values now open, outermost first, with null for those being
    // read; entries from depth on are stale.
    PLObject* path[PLSerialScope::kMaxDepth] = {};
};

thread_local RunState run;

}  // namespace

PLSerialScope::PLSerialScope(PLObject* value) {
    outermost_ = run.depth == 0;
    if (outermost_) {
        run.values = 0;
        run.failed = false;
    }
    // With 64 values open the next one is refused, so the index used for path below never passes
    // 63.
    bool ok = run.depth < kMaxDepth && run.values < kMaxValues;
    // Only the open ancestors are compared. A value shared by two siblings is accepted and written
    // twice.
    for (u32 i = 0; ok && value && i < run.depth; ++i)
        ok = run.path[i] != value;
    if (!ok) {
        run.failed = true;
        // Leaving entered_ false keeps the destructor from lowering a depth that was never raised.
        return;
    }
    run.path[run.depth++] = value;
    ++run.values;
    entered_ = true;
}

PLSerialScope::~PLSerialScope() {
    if (entered_)
        --run.depth;
    if (outermost_)
        run.failed = false;
}

bool PLSerialScope::RunFailed() {
    return run.failed;
}

void PLSerialScope::FailRun() {
    run.failed = true;
}

void AddChildElement(SSystem::SXMLDocument* parent, SSystem::SXMLDocument* child) {
    if (child && !parent->AddChild(child))
        PLSerialScope::FailRun();  // the parent deleted the child
}

bool IsRestorableClass(PLContext* ctx, PLClass* cls) {
    if (!cls)
        return false;
    // The class and all its bases must qualify. A script class derived from an engine class passes
    // the first step and is refused at the second.
    for (PLClass* c = cls; c; c = c->GetSuperClass()) {
        if (c->IsDeclaredInScript() || c->IsKindOf(&PLExceptionClass::classInfo))
            continue;
        bool core = false;
        // Class, var and Function are classes of the machine, not values.
        for (u32 i = kCacheBooleanClass; i < kClassCacheSize && !core; ++i)
            core = ctx->GetCachedClass(i) == c;
        if (!core)
            return false;
    }
    return true;
}

PLClass* FindRestorableClass(PLContext* ctx, const SSystem::SString& name) {
    if (name.IsEmpty())
        return nullptr;
    PLClass* cls = ctx->FindClass(NameOf(name));
    return IsRestorableClass(ctx, cls) ? cls : nullptr;
}

PLObject* ConstructRestorable(PLContext* ctx, const SSystem::SString& name) {
    PLClass* cls = FindRestorableClass(ctx, name);
    if (!cls)
        return nullptr;
    PLObject* arguments = ctx->NewArray(2147483647u, nullptr);
    PLObject* value = cls->Construct(ctx, arguments);
    // The argument array is released whether or not construction gave a value.
    ctx->ReleaseObject(arguments);
    return value;
}

}  // namespace Pellion
