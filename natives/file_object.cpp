/*
 * Keeps an engine file alive behind a script object and carries it through a saved heap. Attach
 * and Drop are where the held file, its path, its flags and its ownership change together, and the
 * constructor, destructor and Load go through them. Casts that the wrapper cannot answer pass to
 * the held file. Saving stores the path, flags and position rather than contents, and loading uses
 * them to reopen the file.
 */
#include "natives/file_object.h"

#include "natives/saved_text.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

const NBXClassInfo ULCZerova2::FileObject::classInfo = {"ULCZerova2::FileObject",
                                                        &ULCZerova2::Object::classInfo, nullptr};

namespace ULCZerova2 {

FileObject::FileObject(const SSystem::SString& newPath, u32 flags,
                       SSystem::SFileInterface* newFile) {
    Attach(newPath, flags, newFile);
}

FileObject::~FileObject() {
    Drop();
}

bool FileObject::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(GetClassInfo(), record))
        return true;
    // An exception from the held file counts as a no, so a failed type test does not reach the
    // caller as a throw.
    try {
        return file && file->AsObject()->IsKindOf(record);
    } catch (...) {
        return false;
    }
}

void* FileObject::DynamicCast(const NBXClassInfo* record) {
    // Every wrapper class of files derives from this one alone.
    if (nbxRecordIsKindOf(GetClassInfo(), record))
        return static_cast<Object*>(this);
    try {
        return file ? file->AsObject()->DynamicCast(record) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

const char16_t* FileObject::GetScriptClassName() {
    return u"SSystem::File";
}

void FileObject::Attach(const SSystem::SString& newPath, u32 flags,
                        SSystem::SFileInterface* newFile) {
    // Attaching the file already held must not delete it; only the path and flags are then
    // replaced.
    if (newFile != file)
        Drop();
    path = newPath;
    openFlags = flags;
    file = newFile;
    owns = newFile != nullptr;
}

void FileObject::Drop() {
    if (owns)
        delete file;
    file = nullptr;
    owns = false;
    path = SSystem::SString();
    openFlags = 0;
}

bool FileObject::WriteSavedPath(SSystem::SFileInterface* stream) {
    if (!WriteSavedText(stream, path))
        return false;
    // The reader stops at an empty path too, so both sides must agree. Otherwise a path is
    // followed by 12 bytes: 4 of flags and 8 of position.
    if (path.GetLength() == 0)
        return true;
    return WriteU32(stream, openFlags) && WriteU64(stream, file ? file->GetPosition() : 0);
}

bool FileObject::ReadSavedPath(SSystem::SFileInterface* stream, SavedPath& out) {
    out = SavedPath();
    if (!ReadSavedText(stream, out.path))
        return false;
    if (out.path.GetLength() == 0)
        return true;  // a null or empty text: nothing follows
    return ReadU32(stream, out.flags) && ReadU64(stream, out.position);
}

NBXError FileObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteSavedPath(stream) ? 0 : 1;
}

NBXError FileObject::Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context*) {
    // Dropping first means that a record that cannot be read leaves the wrapper empty, not with
    // its former file.
    Drop();
    SavedPath saved;
    if (!ReadSavedPath(stream, saved))
        return 1;
    if (saved.path.GetLength() == 0 || !vm)
        return 0;
    // A file that no longer opens is not a load error: the wrapper stays empty and 0 is returned.
    if (SSystem::SFileInterface* reopened = vm->OpenFile(saved.path.GetText(), saved.flags)) {
        Attach(saved.path, saved.flags, reopened);
        (void)reopened->Seek(static_cast<i64>(saved.position), 0);
    }
    return 0;
}

}  // namespace ULCZerova2
