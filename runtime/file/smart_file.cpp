/*
 * Splits its work between two partners: path operations go to the owner if it is a file opener,
 * otherwise to the SFileInterface defaults, while reads, writes and positions go to the wrapped
 * file. The owner is looked up again for each path operation, so one that has gone away is no
 * longer asked. The wrapped file is deleted on detaching or destruction, but only when ownsFile is
 * set.
 */
#include "runtime/file/smart_file.h"

#include "runtime/object/object_cast.h"

NBX_IMPLEMENT_CLASS(SSystem::SSmartFile, SSystem::SFileInterface);

namespace SSystem {

SSmartFile::SSmartFile(SObject* ownerObject, SFileInterface* wrapped, bool owns)
    : file(wrapped), ownsFile(owns) {
    if (ownerObject)
        owner.Attach(ownerObject);
}

SSmartFile::~SSmartFile() {
    // Not through the virtual slot: a derived part is already gone here.
    if (ownsFile)
        delete file;
    file = nullptr;
    ownsFile = false;
    owner.Detach();
}

SFileOpener* SSmartFile::OwnerOpener() {
    // The owner is held as a plain SObject, so whether it can answer path questions is found out
    // at run time.
    SFileOpener* opener = SSystem::DynamicCast<SFileOpener>(owner.GetTarget());
    // Both sides are compared as SFileOpener pointers. Without this test, a file that owns itself
    // would call its own method again without end.
    return opener == static_cast<SFileOpener*>(this) ? nullptr : opener;
}

// ---- file-system operations ----

SFileInterface* SSmartFile::OpenFile(const char16_t* path, u32 flags) {
    // The owner's answer is final: a null from it does not lead on to the default open.
    if (SFileOpener* opener = OwnerOpener())
        return opener->OpenFile(path, flags);
    return SFileInterface::OpenFile(path, flags);
}

bool SSmartFile::IsExistingFile(const char16_t* path) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->IsExistingFile(path);
    return SFileInterface::IsExistingFile(path);
}

NBXError SSmartFile::QueryFileState(const char16_t* path, SFileState& out) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->QueryFileState(path, out);
    return SFileInterface::QueryFileState(path, out);
}

void SSmartFile::ListFiles(SObjectArray<SString>& out, const char16_t* directory) {
    // Returning here matters, because the default below empties `out` and would wipe the names the
    // owner has just listed.
    if (SFileOpener* opener = OwnerOpener())
        return opener->ListFiles(out, directory);
    SFileInterface::ListFiles(out, directory);
}

void SSmartFile::ListDirectories(SObjectArray<SString>& out, const char16_t* directory) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->ListDirectories(out, directory);
    SFileInterface::ListDirectories(out, directory);
}

NBXError SSmartFile::RemoveFile(const char16_t* path) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->RemoveFile(path);
    return SFileInterface::RemoveFile(path);
}

NBXError SSmartFile::CreateDirectory(const char16_t* path, u32 flags) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->CreateDirectory(path, flags);
    return SFileInterface::CreateDirectory(path, flags);
}

NBXError SSmartFile::RemoveDirectory(const char16_t* path) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->RemoveDirectory(path);
    return SFileInterface::RemoveDirectory(path);
}

// Both paths go to the same opener, which has to understand both.
NBXError SSmartFile::RenameFile(const char16_t* from, const char16_t* to) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->RenameFile(from, to);
    return SFileInterface::RenameFile(from, to);
}

// Without an opener the call fails and `out` keeps its old text.
NBXError SSmartFile::GetFullPath(SString& out, const char16_t* path) {
    if (SFileOpener* opener = OwnerOpener())
        return opener->GetFullPath(out, path);
    return SFileInterface::GetFullPath(out, path);
}

// ---- the file ----

u32 SSmartFile::Read(void* buffer, u32 bytes) {
    // A missing file looks like the end of the data to the reader.
    return file ? file->Read(buffer, bytes) : 0;
}

u32 SSmartFile::Write(const void* buffer, u32 bytes) {
    return file ? file->Write(buffer, bytes) : 0;
}

SFileInterface* SSmartFile::Duplicate() {
    if (!file)
        return nullptr;
    // Unlike OwnerOpener, this keeps an owner that is the file itself. An owner that is not a file
    // opener is dropped from the copy.
    SFileOpener* opener = SSystem::DynamicCast<SFileOpener>(owner.GetTarget());
    SFileInterface* copy = file->Duplicate();
    // If the wrapped file can't be duplicated, `copy` is null and the result is still a smart
    // file, one without a file. Callers must not take a non-null result as proof of a working
    // duplicate.
    auto* result = new SSmartFile(opener, copy, true);
    // Allocation reports failure by null, and nobody else holds the copy yet.
    if (!result)
        delete copy;
    return result;
}

bool SSmartFile::IsSeekable() {
    return file && file->IsSeekable();
}

u64 SSmartFile::GetLength() {
    return file ? file->GetLength() : 0;
}

u64 SSmartFile::Seek(i64 offset, u32 origin) {
    return file ? file->Seek(offset, origin) : 0;
}

u64 SSmartFile::GetPosition() {
    return file ? file->GetPosition() : 0;
}

NBXError SSmartFile::SetEndOfFile() {
    return file ? file->SetEndOfFile() : NBX_FAILURE;
}

// Changes only who answers path operations; the wrapped file and its ownership stay.
void SSmartFile::AttachOwner(SObject* object) {
    owner.Attach(object);
}

void SSmartFile::AttachFile(SFileInterface* newFile, bool owns) {
    // Runs before the new pointer is stored, so `newFile` must not be the file currently owned:
    // that one is deleted here.
    DetachFile();
    file = newFile;
    ownsFile = owns;
}

void SSmartFile::DetachFile() {
    if (ownsFile)
        delete file;
    // Clearing the flag and the pointer lets a second call, or the destructor, find nothing to
    // delete.
    ownsFile = false;
    file = nullptr;
}

}  // namespace SSystem
