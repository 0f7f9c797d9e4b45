// The platform-independent part of ERawFile.
#include "base/file/raw_file.h"

#include "base/platform/platform.h"

NBX_IMPLEMENT_CLASS(ERawFile, NBXFileObject);

namespace {

// Head of this thread's chain of scopes, linked through outer_. Being thread-local, it needs no
// lock.
thread_local ERawFile::DriveTypeScope* t_driveTypes = nullptr;

}  // namespace

ERawFile::DriveTypeScope::DriveTypeScope() : outer_(t_driveTypes) {
    for (u32& type : types_)
        type = kUnknownType;
    t_driveTypes = this;
}

// Restores the enclosing scope, so scopes must end in the reverse order of their creation, on the
// thread that made them.
ERawFile::DriveTypeScope::~DriveTypeScope() {
    t_driveTypes = outer_;
}

ERawFile::DriveTypeScope* ERawFile::DriveTypeScope::Current() {
    return t_driveTypes;
}

u32 ERawFile::DriveTypeScope::Remembered(char16_t letter) const {
    // Both cases of a letter share one slot: 'c' (99) becomes 'C' (67), index 2. Other characters
    // have no slot and give kUnknownType.
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - 32);
    return letter >= u'A' && letter <= u'Z' ? types_[letter - u'A'] : kUnknownType;
}

void ERawFile::DriveTypeScope::Remember(char16_t letter, u32 type) {
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - 32);
    if (letter >= u'A' && letter <= u'Z')
        types_[letter - u'A'] = type;
}

ERawFile::~ERawFile() {
    nbx::platform::CriticalSectionLock guard(lock_);
    CloseHandleLocked();
}

void ERawFile::Close() {
    nbx::platform::CriticalSectionLock guard(lock_);
    CloseHandleLocked();
}

// Truncates: a file of 5 GiB reports 1 GiB.
u32 ERawFile::GetLength() {
    return static_cast<u32>(GetLargeLength());
}

u32 ERawFile::Seek(i32 offset, u32 origin) {
    return static_cast<u32>(SeekLarge(static_cast<i64>(offset), origin));
}

// A seek by 0 from the current position reports it without moving; a failed seek also reads as 0.
u64 ERawFile::GetLargePosition() {
    return SeekLarge(0, NBX_SEEK_CURRENT);
}

u32 ERawFile::GetPosition() {
    return static_cast<u32>(GetLargePosition());
}

// For "/data/a.bin" end becomes 6 and the folder "/data/"; with no separator the folder is empty.
// The lock covers only the reading of widePath_, so it is not held while the new file is opened.
// The caller owns the returned object.
NBXFileObject* ERawFile::OpenFile(const char16_t* path, u32 flags) {
    EWideString folder;
    {
        nbx::platform::CriticalSectionLock guard(lock_);
        // Up to and including the last separator of the full path.
        u32 end = 0;
        const char16_t* text = widePath_.GetText();
        for (u32 i = 0; i < widePath_.GetLength(); ++i) {
            if (text[i] == u'\\' || text[i] == u'/')
                end = i + 1;
        }
        folder = widePath_.Left(end);
    }
    const EWideString joined = folder.CombinePath(path);
    auto* file = new ERawFile;
    if (!file)
        return nullptr;
    if (file->Open(joined.GetText(), flags) != NBX_SUCCESS) {
        delete file;
        return nullptr;
    }
    return file;
}
