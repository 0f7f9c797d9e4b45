// File: a path with a snapshot of what the file system says about it. The
// snapshot is taken when the object is made and after each changing
// action of the object itself; the questions answer from it.
#pragma once

#include "runtime/file/stream.h"
#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLFile : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLFile(PLClass* cls, const SSystem::SString& path);

    // Takes the snapshot anew.
    void Refresh();
    // A new path, and its snapshot.
    void SetPath(const SSystem::SString& path) {
        path_ = path;
        Refresh();
    }

    const SSystem::SString& GetPath() const { return path_; }
    const SSystem::SString& GetFullPath() const { return fullPath_; }
    bool Exists() const { return exists_; }
    const SSystem::SFileState& GetState() const { return state_; }
    // The attribute word when it is valid, else no bit.
    u32 GetValidAttributes() const;
    // Milliseconds since 1970-01-01 UTC of the last write; 0 when unknown.
    i64 GetLastModified() const;
    // The full path joined to the current directory when it is relative.
    SSystem::SString GetAbsolutePath() const;

    // A File read as text is its path.
    bool ToString(SSystem::SString& out) override;
    bool IsTrue() override { return true; }
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override { return Instantiate(ctx); }

private:
    SSystem::SString path_;
    SSystem::SString fullPath_;
    bool exists_ = false;
    SSystem::SFileState state_ = {};
};

class PLFileClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
