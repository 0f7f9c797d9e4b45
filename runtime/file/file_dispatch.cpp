// The process-wide open dispatch: the current environment's file systems
// when an environment runs, the local file system otherwise.
#include "runtime/file/environment.h"
#include "runtime/file/file.h"

namespace SSystem {

// Routes process-wide open, delete and full-path requests to the current environment's file
// systems or to the local one. An open goes to the environment whole, and a failure there is not
// retried locally. The other two ask FindFileOwner which opener holds the path and act locally
// when it returns null.
SFileInterface* SFileOpener::GlobalOpenFile(const char16_t* path, u32 flags) {
    if (SEnvironmentInterface* environment = GetCurrentEnvironment())
        return environment->OpenFile(path, flags);
    SFile* file = new SFile;
    if (file && file->Open(path, flags) != NBX_SUCCESS) {
        delete file;
        return nullptr;
    }
    return file;
}

NBXError SFileOpener::GlobalDeleteFile(const char16_t* path) {
    // Passing true keeps the search to the save directory, so archives are not asked to remove
    // anything.
    if (SFileOpener* owner = FindFileOwner(path, true))
        return owner->RemoveFile(path);
    return DeleteLocalFile(path);
}

NBXError SFileOpener::GlobalGetFullPath(SString& out, const char16_t* path) {
    if (SFileOpener* owner = FindFileOwner(path, false))
        return owner->GetFullPath(out, path);
    out = path;
    return NBX_SUCCESS;
}

SFileOpener* SFileOpener::FindFileOwner(const char16_t* path, bool skipArchives) {
    SEnvironmentInterface* environment = GetCurrentEnvironment();
    if (!environment)
        return nullptr;
    // The save directory is asked first, so its file hides an archive's file of the same path;
    // among archives the lowest index wins.
    SFileOpener* saves = environment->GetSaveDirectoryOpener();
    if (saves && saves->IsExistingFile(path))
        return saves;
    if (skipArchives)
        return nullptr;
    const u32 count = environment->GetArchiveCount();
    for (u32 i = 0; i < count; ++i) {
        SFileOpener* archive = environment->GetArchive(i);
        if (archive && archive->IsExistingFile(path))
            return archive;
    }
    return nullptr;
}

}  // namespace SSystem
