// File systems seen through SFileOpener:
//
//   SStandardFileOpener  the local file system, every path as given
//   SVirtualURLOpener    hands paths that begin with registered prefixes to
//                        other file systems, everything else to the local one
//   SOffsetFileOpener    a file system rooted at a base path inside another
//                        one (how folders and archive locations are mounted)
//
// An offset opener never lets a path escape its base: a leading separator is
// dropped, and a path that climbs above the base with "..", or that carries a
// drive or a scheme ("C:\x", "res://x"), is refused as if nothing were there.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

class SStandardFileOpener : public SFileOpener {
    NBX_DECLARE_CLASS()

public:
    SStandardFileOpener() = default;
    ~SStandardFileOpener() override = default;

    // Each path is first offered to VirtualURLOpener; with no entry for it
    // the local file system serves it as given (relative paths resolve
    // against the current directory).
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    // True when exactly one entry matches (a wildcard matching two is false).
    bool IsExistingFile(const char16_t* path) override;
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override;
    // The local listing: `out` is emptied first.
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path,
                                           u32 flags) override;  // flags ignored
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    // `out` = the path unchanged; always 0.
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override;
};

class SVirtualURLOpener : public SFileOpener {
    NBX_DECLARE_CLASS()

public:
    struct Entry {
        const char16_t* prefix;  // not owned; null matches every path
        SFileOpener* opener;     // owned; may be null
    };

    constexpr SVirtualURLOpener() = default;
    // Deletes every entry's opener.
    ~SVirtualURLOpener() override;

    // Appends an entry; the table owns the opener from here on (it is
    // deleted when it cannot be stored). The prefix text must outlive the
    // table. False when the table cannot grow.
    [[nodiscard]] bool AddEntry(const char16_t* prefix, SFileOpener* opener);
    // Deletes every entry's opener and frees the table.
    void RemoveAll();
    u32 GetEntryCount() const { return entries.GetLength(); }
    const Entry& GetEntry(u32 index) const { return entries[index]; }

    // The first entry whose prefix is null or begins the path (a-z folded to
    // A-Z), or -1. A null path matches only a null or empty prefix.
    int FindPrefix(const char16_t* path) const;
    // The path after the entry's prefix and the '/' and '\' that follow it.
    const char16_t* SkipPrefix(const char16_t* path, int entry) const;

    // Paths with an entry that has an opener go to it (prefix skipped);
    // others to the local file system. OpenFile, IsExistingFile and
    // QueryFileState fall back to the local action on the whole path when
    // the entry's opener fails; RenameFile forwards only when both paths
    // find the same entry.
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsExistingFile(const char16_t* path) override;
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override;
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32 flags) override;
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override;

private:
    // The entry's opener that serves the path (with `rest` set to the path
    // after its prefix), or null for the local file system.
    SFileOpener* Route(const char16_t* path, const char16_t*& rest) const;

    SArray<Entry> entries;
};

// The process-wide table; nothing in the system adds entries to it, so
// every path that reaches it goes to the local file system.
extern SVirtualURLOpener VirtualURLOpener;

class SOffsetFileOpener : public SFileOpener {
    NBX_DECLARE_CLASS()

public:
    // `inner` may be null: the opener is then inert (nothing opens, nothing
    // exists, listings are left as they were, every other operation fails).
    SOffsetFileOpener(const char16_t* basePath, char16_t separator, SFileOpener* inner,
                      bool ownsInner);
    // Deletes `inner` when owned.
    ~SOffsetFileOpener() override;

    // The mounted folder or archive location: an opener on the rest of the
    // path over VirtualURLOpener's entry for it (not owned), else on the
    // whole path over a new SStandardFileOpener that it owns. Separator '/'.
    // Null when the heap is exhausted.
    [[nodiscard]] static SOffsetFileOpener* Create(const char16_t* path);

    // The path below the base: leading '\', '/' and separator characters
    // are skipped and the rest is joined to the base path. False (and `out`
    // emptied) when the rest climbs above the base with ".." or holds a
    // ':' (a drive, a scheme or a stream name).
    [[nodiscard]] bool MakeInnerPath(SString& out, const char16_t* path) const;
    // The base paths of the stacked offset openers below this one joined
    // with this one's, from the innermost.
    SString& GetFullBasePath(SString& out) const;

    const SString& GetBasePath() const { return basePath; }
    char16_t GetSeparator() const { return separator; }
    SFileOpener* GetInner() const { return inner; }
    bool OwnsInner() const { return ownsInner; }

    // Every operation maps its path(s) with MakeInnerPath and asks `inner`.
    [[nodiscard]] SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsExistingFile(const char16_t* path) override;
    [[nodiscard]] NBXError QueryFileState(const char16_t* path, SFileState& out) override;
    void ListFiles(SObjectArray<SString>& out, const char16_t* directory) override;
    void ListDirectories(SObjectArray<SString>& out, const char16_t* directory) override;
    [[nodiscard]] NBXError RemoveFile(const char16_t* path) override;
    [[nodiscard]] NBXError CreateDirectory(const char16_t* path, u32 flags) override;
    [[nodiscard]] NBXError RemoveDirectory(const char16_t* path) override;
    [[nodiscard]] NBXError RenameFile(const char16_t* from, const char16_t* to) override;
    [[nodiscard]] NBXError GetFullPath(SString& out, const char16_t* path) override;

private:
    SString basePath;
    char16_t separator;
    SFileOpener* inner;
    bool ownsInner;
};

// True when a path relative to some base stays below it: no ':' anywhere,
// and no run of ".." segments reaching above the start. Segments are split
// at '\', '/' and `separator`; a segment of dots and blanks only, other
// than ".", counts as "..", since the system may read it so.
bool IsContainedRelativePath(const char16_t* path, char16_t separator);

}  // namespace SSystem
