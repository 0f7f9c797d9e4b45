// SOffsetFileOpener: a file system rooted at a base path inside another.
#include "runtime/file/file_opener.h"
#include "runtime/object/object_cast.h"

// Confines file operations to a base path and hands them on to another opener. Each operation maps
// its path through MakeInnerPath, which refuses one that climbs above the base, and calls inner
// only with the joined result. Create chooses inner: an opener borrowed from the virtual-URL
// table, or a standard opener that this object owns. A null inner or a refused path ends as the
// operation's ordinary failure: null, false, NBX_FAILURE or an untouched list.
NBX_IMPLEMENT_CLASS(SSystem::SOffsetFileOpener, SSystem::SFileOpener);

namespace SSystem {

SOffsetFileOpener::SOffsetFileOpener(const char16_t* basePath, char16_t separator,
                                     SFileOpener* inner, bool ownsInner)
    : basePath(basePath), separator(separator), inner(inner), ownsInner(ownsInner) {}

SOffsetFileOpener::~SOffsetFileOpener() {
    if (ownsInner)
        delete inner;
}

SOffsetFileOpener* SOffsetFileOpener::Create(const char16_t* path) {
    const int entry = VirtualURLOpener.FindPrefix(path);
    if (entry >= 0) {
        // The table keeps ownership of its opener, hence ownsInner is false, and the table's
        // entries must outlive the new object. With a prefix "pak:", the path "pak:/maps" leaves
        // "maps" as the base.
        if (SFileOpener* opener = VirtualURLOpener.GetEntry(static_cast<u32>(entry)).opener)
            return new SOffsetFileOpener(VirtualURLOpener.SkipPrefix(path, entry), u'/', opener,
                                         false);
    }
    SStandardFileOpener* local = new SStandardFileOpener;
    if (!local)
        return nullptr;
    SOffsetFileOpener* opener = new SOffsetFileOpener(path, u'/', local, true);
    // Until the wrapper exists nothing else owns local, so it has to be freed here.
    if (!opener)
        delete local;
    return opener;
}

bool SOffsetFileOpener::MakeInnerPath(SString& out, const char16_t* path) const {
    const char16_t* rest = path ? path : u"";
    // Leading separators are dropped so that "/a.txt" means a.txt below the base. A null or empty
    // path maps to the base itself.
    while (*rest == u'\\' || *rest == u'/' || *rest == separator)
        ++rest;
    // "a/../b" passes because its depth runs 1, 0, 1, while "a/../../b" drops to -1 and is
    // refused.
    if (!IsContainedRelativePath(rest, separator)) {
        out.RemoveAll();
        return false;
    }
    out = basePath.CombinePath(rest, separator);
    return true;
}

SString& SOffsetFileOpener::GetFullBasePath(SString& out) const {
    // Offset openers can be stacked, so the recursion puts the innermost base first: base "b" over
    // an opener with base "a" gives "a" joined with "b".
    if (const SOffsetFileOpener* below = ::SSystem::DynamicCast<SOffsetFileOpener>(inner)) {
        SString innerBase;
        below->GetFullBasePath(innerBase);
        out = innerBase.CombinePath(basePath.GetText(), separator);
    } else {
        out = basePath;
    }
    return out;
}

SFileInterface* SOffsetFileOpener::OpenFile(const char16_t* path, u32 flags) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return nullptr;
    return inner->OpenFile(mapped.GetText(), flags);
}

bool SOffsetFileOpener::IsExistingFile(const char16_t* path) {
    SString mapped;
    return inner && MakeInnerPath(mapped, path) && inner->IsExistingFile(mapped.GetText());
}

NBXError SOffsetFileOpener::QueryFileState(const char16_t* path, SFileState& out) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return NBX_FAILURE;
    return inner->QueryFileState(mapped.GetText(), out);
}

void SOffsetFileOpener::ListFiles(SObjectArray<SString>& out, const char16_t* directory) {
    SString mapped;
    if (inner && MakeInnerPath(mapped, directory))
        inner->ListFiles(out, mapped.GetText());
}

void SOffsetFileOpener::ListDirectories(SObjectArray<SString>& out, const char16_t* directory) {
    SString mapped;
    if (inner && MakeInnerPath(mapped, directory))
        inner->ListDirectories(out, mapped.GetText());
}

NBXError SOffsetFileOpener::RemoveFile(const char16_t* path) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return NBX_FAILURE;
    return inner->RemoveFile(mapped.GetText());
}

NBXError SOffsetFileOpener::CreateDirectory(const char16_t* path, u32 flags) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return NBX_FAILURE;
    return inner->CreateDirectory(mapped.GetText(), flags);
}

NBXError SOffsetFileOpener::RemoveDirectory(const char16_t* path) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return NBX_FAILURE;
    return inner->RemoveDirectory(mapped.GetText());
}

NBXError SOffsetFileOpener::RenameFile(const char16_t* from, const char16_t* to) {
    SString mappedFrom;
    SString mappedTo;
    // Both names must map before inner is called, so one refused name leaves the file where it
    // was.
    if (!inner || !MakeInnerPath(mappedFrom, from) || !MakeInnerPath(mappedTo, to))
        return NBX_FAILURE;
    return inner->RenameFile(mappedFrom.GetText(), mappedTo.GetText());
}

NBXError SOffsetFileOpener::GetFullPath(SString& out, const char16_t* path) {
    SString mapped;
    if (!inner || !MakeInnerPath(mapped, path))
        return NBX_FAILURE;
    return inner->GetFullPath(out, mapped.GetText());
}

}  // namespace SSystem
