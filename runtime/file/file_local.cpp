// The local file system's free functions, on top of the platform layer.
#include "runtime/file/file.h"
#include "runtime/file/file_platform.h"

namespace SSystem {

NBXError DeleteLocalFile(const char16_t* path) {
    return path && file_platform::DeletePath(path) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError CreateLocalDirectory(const char16_t* path) {
    return path && file_platform::MakeDirectory(path) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError RemoveLocalDirectory(const char16_t* path) {
    return path && file_platform::RemoveDirectoryPath(path) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError MoveLocalFile(const char16_t* from, const char16_t* to) {
    return from && to && file_platform::MovePath(from, to) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError QueryLocalFileState(const char16_t* path, SFileState& out) {
    if (!path)
        return NBX_FAILURE;
    u32 matches = 0;
    const bool started =
        file_platform::FindEntries(path, [&](const file_platform::FindEntry& entry) {
            if (++matches > 1)
                return false;  // a second match only changes the result
            out.valid = SFileState::kAttributesValid | SFileState::kSizeValid;
            out.attributes =
                SFileState::kOwnerRead | SFileState::kOwnerWrite | SFileState::kOwnerExecute;
            if (entry.directory)
                out.attributes |= SFileState::kDirectory;
            out.size = entry.size;
            if (entry.hasLastAccess) {
                out.lastAccess = entry.lastAccess;
                out.valid |= SFileState::kLastAccessValid;
            }
            if (entry.hasLastWrite) {
                out.lastWrite = entry.lastWrite;
                out.valid |= SFileState::kLastWriteValid;
            }
            if (entry.hasCreation) {
                out.creation = entry.creation;
                out.valid |= SFileState::kCreationValid;
            }
            return true;
        });
    return started && matches == 1 ? NBX_SUCCESS : NBX_FAILURE;
}

void ListLocalEntries(SObjectArray<SString>& out, const char16_t* directory, bool directories) {
    out.RemoveAll();
    const SString pattern = SString(directory).GetWildcardPath();
    // A folder that cannot be read lists nothing.
    const bool listed =
        file_platform::FindEntries(pattern.GetText(), [&](const file_platform::FindEntry& entry) {
            if (entry.directory == directories) {
                SString* name = new (std::nothrow) SString(entry.name);
                if (!name || out.Add(name) < 0)
                    return false;  // out of memory: keep what was listed
            }
            return true;
        });
    NBX_IGNORE_STATUS(listed, "the list is the result: an unreadable folder has no entries");
}

namespace {

// Strips trailing separators; true when something is left that is not a
// bare drive ("C:").
[[nodiscard]] bool TrimTreeLevel(SString& path) {
    int length = static_cast<int>(path.GetLength());
    while (length > 0 && (path.GetAt(length - 1) == u'\\' || path.GetAt(length - 1) == u'/'))
        --length;
    NBX_IGNORE_STATUS(path.SetLength(length), "shortening never fails");
    return length > 0 && path.GetAt(length - 1) != u':';
}

bool OpensAsFile(const SString& path) {
    SFile probe;
    return probe.Open(path.GetText(), 0) == NBX_SUCCESS;
}

}  // namespace

NBXError CreateDirectoryTree(const char16_t* path) {
    // Walk up to the first level that is empty, a bare drive or an existing
    // file, remembering each level's length (every level is a prefix of the
    // path), then create the levels top-down. Iterative, so that a path of
    // many components cannot exhaust the stack.
    SString level(path);
    SArray<u32> lengths;
    while (TrimTreeLevel(level) && !OpensAsFile(level)) {
        if (lengths.Add(level.GetLength()) < 0)
            return NBX_FAILURE;
        level = level.GetFileDirectory(u'\\');
    }
    if (lengths.IsEmpty())
        return NBX_SUCCESS;
    NBXError result = NBX_FAILURE;
    const SString full(path);
    for (u32 i = lengths.GetLength(); i-- > 0;) {
        const SString part = full.Left(static_cast<int>(lengths[i]));
        result = CreateLocalDirectory(part.GetText());
    }
    return result;
}

}  // namespace SSystem
