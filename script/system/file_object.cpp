// File: path questions through the file owner that holds the path (the
// save directory or a mounted archive), changing actions on the local
// file system.
#include "script/system/file_object.h"

#include "runtime/file/file.h"
#include "runtime/parse/parser_error.h"
#include "runtime/time/time_date.h"
#include "script/builtins/array.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"

// Gives scripts a File object that answers from a snapshot instead of asking the file system on
// each call. The constructor and SetPath both go through Refresh, which looks up the owner of the
// path and stores existence, state and full path. The natives below first turn the script's this
// into a PLFile, then read that snapshot. Natives that delete, create or rename call Refresh
// afterwards, so later questions to the same object see the result. Listings are the exception
// among the queries, since they ask the file system at the time of the call. DeclareMembers ties
// script names to natives and passes the method name along as data.
PL_IMPLEMENT_CLASS(PLFile, PLObject);
PL_IMPLEMENT_CLASS(PLFileClass, PLClass);

namespace Pellion {

PLFile::PLFile(PLClass* cls, const SSystem::SString& path)
    : PLObject(cls, kTypeOther), path_(path) {
    Refresh();
}

// The fields are reset before any lookup, so each early return leaves a consistent answer: the
// full path equals the given path, nothing exists and no state bit is valid.
void PLFile::Refresh() {
    fullPath_ = path_;
    exists_ = false;
    state_.valid = 0;
    if (path_.GetLength() == 0)
        return;
    // Existence means only that some owner claims the path. It stays true even when the state
    // query below fails.
    SSystem::SFileOpener* owner = SSystem::SFileOpener::FindFileOwner(path_.GetText(), false);
    exists_ = owner != nullptr;
    if (!owner)
        return;
    // A failed query clears just the valid mask. The other fields of state_ may then hold values
    // of an earlier path, so readers must test the matching valid bit first.
    if (owner->QueryFileState(path_.GetText(), state_) != 0)
        state_.valid = 0;
    SSystem::SString full;
    if (owner->GetFullPath(full, path_.GetText()) == 0)
        fullPath_ = full;
}

// A result of 0 can mean unknown attributes as well as attributes without any bit set. Callers
// that need to tell these apart must look at the valid mask themselves.
u32 PLFile::GetValidAttributes() const {
    return state_.valid & SSystem::SFileState::kAttributesValid ? state_.attributes : 0;
}

i64 PLFile::GetLastModified() const {
    if (!(state_.valid & SSystem::SFileState::kLastWriteValid))
        return 0;
    const SSystem::SDateTime& t = state_.lastWrite;
    // Both day numbers are widened before the subtraction, so a date before 1970 gives a negative
    // count.
    const i64 days = static_cast<i64>(SSystem::SDateTime::GetDayNumber(t.year, t.month, t.day)) -
                     static_cast<i64>(SSystem::SDateTime::GetDayNumber(1970, 1, 1));
    // The bias is scaled by 1000, so it counts in seconds, and it is added to the stored time.
    // With bias 0, 1970-01-02 00:00:01.500 gives 86400000 + 1000 + 500 = 86401500. A bias of
    // -32400 would take nine hours off that.
    const i64 bias = SSystem::GetTimeZoneInfo(nullptr, 0);
    return days * 86400000 + bias * 1000 + t.hour * 3600000LL + t.minute * 60000LL +
           t.second * 1000LL + t.milliseconds;
}

SSystem::SString PLFile::GetAbsolutePath() const {
    const char16_t* text = fullPath_.GetText();
    // The second character is read only after the first proved to be a backslash, so an empty text
    // is not read past its terminator. A colon anywhere also makes the path absolute, while a
    // single leading backslash does not.
    const bool network = text[0] == u'\\' && text[1] == u'\\';
    if (network || fullPath_.Find(u":") >= 0)
        return fullPath_;
    // The current directory is read in wide text: names outside the code
    // page survive.
    SSystem::SString current;
    // A nonzero result means the current directory is unknown, and the path is then returned as it
    // is.
    if (SSystem::GetSpecialFolderPath(current, u"Current", nullptr))
        return fullPath_;
    return current.CombinePath(fullPath_.GetText(), u'\\');
}

bool PLFile::ToString(SSystem::SString& out) {
    out = path_;
    return true;
}

// The copy gets the path, not the snapshot. Its constructor asks the file system again, so a clone
// may answer differently from the object it came from.
PLObject* PLFile::Instantiate(PLContext*) {
    return new PLFile(GetOwnClass(), path_);
}

namespace {

// The this-check: "File.<method> 関数の this が File ではありません".
PLFile* ThisFile(PLContext* ctx, PLObject* self, const char16_t* method) {
    // Natives call this before anything else and return null when it does, leaving the exception
    // to report the problem.
    PLObject* target = self ? self->Dereference() : nullptr;
    auto* file = target ? static_cast<PLFile*>(target->DynamicCast(&PLFile::classInfo)) : nullptr;
    // An exception that is already pending is kept, so the first cause is not replaced by this
    // message.
    if (!file && !ctx->HasPendingException()) {
        SSystem::SString message(u"File.");
        message += method;
        message += u" 関数の this が File ではありません";
        ctx->RaiseError(message);
    }
    return file;
}

// The method name travels in the native's data word.
const char16_t* MethodName(std::uintptr_t data) {
    // The data word holds the address of a string literal put there by Named, so the text lives as
    // long as the program.
    return reinterpret_cast<const char16_t*>(data);
}

PLObject* FileInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLObject* target = self ? self->Dereference() : nullptr;
    // The table gives the constructor no method name in its data word, so the check is written out
    // here with a fixed message instead of going through ThisFile.
    auto* file = target ? static_cast<PLFile*>(target->DynamicCast(&PLFile::classInfo)) : nullptr;
    if (!file) {
        ctx->RaiseError(u"File.<init> 関数の this が File ではありません");
        return nullptr;
    }
    // The instance comes from a template with an empty path. This call gives it the real path and
    // takes the first useful snapshot.
    file->SetPath(NativeTextOrEmpty(args, count, 0));
    return nullptr;
}

// The boolean questions, by the attribute bits they test.
PLObject* FileQuestion(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    // Seven script methods share this native. The name is compared by its text, and a name that
    // matches no branch answers false.
    const std::u16string_view name(MethodName(data));
    // The validity is kept apart from the bits because unknown attributes read as 0. Without it,
    // isFile would see no directory bit and answer true for a path nothing is known about.
    const u32 valid = file->GetState().valid & SSystem::SFileState::kAttributesValid;
    const u32 attributes = file->GetValidAttributes();
    bool answer = false;
    // Each permission mask has three bits, and one of them is enough. Attributes of 0x04 make
    // canRead true, since 0x04 & 0x124 is nonzero, but canWrite false, since 0x04 & 0x92 is 0.
    if (name == u"exists")
        answer = file->Exists();
    else if (name == u"canExecute")
        answer = attributes & 0x49;
    else if (name == u"canRead")
        answer = attributes & 0x124;
    else if (name == u"canWrite")
        answer = attributes & 0x92;
    else if (name == u"isDirectory")
        answer = valid && (attributes & SSystem::SFileState::kDirectory);
    else if (name == u"isFile")
        answer = valid && !(attributes & SSystem::SFileState::kDirectory);
    else if (name == u"isHidden")
        answer = attributes & SSystem::SFileState::kHidden;
    return ctx->NewBoolean(answer);
}

PLObject* FileDelete(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    const SSystem::SString path = file->GetPath();
    // Existence comes from the snapshot. A file created by someone else after this object was made
    // still counts as missing here, and the answer is false without an attempt.
    if (!file->Exists() || path.GetLength() == 0)
        return ctx->NewBoolean(false);
    SSystem::SFileOpener* owner = SSystem::SFileOpener::FindFileOwner(path.GetText(), false);
    if (!owner)
        return ctx->NewBoolean(false);
    // The snapshot also decides between directory and file. With unknown attributes the directory
    // bit reads as clear, so the path is removed as a file.
    const NBXError result = file->GetValidAttributes() & SSystem::SFileState::kDirectory
                                ? owner->RemoveDirectory(path.GetText())
                                : owner->RemoveFile(path.GetText());
    // The snapshot is renewed after a failure too, so it shows what is really left.
    file->Refresh();
    return ctx->NewBoolean(result == 0);
}

PLObject* FileGetAbsolutePath(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**,
                              u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    return file ? ctx->NewString(file->GetAbsolutePath()) : nullptr;
}

PLObject* FileGetName(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    const SSystem::SString& path = file->GetPath();
    const char16_t* text = path.GetText();
    u32 start = 0;
    // Both separators count, and the last one wins. For "save\data/a.txt" start ends at 10 and the
    // name is "a.txt". A path without a separator is its own name, and one that ends in a
    // separator leaves no characters.
    for (u32 i = 0; i < path.GetLength(); ++i)
        if (text[i] == u'\\' || text[i] == u'/')
            start = i + 1;
    return ctx->NewString(
        SSystem::SString(text + start, static_cast<int>(path.GetLength() - start)));
}

PLObject* FileGetParent(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    const SSystem::SString& path = file->GetPath();
    const char16_t* text = path.GetText();
    u32 end = 0;
    // The parent stops before the last separator: "save\data/a.txt" gives end 9, so "save\data".
    // Both "a.txt" and "\a.txt" leave end at 0, so a file in the root is not told apart from one
    // without a parent.
    for (u32 i = 0; i < path.GetLength(); ++i)
        if (text[i] == u'\\' || text[i] == u'/')
            end = i;
    return ctx->NewString(SSystem::SString(text, static_cast<int>(end)));
}

PLObject* FileLastModified(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    return file ? ctx->NewInteger(file->GetLastModified(), 7) : nullptr;
}

PLObject* FileLength(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    // An unknown size is reported as 0, the same answer as for an empty file.
    const bool valid = file->GetState().valid & SSystem::SFileState::kSizeValid;
    return ctx->NewInteger(valid ? static_cast<i64>(file->GetState().size) : 0, 7);
}

PLObject* FileMakeDirectory(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    if (file->GetPath().GetLength() == 0)
        return ctx->NewBoolean(false);
    // One native serves mkdir and mkdirs, told apart by the name in the data word. The path is
    // handed over as the script gave it, not as the full path of the snapshot.
    const bool tree = std::u16string_view(MethodName(data)) == u"mkdirs";
    const NBXError result = tree ? SSystem::CreateDirectoryTree(file->GetPath().GetText())
                                 : SSystem::CreateLocalDirectory(file->GetPath().GetText());
    file->Refresh();
    return ctx->NewBoolean(result == 0);
}

PLObject* FileRenameTo(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                       u32 count) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    PLObject* argument = NativeArgument(args, count, 0);
    // An argument that is not a File ends up null here and raises the same exception as a missing
    // one.
    auto* destination =
        argument ? static_cast<PLFile*>(argument->DynamicCast(&PLFile::classInfo)) : nullptr;
    if (!destination) {
        ctx->RaiseError(u"renameTo の引数が null です", u"NullPointerException");
        return nullptr;
    }
    if (file->GetPath().GetLength() == 0)
        return ctx->NewBoolean(false);
    const NBXError result =
        SSystem::MoveLocalFile(file->GetPath().GetText(), destination->GetPath().GetText());
    // The object keeps its old path after a move, so this snapshot describes the place the file
    // left. The destination object is not refreshed and still answers from its earlier snapshot.
    file->Refresh();
    return ctx->NewBoolean(result == 0);
}

// The names of the directory's files or sub-directories, as the owner of
// the path (or, without one, the local file system) lists them.
void ListNames(SSystem::SObjectArray<SSystem::SString>& out, const SSystem::SString& path,
               bool directories) {
    // The owner is looked up at each call, so a listing can show entries newer than the snapshot.
    // The local file system object is only a fallback and lives just for this call.
    SSystem::SFileOpener* owner = SSystem::SFileOpener::FindFileOwner(path.GetText(), false);
    SSystem::SFile local;
    SSystem::SFileOpener* lister = owner ? owner : &local;
    if (directories)
        lister->ListDirectories(out, path.GetText());
    else
        lister->ListFiles(out, path.GetText());
}

// Stores a value at the next index of a new list; an exception of the
// store is dropped.
void StoreNext(PLContext* ctx, PLArray* array, u32& index, PLObject* value) {
    // The index moves on even when the store fails, so a dropped value leaves its position behind.
    // Clearing the exception lets the rest of the listing go on.
    ctx->ReleaseObject(array->SetElementAt(ctx, index++, value));
    if (ctx->HasPendingException())
        ctx->ClearException();
}

PLObject* FileList(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    PLArray* array = ctx->NewArray(0x7FFFFFFF, ctx->GetCachedClass(kCacheString));
    if (!array)
        return nullptr;
    u32 index = 0;
    // Sub-directories come first and files follow under the same running index: two directories
    // and three files take indexes 0 to 1 and 2 to 4. The name list is made inside the loop, so
    // the second pass does not repeat the first.
    for (bool directories : {true, false}) {
        SSystem::SObjectArray<SSystem::SString> names;
        ListNames(names, file->GetPath(), directories);
        for (u32 i = 0; i < names.GetLength(); ++i)
            StoreNext(ctx, array, index, ctx->NewString(*names[i]));
    }
    return array;
}

PLObject* FileListFiles(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    PLFile* file = ThisFile(ctx, self, MethodName(data));
    if (!file)
        return nullptr;
    // The filter depends on the number of arguments, not on their value. A null wildcard therefore
    // still filters, with an empty pattern, while the form without arguments takes every file.
    const bool filtered = count > 0;
    const SSystem::SString wildcard = NativeTextOrEmpty(args, count, 0);
    PLArray* array = ctx->NewArray(0x7FFFFFFF, file->GetOwnClass());
    if (!array)
        return nullptr;
    SSystem::SObjectArray<SSystem::SString> names;
    // Only files are asked for, so sub-directories that list() would name do not appear here.
    ListNames(names, file->GetPath(), false);
    u32 index = 0;
    for (u32 i = 0; i < names.GetLength(); ++i) {
        if (filtered && !SSystem::MatchFileName(wildcard.GetText(), names[i]->GetText()))
            continue;
        // The index advances only for names that pass: if the second of three is skipped, the
        // third lands at index 1. Each new File takes its own snapshot, so a long listing costs
        // one lookup of the owner per entry.
        StoreNext(ctx, array, index,
                  new PLFile(file->GetOwnClass(),
                             file->GetPath().CombinePath(names[i]->GetText(), u'\\')));
    }
    return array;
}

std::uintptr_t Named(const char16_t* name) {
    return reinterpret_cast<std::uintptr_t>(name);
}

}  // namespace

void PLFileClass::DeclareMembers(PLContext* ctx) {
    // With an empty path Refresh returns early, so building the template asks no file owner.
    SetInstanceTemplate(ctx, new PLFile(this, SSystem::SString()));
    SSystem::SParserErrorTracer tracer;
    // Each method name stands twice, once for scripts and once as the data word, and the two must
    // match. FileQuestion and FileMakeDirectory choose their behaviour by the data word, and the
    // this-check puts it into its message.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, FileInit, nullptr, u"String path"},
        {u"canExecute", 0, 0, FileQuestion, u"boolean", u"", Named(u"canExecute")},
        {u"canRead", 0, 0, FileQuestion, u"boolean", u"", Named(u"canRead")},
        {u"canWrite", 0, 0, FileQuestion, u"boolean", u"", Named(u"canWrite")},
        {u"delete", 0, 0, FileDelete, u"boolean", u"", Named(u"delete")},
        {u"exists", 0, 0, FileQuestion, u"boolean", u"", Named(u"exists")},
        {u"getAbsolutePath", 0, 0, FileGetAbsolutePath, u"String", u"", Named(u"getAbsolutePath")},
        {u"getName", 0, 0, FileGetName, u"String", u"", Named(u"getName")},
        {u"getParent", 0, 0, FileGetParent, u"String", u"", Named(u"getParent")},
        {u"isDirectory", 0, 0, FileQuestion, u"boolean", u"", Named(u"isDirectory")},
        {u"isFile", 0, 0, FileQuestion, u"boolean", u"", Named(u"isFile")},
        {u"isHidden", 0, 0, FileQuestion, u"boolean", u"", Named(u"isHidden")},
        {u"lastModified", 0, 0, FileLastModified, u"long", u"", Named(u"lastModified")},
        {u"length", 0, 0, FileLength, u"long", u"", Named(u"length")},
        {u"mkdir", 0, 0, FileMakeDirectory, u"boolean", u"", Named(u"mkdir")},
        {u"mkdirs", 0, 0, FileMakeDirectory, u"boolean", u"", Named(u"mkdirs")},
        {u"renameTo", 1, 0, FileRenameTo, u"boolean", u"File dst", Named(u"renameTo")},
        {u"list", 0, 0, FileList, u"String[]", u"", Named(u"list")},
        {u"listFiles", 0, 0, FileListFiles, u"File[]", u"", Named(u"listFiles")},
        {u"listFiles", 1, 0, FileListFiles, u"File[]", u"String wildcard", Named(u"listFiles")},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
