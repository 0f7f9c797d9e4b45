// SVirtualURLOpener: a prefix table in front of the local file system.
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"

// Sends each file operation to the opener registered for the path's prefix, or to the local file
// system when none applies. Route finds the entry, strips the prefix and returns the opener, and a
// ForwardScope counts the nesting while that opener runs. Opening, existence checks and state
// queries try the local file system as well when the opener fails; listings, changes and full
// paths take the opener's answer as final. The table owns its openers and deletes them in
// RemoveAll.
NBX_IMPLEMENT_CLASS(SSystem::SVirtualURLOpener, SSystem::SFileOpener);

namespace SSystem {

// Built before any dynamic initialiser can open a file.
constinit SVirtualURLOpener VirtualURLOpener;

namespace {

// An entry whose opener hands paths back to the table (a standard opener
// under a null prefix, say) would recurse without end; past this depth on
// one thread the local file system answers instead.
constexpr int kMaxForwardDepth = 16;
// Kept per thread, so deep nesting on one thread does not push another thread's calls to the local
// file system.
thread_local int forwardDepth = 0;

// Holds the count up for exactly as long as the opener's call runs, whichever return ends it. A
// copy would decrement twice for one increment, so copying is disabled.
class ForwardScope {
public:
    ForwardScope() { ++forwardDepth; }
    ~ForwardScope() { --forwardDepth; }
    ForwardScope(const ForwardScope&) = delete;
    ForwardScope& operator=(const ForwardScope&) = delete;
};

// Only a to z change, so prefix matching ignores case for ASCII letters and compares other units
// exactly.
char16_t FoldAscii(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// ---- the local actions ----

[[nodiscard]] SFileInterface* LocalOpen(const char16_t* path, u32 flags) {
    SFile* file = new SFile;
    // A file object that failed to open is deleted here, so callers get either an open file or
    // null.
    if (file && file->Open(path, flags) != NBX_SUCCESS) {
        delete file;
        return nullptr;
    }
    return file;
}

bool LocalExists(const char16_t* path) {
    SFileState state{};
    return QueryLocalFileState(path, state) == NBX_SUCCESS;
}

// Through a closed file with no path of its own, so that the directory
// resolves exactly as given.
void LocalList(SObjectArray<SString>& out, const char16_t* directory, bool directories) {
    SFile probe;
    if (directories)
        probe.ListDirectories(out, directory);
    else
        probe.ListFiles(out, directory);
}

}  // namespace

SVirtualURLOpener::~SVirtualURLOpener() {
    RemoveAll();
}

// Ownership of the opener passes to the table even on failure: when the entry cannot be added, the
// opener is deleted and the caller must not use it again.
bool SVirtualURLOpener::AddEntry(const char16_t* prefix, SFileOpener* opener) {
    if (entries.Add(Entry{prefix, opener}) >= 0)
        return true;
    delete opener;
    return false;
}

void SVirtualURLOpener::RemoveAll() {
    // Each entry's opener is deleted once per entry, so the same opener must not be registered
    // under two prefixes.
    for (u32 i = 0; i < entries.GetLength(); ++i)
        delete entries[i].opener;
    entries.RemoveAll();
}

int SVirtualURLOpener::FindPrefix(const char16_t* path) const {
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const char16_t* prefix = entries[i].prefix;
        // An empty prefix claims every path, even a null one, so entries after it are never
        // reached.
        if (!prefix || !prefix[0])
            return static_cast<int>(i);
        if (!path)
            continue;
        // The lowest matching index wins. With prefix "pak:" and path "PAK:/a.txt", k reaches 4,
        // the end of the prefix, and the entry matches; with path "pa" it stops at 2 and does not.
        u32 k = 0;
        while (prefix[k] && path[k] && FoldAscii(prefix[k]) == FoldAscii(path[k]))
            ++k;
        if (!prefix[k])
            return static_cast<int>(i);
    }
    return -1;
}

const char16_t* SVirtualURLOpener::SkipPrefix(const char16_t* path, int entry) const {
    if (!path || entry < 0 || static_cast<u32>(entry) >= entries.GetLength())
        return path;
    const char16_t* prefix = entries[static_cast<u32>(entry)].prefix;
    const char16_t* rest = path;
    if (prefix) {
        // FindPrefix matched it, so the path holds at least the prefix.
        for (const char16_t* p = prefix; *p && *rest; ++p)
            ++rest;
    }
    // Separators after the prefix go too, so "pak:/a.txt" becomes "a.txt", a relative path for the
    // opener. The result points into the caller's path and lives only as long as that does.
    while (*rest == u'/' || *rest == u'\\')
        ++rest;
    return rest;
}

// Null tells the caller to take the local action. That happens at the depth limit, when no prefix
// matches, or when the matching entry has no opener; rest then still holds the whole path.
SFileOpener* SVirtualURLOpener::Route(const char16_t* path, const char16_t*& rest) const {
    rest = path;
    if (forwardDepth >= kMaxForwardDepth)
        return nullptr;
    const int entry = FindPrefix(path);
    if (entry < 0 || !entries[static_cast<u32>(entry)].opener)
        return nullptr;
    rest = SkipPrefix(path, entry);
    return entries[static_cast<u32>(entry)].opener;
}

SFileInterface* SVirtualURLOpener::OpenFile(const char16_t* path, u32 flags) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        // A failed open falls through to the local file system with the full path, prefix
        // included, after the scope has ended.
        if (SFileInterface* file = opener->OpenFile(rest, flags))
            return file;
    }
    return LocalOpen(path, flags);
}

bool SVirtualURLOpener::IsExistingFile(const char16_t* path) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        if (opener->IsExistingFile(rest))
            return true;
    }
    return LocalExists(path);
}

NBXError SVirtualURLOpener::QueryFileState(const char16_t* path, SFileState& out) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        if (opener->QueryFileState(rest, out) == NBX_SUCCESS)
            return NBX_SUCCESS;
    }
    return QueryLocalFileState(path, out);
}

void SVirtualURLOpener::ListFiles(SObjectArray<SString>& out, const char16_t* directory) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(directory, rest)) {
        ForwardScope scope;
        // No local fallback here: an empty listing from the opener stays empty.
        opener->ListFiles(out, rest);
        return;
    }
    LocalList(out, directory, false);
}

void SVirtualURLOpener::ListDirectories(SObjectArray<SString>& out, const char16_t* directory) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(directory, rest)) {
        ForwardScope scope;
        opener->ListDirectories(out, rest);
        return;
    }
    LocalList(out, directory, true);
}

NBXError SVirtualURLOpener::RemoveFile(const char16_t* path) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        // The opener's failure is returned as it is, so a failed removal never goes on to delete a
        // local file.
        return opener->RemoveFile(rest);
    }
    return DeleteLocalFile(path);
}

NBXError SVirtualURLOpener::CreateDirectory(const char16_t* path, u32 flags) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        return opener->CreateDirectory(rest, flags);
    }
    return CreateLocalDirectory(path);
}

NBXError SVirtualURLOpener::RemoveDirectory(const char16_t* path) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        return opener->RemoveDirectory(rest);
    }
    return RemoveLocalDirectory(path);
}

NBXError SVirtualURLOpener::RenameFile(const char16_t* from, const char16_t* to) {
    if (forwardDepth < kMaxForwardDepth) {
        const int entry = FindPrefix(from);
        // An opener can rename only within itself, so both names must resolve to the same entry.
        // Otherwise the local move gets both names whole, prefixes included.
        if (entry >= 0 && entry == FindPrefix(to) && entries[static_cast<u32>(entry)].opener) {
            ForwardScope scope;
            return entries[static_cast<u32>(entry)].opener->RenameFile(SkipPrefix(from, entry),
                                                                       SkipPrefix(to, entry));
        }
    }
    return MoveLocalFile(from, to);
}

NBXError SVirtualURLOpener::GetFullPath(SString& out, const char16_t* path) {
    const char16_t* rest;
    if (SFileOpener* opener = Route(path, rest)) {
        ForwardScope scope;
        return opener->GetFullPath(out, rest);
    }
    // An unclaimed path is returned as given; it is not made absolute.
    out = path;
    return NBX_SUCCESS;
}

}  // namespace SSystem
