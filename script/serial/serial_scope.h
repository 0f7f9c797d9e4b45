// Bounds of one serialisation run (writing or reading, bytes or XML), kept
// per thread: values nest at most kMaxDepth deep, a value written inside
// itself stops the run, and a run visits at most kMaxValues values (a
// structure that shares parts can stand for exponentially many). Once a
// bound is hit the whole run fails: the outermost call answers null or an
// error instead of a half-made value.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"

namespace SSystem {
class SXMLDocument;
}

namespace Pellion {

class PLClass;
class PLContext;
class PLObject;

// Adds child (when not null) to parent; a child the parent has no room for
// is deleted and fails the run, so that no half-made element passes.
void AddChildElement(SSystem::SXMLDocument* parent, SSystem::SXMLDocument* child);

class PLSerialScope {
public:
    static constexpr u32 kMaxDepth = 64;
    static constexpr u32 kMaxValues = 1u << 22;

    // Enters one level for `value` (null for a value read, whose identity
    // is not known yet).
    explicit PLSerialScope(PLObject* value);
    ~PLSerialScope();
    PLSerialScope(const PLSerialScope&) = delete;
    PLSerialScope& operator=(const PLSerialScope&) = delete;

    // False when a bound was hit here (the run is then marked failed).
    bool Entered() const { return entered_; }
    // True for the scope of the run's outermost call.
    bool IsOutermost() const { return outermost_; }
    // True once any bound was hit in the current run.
    static bool RunFailed();
    // Fails the current run: a part of the value could not be stored.
    static void FailRun();

private:
    bool entered_ = false;
    bool outermost_ = false;
};

// Whether restoring may build an instance of the class by its name: the
// machine's core value classes, exception classes, and classes declared in
// script source whose bases are all such classes. Anything else (engine
// classes such as threads, files or windows) is never built from outside
// bytes.
bool IsRestorableClass(PLContext* ctx, PLClass* cls);
// The restorable class of that name, or null.
PLClass* FindRestorableClass(PLContext* ctx, const SSystem::SString& name);
// An instance of the restorable class of that name, constructed with an
// empty argument list; null when there is no such class.
PLObject* ConstructRestorable(PLContext* ctx, const SSystem::SString& name);

}  // namespace Pellion
