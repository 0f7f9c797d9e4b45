/*
 * Forwards runtime-layer file calls to a base-library file object, answering 0, null or failure
 * when there is none. Duplicate and OpenRelativeFile wrap the object they obtain in a new adapter
 * that owns it, so deleting that adapter frees both.
 */
#include "runtime/file/nbx_file_adapter.h"

const NBXClassInfo SNBXFileInterface::classInfo = {"SNBXFileInterface",
                                                   &SSystem::SFileInterface::classInfo, nullptr};

SNBXFileInterface::SNBXFileInterface(NBXFileObject* file, bool ownsFile)
    : file(file), ownsFile(ownsFile) {}

SNBXFileInterface::~SNBXFileInterface() {
    // A file that is not owned stays with the caller and must outlive the adapter's use of it.
    if (ownsFile)
        delete file;
}

u32 SNBXFileInterface::Read(void* buffer, u32 bytes) {
    return file ? file->Read(buffer, bytes) : 0;
}

u32 SNBXFileInterface::Write(const void* buffer, u32 bytes) {
    return file ? file->Write(buffer, bytes) : 0;
}

SSystem::SFileInterface* SNBXFileInterface::Duplicate() {
    NBXFileObject* copy = file ? file->Duplicate() : nullptr;
    if (!copy)
        return nullptr;
    SNBXFileInterface* adapter = new SNBXFileInterface(copy, true);
    // The file classes' operator new is noexcept, so a failed allocation gives null here, and the
    // duplicate would leak without the delete.
    if (!adapter)
        delete copy;
    return adapter;
}

u64 SNBXFileInterface::GetLength() {
    return file ? file->GetLargeLength() : 0;
}

u64 SNBXFileInterface::Seek(i64 offset, u32 origin) {
    return file ? file->SeekLarge(offset, origin) : 0;
}

u64 SNBXFileInterface::GetPosition() {
    return file ? file->GetLargePosition() : 0;
}

NBXError SNBXFileInterface::SetEndOfFile() {
    return file ? file->SetEndOfFile() : NBX_FAILURE;
}

// A false answer says nothing about the path: OpenRelativeFile may still open it.
bool SNBXFileInterface::IsExistingFile(const char16_t*) {
    return false;
}

// Asks the wrapped object, unlike the inherited OpenFile, which goes to GlobalOpenFile.
SSystem::SFileInterface* SNBXFileInterface::OpenRelativeFile(const char16_t* path, u32 flags) {
    NBXFileObject* opened = file ? file->OpenFile(path, flags) : nullptr;
    if (!opened)
        return nullptr;
    SNBXFileInterface* adapter = new SNBXFileInterface(opened, true);
    if (!adapter)
        delete opened;
    return adapter;
}
