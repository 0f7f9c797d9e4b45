// SStandardFileOpener: the local file system behind the virtual-URL table.
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"

// Gives the virtual-URL table the form of an ordinary opener object, so that code holding an
// SFileOpener pointer reaches the same files as code calling the table directly. It keeps no state
// here: paths, flags and results pass through unchanged.
NBX_IMPLEMENT_CLASS(SSystem::SStandardFileOpener, SSystem::SFileOpener);

namespace SSystem {

// Every operation goes through the process-wide table, which takes the
// local action itself when no entry claims the path.

SFileInterface* SStandardFileOpener::OpenFile(const char16_t* path, u32 flags) {
    // A table entry can claim this path too, so the file opened need not be a local one.
    // SOffsetFileOpener::Create relies on this object as its fallback inner opener.
    return VirtualURLOpener.OpenFile(path, flags);
}

bool SStandardFileOpener::IsExistingFile(const char16_t* path) {
    return VirtualURLOpener.IsExistingFile(path);
}

NBXError SStandardFileOpener::QueryFileState(const char16_t* path, SFileState& out) {
    return VirtualURLOpener.QueryFileState(path, out);
}

void SStandardFileOpener::ListFiles(SObjectArray<SString>& out, const char16_t* directory) {
    VirtualURLOpener.ListFiles(out, directory);
}

void SStandardFileOpener::ListDirectories(SObjectArray<SString>& out, const char16_t* directory) {
    VirtualURLOpener.ListDirectories(out, directory);
}

NBXError SStandardFileOpener::RemoveFile(const char16_t* path) {
    return VirtualURLOpener.RemoveFile(path);
}

NBXError SStandardFileOpener::CreateDirectory(const char16_t* path, u32 flags) {
    return VirtualURLOpener.CreateDirectory(path, flags);
}

NBXError SStandardFileOpener::RemoveDirectory(const char16_t* path) {
    return VirtualURLOpener.RemoveDirectory(path);
}

// Both names go over together, because the table compares their entries before it picks who
// renames.
NBXError SStandardFileOpener::RenameFile(const char16_t* from, const char16_t* to) {
    return VirtualURLOpener.RenameFile(from, to);
}

NBXError SStandardFileOpener::GetFullPath(SString& out, const char16_t* path) {
    return VirtualURLOpener.GetFullPath(out, path);
}

}  // namespace SSystem
