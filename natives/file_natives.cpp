// The natives and factory of "SSystem::File": the file system (static) and
// an open file (instance; they serve every wrapper derived from the file
// wrapper, since they cast `this` to the file interface only).
#include "natives/file_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/save_directory_path.h"
#include "runtime/file/environment.h"
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"
#include "runtime/object/object_cast.h"

using SSystem::SFileInterface;
using SSystem::SString;
using ULCZerova2::FileObject;
using ULCZerova2::ReadInputText;
using ULCZerova2::ReturnBoolean;
using ULCZerova2::ReturnInteger;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::ScriptPointer;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

namespace {

// The save directory's opener of the machine's environment, or null.
SSystem::SFileOpener* SaveDirectoryOpener(Context* context) {
    // Null when the context has no machine, the machine has no environment or the environment has
    // no such opener. CreateDirectory and RemoveDirectory then turn to the local file system with
    // the path as given.
    SSystem::SEnvironmentInterface* environment =
        context->machine ? context->machine->GetEnvironment() : nullptr;
    return environment ? environment->GetSaveDirectoryOpener() : nullptr;
}

// ListFiles and ListDirectories: the names under the full path, as an array
// of text descriptors in new script memory.
const char16_t* ListEntries(Context* context, const u64* args, bool directories,
                            const char16_t* badList, const char16_t* badPath) {
    // The list's 16 bytes are checked before the path is read or a directory is touched. The
    // returned text is the native's error; null means the call went through.
    const ScriptPointer list = TranslatePointer(context, args[0], 16);
    if (!list.good)
        return badList;
    SString directory;
    if (!ReadInputText(context, args[1], directory))
        return badPath;
    SString full;
    // Nonzero means no full path could be made; the listing then uses the path just as the script
    // wrote it.
    if (SSystem::SFileOpener::GlobalGetFullPath(full, directory.GetText()) != 0)
        full = directory;
    // The names are gathered on the host first and stored in one call, so script memory is touched
    // only once the listing is over. The store's outcome is dropped and the script gets no status.
    SSystem::SObjectArray<SString> names;
    // This file is not opened; it only carries the listing calls.
    SSystem::SFile local;
    if (directories)
        local.ListDirectories(names, full.GetText());
    else
        local.ListFiles(names, full.GetText());
    (void)ULCZerova2::StoreOutputTextList(context, args[0], names);
    return nullptr;
}

// Read and Write: a buffer that covers the whole size (low 32 bits); size
// 0 answers 0 without looking at the buffer.
const char16_t* Transfer(Context* context, const u64* args, bool write, const char16_t* badThis,
                         const char16_t* badBuffer) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return badThis;
    // A slot of 0x100000010 asks for 16 bytes, and 0x100000000 counts as size 0.
    const u32 size = ULCZerova2::SlotUInt32(args[2]);
    if (size == 0) {
        ReturnValue(context, 0);
        return nullptr;
    }
    // The check spans all the bytes the file may read from or write to at the host address. Null
    // needs its own test, since a null pointer can still come back as good.
    const ScriptPointer buffer = TranslatePointer(context, args[1], size);
    if (!buffer.good || buffer.IsNull())
        return badBuffer;
    // The file's own answer goes to the script unchanged.
    ReturnValue(context, write ? file->Write(buffer.host, size) : file->Read(buffer.host, size));
    return nullptr;
}

}  // namespace

extern "C" {

// A new wrapper holds no file, so casting it to the file interface gives null until Attach or a
// successful reopening in Load supplies one.
ULCZerova2::Object* ulc_new_object_SSystem_File(Context*, u32) {
    return new FileObject;
}

// A bad path pointer is an error text, while a file that does not open is an ordinary answer of 0,
// which the script can test.
const char16_t* ulc_nakedcall_SSystem_File_NewOpen(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszFilePath at File::NewOpen";
    const u32 flags = ULCZerova2::SlotUInt32(args[1]);
    SFileInterface* file = context->machine->OpenFile(path.GetText(), flags);
    if (!file) {
        ReturnValue(context, 0);
        return nullptr;
    }
    // The wrapper takes ownership of the file. It also keeps the path and flags, because Load
    // needs both to open the file again.
    ULCZerova2::ReturnNewObject(context, new FileObject(path, flags, file));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_IsExistingFile(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszFilePath at File::IsExistingFile";
    ReturnBoolean(context, context->machine->IsFileExisting(path.GetText()));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_QueryFileState(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszFilePath at File::QueryFileState";
    // The pointer must cover a whole state record, as the result is assigned in one piece.
    const ScriptPointer state = TranslatePointer(context, args[1], sizeof(SSystem::SFileState));
    if (!state.good)
        return u"invalid pointer for state at File::QueryFileState";
    // A null record gives result 1 without asking the machine, even if the file exists.
    if (state.IsNull()) {
        ReturnResult(context, 1);
        return nullptr;
    }
    // The answer is built in a local record and copied only on code 0, so a failed query leaves
    // the script's record as it was.
    SSystem::SFileState info = {};
    const NBXError code = context->machine->GetFileInfo(path.GetText(), info);
    if (code == 0)
        *state.As<SSystem::SFileState>() = info;
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_RemoveFile(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszFilePath at File::RemoveFile";
    // The target stays the script's own path unless the save directory's opener is an offset
    // opener, which replaces it with its inner path.
    SString target = path;
    if (auto* offset =
            SSystem::DynamicCast<SSystem::SOffsetFileOpener>(SaveDirectoryOpener(context))) {
        // The order matters: MakeInnerPath runs only on paths that passed the save directory test.
        // If either step fails, the result is 1 and nothing is deleted.
        if (!ULCZerova2::IsSaveDirectoryPath(path.GetText()) ||
            !offset->MakeInnerPath(target, path.GetText())) {
            ReturnResult(context, 1);
            return nullptr;
        }
    }
    ReturnResult(context, static_cast<i32>(SSystem::DeleteLocalFile(target.GetText())));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_CreateDirectory(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszPath at File::CreateDirectoryA";
    // This starts as a failure, so a path outside the save directory answers 1 without any call to
    // the opener.
    NBXError code = 1;
    // When there is an opener, it alone makes directories. The local call is for contexts without
    // one and does not use the second argument.
    if (SSystem::SFileOpener* opener = SaveDirectoryOpener(context)) {
        if (ULCZerova2::IsSaveDirectoryPath(path.GetText()))
            code = opener->CreateDirectory(path.GetText(), ULCZerova2::SlotUInt32(args[1]));
    } else {
        code = SSystem::CreateLocalDirectory(path.GetText());
    }
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_RemoveDirectory(Context* context, const u64* args) {
    SString path;
    if (!ReadInputText(context, args[0], path))
        return u"invalid pointer for pszPath at File::RemoveDirectoryA";
    // The routing is the same as in CreateDirectory: the opener for save directory paths, 1 for
    // other paths when an opener exists, the local call without one. A change to the rule belongs
    // in both.
    NBXError code = 1;
    if (SSystem::SFileOpener* opener = SaveDirectoryOpener(context)) {
        if (ULCZerova2::IsSaveDirectoryPath(path.GetText()))
            code = opener->RemoveDirectory(path.GetText());
    } else {
        code = SSystem::RemoveLocalDirectory(path.GetText());
    }
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_RenameFile(Context* context, const u64* args) {
    // Both paths are read before anything is renamed, and a failure of either gives the same error
    // text.
    SString from, to;
    if (!ReadInputText(context, args[0], from) || !ReadInputText(context, args[1], to))
        return u"invalid pointer for pszPath at File::RenameFile";
    // The old path alone picks the opener, which then gets both paths. Without an owner the result
    // is 1.
    SSystem::SFileOpener* owner = SSystem::SFileOpener::FindFileOwner(from.GetText(), true);
    ReturnResult(context,
                 owner ? static_cast<i32>(owner->RenameFile(from.GetText(), to.GetText())) : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_ListFiles(Context* context, const u64* args) {
    return ListEntries(context, args, false, u"invalid pointer for listFiles at File::ListFiles",
                       u"invalid pointer for pszDirPath at File::ListFiles");
}

const char16_t* ulc_nakedcall_SSystem_File_ListDirectories(Context* context, const u64* args) {
    return ListEntries(context, args, true,
                       u"invalid pointer for listDirs at File::ListDirectories",
                       u"invalid pointer for pszDirPath at File::ListDirectories");
}

const char16_t* ulc_nakedcall_SSystem_File_GetDefaultDirectory(Context* context, const u64* args) {
    // The output descriptor is checked before the two texts are read, so a bad one is reported
    // first.
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return u"invalid pointer for strDirPath at File::GetDefaultDirectory";
    SString placement, application;
    if (!ReadInputText(context, args[1], placement))
        return u"invalid pointer for pwszPlacementId at File::GetDefaultDirectory";
    // The application name is optional: a pointer that fails counts as none.
    bool noApplication = true;
    if (!ReadInputText(context, args[2], application, &noApplication))
        noApplication = true;
    SString folder;
    // True means failure here, so it becomes result 1 and false becomes 0. Without an application
    // the call gets a null pointer, not an empty text.
    const bool failed = SSystem::GetSpecialFolderPath(
        folder, placement.GetText(), noApplication ? nullptr : application.GetText());
    // A null output is allowed: nothing is stored, but the result still tells whether the folder
    // was found.
    if (!failed && !out.IsNull())
        (void)ULCZerova2::StoreOutputText(
            context, args[0], std::u16string_view(folder.GetText(), folder.GetLength()));
    ReturnResult(context, failed ? 1 : 0);
    return nullptr;
}

// ---- instance natives ----

const char16_t* ulc_nakedcall_SSystem_File_Duplicate(Context* context, const u64* args) {
    // Setting 0 first covers both a bad this pointer and a failed copy. Unlike the other instance
    // natives, this one has no error text; a successful copy replaces the 0.
    ReturnValue(context, 0);
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    SFileInterface* copy = file ? file->Duplicate() : nullptr;
    // The copy gets an empty path and flags 0. A saved heap therefore records no flags or position
    // for it, and it comes back from a load without a file.
    if (copy)
        ULCZerova2::ReturnNewObject(context, new FileObject(SString(), 0, copy));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_Read(Context* context, const u64* args) {
    return Transfer(context, args, false, u"invalid this pointer at File::Read",
                    u"invalid buffer pointer at File::Read");
}

const char16_t* ulc_nakedcall_SSystem_File_Write(Context* context, const u64* args) {
    return Transfer(context, args, true, u"invalid this pointer at File::Write",
                    u"invalid buffer pointer at File::Write");
}

// The cast succeeds only while the wrapper holds a file, so an empty wrapper gets the same error
// text as a wrong object. The natives below follow this pattern.
const char16_t* ulc_nakedcall_SSystem_File_IsSeekable(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::IsSeekable";
    ReturnBoolean(context, file->IsSeekable());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_GetLength(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::GetLength";
    ReturnValue(context, file->GetLength());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_Seek(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::Seek";
    // The offset is read as signed 64 bits, so it can be negative. Load passes 0 as the last
    // argument to return to a position taken from GetPosition.
    ReturnValue(context,
                file->Seek(ULCZerova2::SlotInt64(args[1]), ULCZerova2::SlotUInt32(args[2])));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_GetPosition(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::GetPosition";
    ReturnValue(context, file->GetPosition());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_SetEndOfFile(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::SetEndOfFile";
    // This is a status, returned as a signed 32-bit result, whereas GetLength and GetPosition
    // return plain values.
    ReturnResult(context, static_cast<i32>(file->SetEndOfFile()));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_GetFileTime(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::GetFileTime";
    const ScriptPointer time = TranslatePointer(context, args[1], sizeof(SSystem::SDateTime));
    if (!time.good)
        return u"invalid pointer for time at File::GetFileTime";
    // File times are asked of SFile, not of the general interface, so a held file of another kind
    // leaves the code at 1.
    auto* local = SSystem::DynamicCast<SSystem::SFile>(file);
    SSystem::SDateTime value = {};
    NBXError code = 1;
    // The assignment inside the condition runs only for an SFile and a non-null pointer. The
    // script's record is written only when the code is 0.
    if (local && !time.IsNull() && (code = local->GetFileTime(value)) == 0)
        *time.As<SSystem::SDateTime>() = value;
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_File_SetFileTime(Context* context, const u64* args) {
    SFileInterface* file = ThisObject<SFileInterface>(context, args[0]);
    if (!file)
        return u"invalid this pointer at File::SetFileTime";
    const ScriptPointer time = TranslatePointer(context, args[1], sizeof(SSystem::SDateTime));
    if (!time.good)
        return u"invalid pointer for time at File::SetFileTime";
    // As in GetFileTime, another kind of file or a null time gives 1, and no time is set.
    auto* local = SSystem::DynamicCast<SSystem::SFile>(file);
    const NBXError code =
        local && !time.IsNull() ? local->SetFileTime(*time.As<SSystem::SDateTime>()) : 1;
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

}  // extern "C"
