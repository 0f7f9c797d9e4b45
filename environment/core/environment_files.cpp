// Open, exists, information and listing through the mounted openers, the
// installed global opener, the local file system and the save directory.
#include "environment/core/environment.h"
#include "runtime/file/file.h"

namespace SSystem {

namespace {

// Answers file requests by asking the mounted openers in list order, where the first that succeeds
// wins, and then the save directory under the path SavePath gives. OpenFile also tries the
// process-wide opener in between, and sends writes straight to the save directory. ListFiles
// gathers from every mounted opener and leaves the save directory out.
bool HasColon(const char16_t* path) {
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u':')
            return true;
    }
    return false;
}

// The part after the last '\' or '/'.
const char16_t* FileNamePart(const char16_t* path) {
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'\\' || *p == u'/')
            name = p + 1;
    }
    return name;
}

}  // namespace

const char16_t* SEnvironment::SavePath(const char16_t* path) const {
    return acceptOtherDir ? path : FileNamePart(path);
}

SFileInterface* SEnvironment::OpenFile(const char16_t* path, u32 flags) {
    if (!path)
        return nullptr;
    // Only bit 0x04 decides: kOpenWrite (0x85) contains it and skips to the save directory,
    // kOpenRead (0x12) does not.
    if (!(flags & kWriteFlag)) {
        // A path with a colon, such as "C:\a.txt", is not looked up in the mounted openers.
        if (!HasColon(path)) {
            for (u32 i = 0; i < fileOpeners.GetLength(); ++i) {
                NamedObjectEntry* entry = fileOpeners.GetAt(i);
                if (!entry || entry->disabled || !OpenerOf(entry))
                    continue;
                if (SFileInterface* file = OpenerOf(entry)->OpenFile(path, flags))
                    return file;
            }
        }
        // The installed global opener is the process-wide table of
        // prefixes, which serves every other path from the local files.
        if (SFileInterface* file = VirtualURLOpener.OpenFile(path, flags))
            return file;
    }
    if (!saveDirectory)
        return nullptr;
    // Reached by every write, and by reads that nothing above could open.
    return saveDirectory->OpenFile(SavePath(path), flags);
}

bool SEnvironment::IsFileExisting(const char16_t* path) {
    if (!path)
        return false;
    for (u32 i = 0; i < fileOpeners.GetLength(); ++i) {
        NamedObjectEntry* entry = fileOpeners.GetAt(i);
        if (entry && OpenerOf(entry) && OpenerOf(entry)->IsExistingFile(path))
            return true;
    }
    return saveDirectory && saveDirectory->IsExistingFile(SavePath(path));
}

NBXError SEnvironment::GetFileInfo(const char16_t* path, SFileState& out) {
    if (!path)
        return NBX_FAILURE;
    for (u32 i = 0; i < fileOpeners.GetLength(); ++i) {
        NamedObjectEntry* entry = fileOpeners.GetAt(i);
        if (entry && OpenerOf(entry) && OpenerOf(entry)->QueryFileState(path, out) == NBX_SUCCESS)
            return NBX_SUCCESS;
    }
    if (!saveDirectory)
        return NBX_FAILURE;
    return saveDirectory->QueryFileState(SavePath(path), out);
}

NBXError SEnvironment::ListFiles(SObjectArray<SString>& out, const char16_t* pattern) {
    out.RemoveAll();
    const SString whole(pattern ? pattern : u"");
    const char16_t* namePattern = FileNamePart(whole.GetText());
    // For "data\img\*.png" the name part starts at 9, so the folder is first "data\img\" and, once
    // the separator is cut, "data\img".
    SString folder = whole.Left(static_cast<int>(namePattern - whole.GetText()));
    if (folder.GetLength() != 0)
        folder = folder.Left(static_cast<int>(folder.GetLength()) - 1);  // the trailing separator
    for (u32 i = 0; i < fileOpeners.GetLength(); ++i) {
        NamedObjectEntry* entry = fileOpeners.GetAt(i);
        if (!entry || !OpenerOf(entry))
            continue;
        SObjectArray<SString> names;
        OpenerOf(entry)->ListFiles(names, folder.GetText());
        for (u32 n = 0; n < names.GetLength(); ++n) {
            const SString* name = names.GetAt(n);
            if (!name || !MatchFileName(namePattern, name->GetText()))
                continue;
            // The folder is put back in front so that the listed name can be passed to OpenFile as
            // it is. No check for repeats is made here: a name held by two openers is added for
            // each.
            SString* listed = new SString(
                folder.GetLength() ? folder.CombinePath(name->GetText(), u'\\') : *name);
            // A listing cut short by memory is a failure, not a shorter list.
            if (out.Add(listed) < 0)
                return NBX_FAILURE;
        }
    }
    return NBX_SUCCESS;
}

}  // namespace SSystem
