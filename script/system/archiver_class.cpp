// QvxFileArchiver over the codec library's archive file.
#include "script/system/archiver_class.h"

#include "codec/archive/zgl_archive_file.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/date/date.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"

PL_IMPLEMENT_CLASS(PLQvxFileArchiverClass, PLSmartBufferFileClass);
PL_IMPLEMENT_CLASS(PLQvxFileArchiverClass::PLFileInfoClass, PLClass);

namespace Pellion {

namespace {

using TAVIK::ZGLArchiveFile;

// Gives the archive behind a script's this, or null when CastThis finds none. The script methods
// below do no work on null and return null themselves.
ZGLArchiveFile* ThisArchive(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLArchiveFile>(ctx, self,
                                                    u"this が QvxFileArchiver ではありません");
}

PLObject* ArchiverInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"QvxFileArchiver.<init> の this が QvxFileArchiver ではありません");
    // The new archive isn't open on a file yet; openArchive or createArchive does that later. When
    // self isn't accepted, nothing is allocated.
    if (wrapper)
        wrapper->AttachNative((new ZGLArchiveFile)->AsObject());
    return nullptr;
}

// The file of a RandomAccessFile argument with its script object, or null
// after raising.
SSystem::SFileInterface* FileArgument(PLContext* ctx, PLObject** args, u32 count,
                                      PLNativeObject*& holder) {
    // holder is set even when the wrapped object turns out not to be a file, so a caller may use
    // it only after a non-null result. CastNative is asked for SFileInterface by its class record,
    // so the static_cast has to name the same class.
    holder = PLNativeObject::AsWrapper(NativeArgument(args, count, 0));
    auto* file = holder ? static_cast<SSystem::SFileInterface*>(
                              holder->CastNative(&SSystem::SFileInterface::classInfo))
                        : nullptr;
    if (!file)
        ctx->RaiseError(u"引数が null です", u"NullPointerException");
    return file;
}

// Fills the list from an array of FileInfo records.
void BuildDirectoryList(PLContext* ctx, PLObject* array, ZGLArchiveFile::DirectoryList& list) {
    // Empties the list first, so the result holds just the array's entries. A null array, as from
    // a null script argument, leaves it empty.
    ZGLArchiveFile::DirectoryList empty;
    NBX_IGNORE_STATUS(list.CopyFrom(empty), "copying an empty list cannot run out of memory");
    if (!array)
        return;
    const u32 count = array->GetElementCount();
    for (u32 i = 0; i < count; ++i) {
        PLObject* element = array->GetElementAt(ctx, i);
        // The element may be a reference, and its target is the record. An element that refers to
        // nothing is released and skipped, so the list can be shorter than the array.
        PLObject* info = element ? element->Dereference() : nullptr;
        if (!info) {
            ctx->ReleaseObject(element);
            continue;
        }
        ZGLArchiveFile::EntryFields fields;
        fields.size = static_cast<u64>(info->GetMemberInteger(ctx, u"nBytes", 0));
        fields.attributes = static_cast<u32>(info->GetMemberInteger(ctx, u"nAttribute", 0));
        // Scripts see the encode types as signed integers: encodeTAVIK is -2147483632, and the
        // cast to u32 restores 0x80000010.
        fields.encodeType = static_cast<u32>(info->GetMemberInteger(ctx, u"nEncodeType", 0));
        PLObject* time = info->FindMember(ctx, u"dtFileTime");
        PLObject* timeTarget = time ? time->Dereference() : nullptr;
        if (auto* date = timeTarget
                             ? static_cast<PLDate*>(timeTarget->DynamicCast(&PLDate::classInfo))
                             : nullptr) {
            // Packs the date into eight bytes, the year's low byte first: 2024 is 0x07E8, stored
            // as 0xE8 and then 0x07. ArchiverGetCurrentFileInfo unpacks the same order, so both
            // have to change together. Milliseconds have no byte here.
            const SSystem::SDateTime& t = date->GetRecord();
            fields.time[0] = static_cast<u8>(t.second);
            fields.time[1] = static_cast<u8>(t.minute);
            fields.time[2] = static_cast<u8>(t.hour);
            fields.time[3] = static_cast<u8>(t.dayOfWeek);
            fields.time[4] = static_cast<u8>(t.day);
            fields.time[5] = static_cast<u8>(t.month);
            fields.time[6] = static_cast<u8>(t.year & 0xFF);
            fields.time[7] = static_cast<u8>(t.year >> 8);
        }
        ctx->ReleaseObject(time);
        SSystem::SString name;
        info->GetMemberString(name, ctx, u"strFilename", u"");
        NBX_IGNORE_STATUS(list.AddEntry(name.GetText(), fields, nullptr),
                          "an entry that cannot be added is missing from the archive, as its "
                          "later descendFile shows");
        // info was reached through element, so element is released only after the last member has
        // been read. Clearing the exception keeps an error in one record from reaching the next
        // one or the caller.
        ctx->ReleaseObject(element);
        ctx->ClearException();
    }
}

// Shared body of openArchive and createArchive. The root list is filled and passed only for
// creation; opening passes a null list. A wrong this or file argument returns null, while an
// archive that can't be opened returns false.
PLObject* OpenOrCreate(PLContext* ctx, PLObject* self, PLObject** args, u32 count, bool create) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    PLNativeObject* holder = nullptr;
    SSystem::SFileInterface* file = FileArgument(ctx, args, count, holder);
    if (!file)
        return nullptr;
    ZGLArchiveFile::DirectoryList root;
    if (create)
        BuildDirectoryList(ctx, NativeArgument(args, count, 1), root);
    const NBXError result = archive->Open(file, false, create ? 0x85 : 0, create ? &root : nullptr);
    if (result != 0)
        return ctx->NewBoolean(false);
    // The archiver holds the file's script object for as long as the archive is open on the file.
    // The hold is added only after Open has succeeded, so a failed call leaves none behind;
    // ArchiverClose ends it.
    PLNativeObject::AsWrapper(self)->AddDependency(holder);
    return ctx->NewBoolean(true);
}

PLObject* ArchiverOpenArchive(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    return OpenOrCreate(ctx, self, args, count, false);
}

PLObject* ArchiverCreateArchive(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    return OpenOrCreate(ctx, self, args, count, true);
}

PLObject* ArchiverClose(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    // The archive is closed first, while the file's script object is still held, so the file is
    // there for whatever Close has to do with it.
    archive->Close();
    // The archiver's hold on the file it was open on ends; the file stays.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    if (PLObject* file = wrapper->FindDependencyOfClass(ctx->FindClass(u"RandomAccessFile")))
        wrapper->RemoveDependency(file);
    return nullptr;
}

PLObject* ArchiverDescendDirectory(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                   u32 count) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    const SSystem::SString name = NativeTextOrEmpty(args, count, 0);
    // The null list means entering a directory that is already there; ArchiverCreateDirectory
    // makes the same call with a list.
    return ctx->NewBoolean(archive->DescendDirectory(name.GetText(), nullptr) == 0);
}

PLObject* ArchiverCreateDirectory(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    const SSystem::SString name = NativeTextOrEmpty(args, count, 0);
    ZGLArchiveFile::DirectoryList list;
    // A null array still gives a pointer to an empty list, so the call below remains a creation
    // and doesn't turn into descendDirectory.
    BuildDirectoryList(ctx, NativeArgument(args, count, 1), list);
    return ctx->NewBoolean(archive->DescendDirectory(name.GetText(), &list) == 0);
}

PLObject* ArchiverAscendDirectory(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    return archive ? ctx->NewBoolean(archive->AscendDirectory() == 0) : nullptr;
}

PLObject* ArchiverDescendFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    const SSystem::SString name = NativeTextOrEmpty(args, count, 0);
    SSystem::SString password;
    // Keeps a missing password apart from an empty one: nullptr is passed when the script gave no
    // text. password has to outlive the pointer taken from it below.
    const bool hasPassword = NativeText(args, count, 1, password);
    PLObject* streamArgument = NativeArgument(args, count, 2);
    // A missing or null third argument means no streaming.
    const bool streaming = streamArgument && streamArgument->IsTrue();
    return ctx->NewBoolean(archive->DescendFile(name.GetText(),
                                                hasPassword ? password.GetText() : nullptr,
                                                streaming) == 0);
}

PLObject* ArchiverAscendFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    // AscendFile answers true for a mismatch.
    return archive ? ctx->NewBoolean(!archive->AscendFile()) : nullptr;
}

// Stores a value in a member; an exception of the store is dropped.
void StoreMember(PLContext* ctx, PLObject* object, const char16_t* name, PLObject* value) {
    // SetMember hands back an object that has to be released here, although its value isn't
    // wanted.
    ctx->ReleaseObject(object->SetMember(ctx, name, value));
    ctx->ClearException();
}

PLObject* ArchiverGetCurrentFileInfo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                     u32) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    // A wrong this and an archive without an entered entry both end in null; for the second, no
    // error is raised here.
    const ZGLArchiveFile::EntryInfo* entry = archive ? archive->GetOpenEntry() : nullptr;
    if (!entry)
        return nullptr;
    PLObject* info = ctx->NewObjectOfClass(u"QvxFileArchiver.FileInfo");
    if (!info)
        return nullptr;
    StoreMember(ctx, info, u"nBytes", ctx->NewInteger(static_cast<i64>(entry->GetSize()), 7));
    StoreMember(ctx, info, u"nAttribute", ctx->NewInteger(entry->GetAttributes(), 7));
    StoreMember(ctx, info, u"nEncodeType", ctx->NewInteger(entry->GetEncodeType(), 7));
    PLObject* time = info->FindMember(ctx, u"dtFileTime");
    PLObject* timeTarget = time ? time->Dereference() : nullptr;
    // The Date that the new record already carries is changed in place through the reference to
    // its fields. If the member holds something else, the time is left out and the rest is still
    // filled in.
    if (auto* date = timeTarget ? static_cast<PLDate*>(timeTarget->DynamicCast(&PLDate::classInfo))
                                : nullptr) {
        const u8* stamp = entry->GetTime();
        SSystem::SDateTime& t = date->GetRecord();
        t.milliseconds = 0;
        t.second = stamp[0];
        t.minute = stamp[1];
        t.hour = stamp[2];
        t.dayOfWeek = stamp[3];
        t.day = stamp[4];
        t.month = stamp[5];
        // Joins the two year bytes that BuildDirectoryList splits: 0xE8 | 0x07 << 8 is 0x07E8, or
        // 2024. The shift binds tighter than the |.
        t.year = static_cast<u16>(stamp[6] | stamp[7] << 8);
    }
    ctx->ReleaseObject(time);
    NBX_IGNORE_STATUS(info->SetMemberString(ctx, u"strFilename", entry->GetWideName()),
                      "a record without the member keeps its default");
    ctx->ClearException();
    return info;
}

// Turns the '/' of a script path into the '\' handed to the archive: "data/img/a.png" becomes
// "data\img\a.png". openFile, isExisting and the two listings use it, while descendDirectory and
// descendFile pass their names unchanged.
SSystem::SString ArchivePath(PLObject** args, u32 count) {
    SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SSystem::SString turned;
    const char16_t* text = path.GetText();
    for (u32 i = 0; i < path.GetLength(); ++i) {
        // A string of one unit and its terminator, since += appends text. Surrogate pairs come
        // through whole, because both halves are copied in order.
        const char16_t unit[2] = {text[i] == u'/' ? u'\\' : text[i], 0};
        turned += unit;
    }
    return turned;
}

PLObject* ArchiverOpenFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    SSystem::SFileInterface* file = archive->OpenFile(ArchivePath(args, count).GetText(),
                                                      SSystem::kOpenRead | SSystem::kOpenShareRead);
    // A file that can't be opened gives the script null. Otherwise the new RandomAccessFile object
    // owns the file, so it isn't closed here.
    return file ? NewOwningWrapper(ctx, u"RandomAccessFile", file->AsObject()) : nullptr;
}

PLObject* ArchiverIsExisting(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    return archive ? ctx->NewBoolean(archive->IsExistingFile(ArchivePath(args, count).GetText()))
                   : nullptr;
}

PLObject* ListNames(PLContext* ctx, PLObject* self, PLObject** args, u32 count, bool directories) {
    ZGLArchiveFile* archive = ThisArchive(ctx, self);
    if (!archive)
        return nullptr;
    SSystem::SObjectArray<SSystem::SString> names;
    const SSystem::SString path = ArchivePath(args, count);
    if (directories)
        archive->ListDirectories(names, path.GetText());
    else
        archive->ListFiles(names, path.GetText());
    // The array is typed to hold strings, and its limit is the largest signed 32-bit value. An
    // empty listing gives an empty array; null means a wrong this or an array that couldn't be
    // made.
    PLArray* array = ctx->NewArray(0x7FFFFFFF, ctx->GetCachedClass(kCacheString));
    if (!array)
        return nullptr;
    for (u32 i = 0; i < names.GetLength(); ++i) {
        ctx->ReleaseObject(array->SetElementAt(ctx, i, ctx->NewString(*names[i])));
        // Clearing after each name lets the loop go on when one store fails.
        ctx->ClearException();
    }
    return array;
}

PLObject* ArchiverListFiles(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    return ListNames(ctx, self, args, count, false);
}

PLObject* ArchiverListDirectories(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    return ListNames(ctx, self, args, count, true);
}

}  // namespace

// Builds the record that new FileInfo objects start from. BuildDirectoryList and
// ArchiverGetCurrentFileInfo reach these members by name, so a rename has to be made in all three
// places.
void PLQvxFileArchiverClass::PLFileInfoClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nBytes", 0, 0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nAttribute", 0, 0),
                      "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nEncodeType", 0, 0),
                      "a new record takes it");
    // If no Date can be made, the record goes without dtFileTime, and the exception of the attempt
    // is cleared below.
    if (PLObject* date = ctx->NewPointerToObject(u"Date"))
        ctx->ReleaseObject(record->DefineMember(ctx, u"dtFileTime", date));
    ctx->ClearException();
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strFilename", SSystem::SString(u""), 0),
                      "a new record takes it");
    SetInstanceTemplate(ctx, record);
}

void PLQvxFileArchiverClass::DeclareMembers(PLContext* ctx) {
    // New archiver objects start without an engine object; ArchiverInit attaches one.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The nested class is set up by hand here: it learns its outer class, is initialised, and only
    // then becomes the member FileInfo, by which scripts and NewObjectOfClass name it.
    auto* info = new PLFileInfoClass(GetOwnClass(), u"FileInfo");
    info->SetOuterClass(this);
    info->Initialize(ctx);
    info->AfterDeclare(ctx);
    ctx->ReleaseObject(DefineMember(ctx, u"FileInfo", info));
    // The non-zero attributes are single bits that can be combined. encodeTAVIKCrypt32 joins two
    // other values: 0x80000010 | 0x20000000 is 0xA0000010. The i32 casts make the two values with
    // the top bit set negative, as a signed 32-bit script integer shows them.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {
        {u"attrNormal", 0},
        {u"attrReadOnly", 1},
        {u"attrHidden", 2},
        {u"attrSystem", 4},
        {u"attrDirectory", 16},
        {u"attrEndOfDirectory", 32},
        {u"attrNextDirectory", 64},
        {u"attrFileNameUTF8", 0x1000000},
        {u"encodeRaw", 0},
        {u"encodeTAVIK", static_cast<i32>(0x80000010u)},
        {u"encodeCrypt32", 0x20000000},
        {u"encodeTAVIKCrypt32", static_cast<i32>(0xA0000010u)},
    };
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // An entry gives the script name, the argument count, flags, the function, the return type
    // (null for none) and the parameter list. The functions read args by position, so a change to
    // a parameter list means a change to its function.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ArchiverInit, nullptr, u""},
        {u"openArchive", 1, 0, ArchiverOpenArchive, u"boolean", u"RandomAccessFile file"},
        {u"createArchive", 2, 0, ArchiverCreateArchive, u"boolean",
         u"RandomAccessFile file, QvxFileArchiver.FileInfo[] dirRoot"},
        {u"close", 0, 0, ArchiverClose, nullptr, u""},
        {u"descendDirectory", 1, 0, ArchiverDescendDirectory, u"boolean", u"String sDirName"},
        {u"createDirectory", 2, 0, ArchiverCreateDirectory, u"boolean",
         u"String sDirName, QvxFileArchiver.FileInfo[] dirFiles"},
        {u"ascendDirectory", 0, 0, ArchiverAscendDirectory, u"boolean", u""},
        {u"descendFile", 3, 0, ArchiverDescendFile, u"boolean",
         u"String sFileName, String sPassword = null, boolean flagStream = false"},
        {u"ascendFile", 0, 0, ArchiverAscendFile, u"boolean", u""},
        {u"getCurrentFileInfo", 0, 0, ArchiverGetCurrentFileInfo, u"QvxFileArchiver.FileInfo", u""},
        {u"openFile", 1, 0, ArchiverOpenFile, u"RandomAccessFile", u"String sFilePath"},
        {u"isExisting", 1, 0, ArchiverIsExisting, u"boolean", u"String sFilePath"},
        {u"listFiles", 1, 0, ArchiverListFiles, u"String[]", u"String sDirPath"},
        {u"listDirectories", 1, 0, ArchiverListDirectories, u"String[]", u"String sDirPath"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
