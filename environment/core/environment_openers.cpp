// The opener list, folder and archive openers, the save directory and the
// "save_dir", "file" and "archive" elements as far as mounting goes.
#include "codec/archive/fragment_file.h"
#include "codec/archive/zgl_archive_file.h"
#include "environment/core/environment.h"
#include "runtime/time/time_clock.h"

namespace SSystem {

// Keeps the list of named file openers through which folders and archives are reached, and fills
// it from the settings elements. Each element handler expands its path, builds an opener and hands
// it to AddFileOpener, which takes it over. Archives that have to be fetched first are passed on
// to local storage instead of being opened here. Lookup is by name and gives the first match, so
// of two openers with one name the earlier is found.
int SEnvironment::FindFileOpener(const char16_t* name) {
    for (u32 i = 0; i < fileOpeners.GetLength(); ++i) {
        const NamedObjectEntry* entry = fileOpeners.GetAt(i);
        if (entry && entry->name.CompareWide(name ? name : u"") == 0)
            return static_cast<int>(i);
    }
    return -1;
}

SFileOpener* SEnvironment::GetFileOpener(u32 index) {
    return OpenerOf(fileOpeners.GetAt(index));
}

// An opener without a name is reported like a missing entry: false, with out unchanged.
bool SEnvironment::GetFileOpenerName(SString& out, u32 index) {
    const NamedObjectEntry* entry = fileOpeners.GetAt(index);
    if (!entry || entry->name.GetLength() == 0)
        return false;
    out = entry->name;
    return true;
}

// Takes over opener in every case, so callers must not delete it afterwards. The name is not
// checked for duplicates: a second opener of the same name stays hidden from FindFileOpener until
// the first is removed.
void SEnvironment::AddFileOpener(SFileOpener* opener, const char16_t* name) {
    auto* entry = new NamedObjectEntry;
    if (!entry) {
        delete opener;
        return;
    }
    entry->name = name ? name : u"";
    entry->object = opener;
    NBX_IGNORE_STATUS(fileOpeners.Add(entry), "a list that cannot grow deletes the entry");
}

int SEnvironment::RemoveFileOpener(const char16_t* name) {
    const int index = FindFileOpener(name);
    if (index < 0)
        return -1;
    fileOpeners.RemoveAt(static_cast<u32>(index));
    return 0;
}

void SEnvironment::EnableFileOpener(const char16_t* name, bool enable) {
    const int index = FindFileOpener(name);
    // The entry needs no null check, since FindFileOpener only gives the index of an entry that
    // exists.
    if (index >= 0)
        fileOpeners.GetAt(static_cast<u32>(index))->disabled = !enable;
}

void SEnvironment::SetSaveDirectoryOpener(SFileOpener* opener) {
    // Setting the opener already in use must not delete it, or saveDirectory would point to a
    // destroyed object.
    if (opener != saveDirectory)
        delete saveDirectory;
    saveDirectory = opener;
    hasSaveDirectory = opener != nullptr;
}

SFileOpener* SEnvironment::CreateDirectoryOpener(const char16_t* path, bool fragment, int) {
    if (!path)
        return nullptr;
    if (fragment)
        return SFragmentFileOpener::Create(path);
    return SOffsetFileOpener::Create(path);
}

// Openers are shared: one is kept for each base path and handed out again on the next call. The
// list owns them, so a caller must not delete what it gets.
SOffsetFileOpener* SEnvironment::GetDirectoryOpener(const char16_t* folder) {
    const char16_t* base = folder ? folder : u"";
    for (u32 i = 0; i < directoryOpeners.GetLength(); ++i) {
        SOffsetFileOpener* opener = directoryOpeners.GetAt(i);
        if (opener && opener->GetBasePath().CompareWide(base) == 0)
            return opener;
    }
    auto* opener = new SOffsetFileOpener(base, u'/', new SStandardFileOpener, true);
    if (!opener || directoryOpeners.Add(opener) < 0)  // a list that cannot grow deletes it
        return nullptr;
    return opener;
}

// The archive returned belongs to the caller. Until it is open, the streams made on the way belong
// to this method, and each failing branch deletes what it holds.
TAVIK::ZGLArchiveFile* SEnvironment::OpenArchiveFile(const char16_t* path, const char16_t* key,
                                                     bool fragment, int cacheSize) {
    if (!path)
        return nullptr;
    SFileInterface* file = SFileOpener::GlobalOpenFile(path, kOpenRead);
    if (!file)
        return nullptr;
    SStopwatch stopwatch;
    SArray<unsigned char> ansi;
    const char* tracePath = SString(path).ToAnsi(ansi);
    if (fragment) {
        // The parts of a fragmented archive are looked for in the folder of the archive's own
        // path, through the shared opener of that folder.
        SOffsetFileOpener* place = GetDirectoryOpener(SString(path).GetFileDirectory(0).GetText());
        auto* joined = new SFragmentFile;
        const bool opened = joined && place && joined->Open(file, place) == NBX_SUCCESS;
        delete file;  // the list is read
        if (!opened) {
            delete joined;
            nbxDebugTrace("failed to open archive %s\n", tracePath);
            return nullptr;
        }
        // Zero or less, such as the -1 that stands for an absent "fragment_cache", leaves the
        // cache maximum as SFragmentFile set it.
        if (cacheSize > 0)
            joined->SetCacheMaximum(static_cast<u32>(cacheSize));
        // From here file means the joined stream, so the code below treats whole and fragmented
        // archives alike.
        file = joined;
    }
    auto* archive = new TAVIK::ZGLArchiveFile;
    if (!archive || archive->Open(file, true, 0, nullptr) != NBX_SUCCESS) {
        delete archive;
        delete file;
        nbxDebugTrace("failed to open archive %s\n", tracePath);
        return nullptr;
    }
    archive->password = key ? key : u"";
    nbxDebugTrace("open archive %s : %f [ms]\n", tracePath, stopwatch.GetElapsedMillisecondsReal());
    return archive;
}

void SEnvironment::OnSaveDirElement(SXMLDocument& element) {
    SString path;
    element.GetAttributeString(path, u"path", u"");
    ExpandPathVariables(path);
    acceptOtherDir = element.GetAttribute(u"accept_other_dir") &&
                     element.GetAttribute(u"accept_other_dir")->CompareWide(u"true") == 0;
    // The opener comes before the record, because the download record belongs to the save
    // directory. A second "save_dir" element replaces the first.
    SetSaveDirectoryOpener(CreateDirectoryOpener(path.GetText(), false, -1));
    NBX_IGNORE_STATUS(LoadDownloadRecord(), "a new save directory may have none yet");
}

void SEnvironment::OnFileElement(SXMLDocument& element) {
    SString path, id;
    element.GetAttributeString(path, u"path", u"");
    ExpandPathVariables(path);
    element.GetAttributeString(id, u"id", u"");
    const SString* fragmentText = element.GetAttribute(u"fragment");
    const bool fragment = fragmentText && fragmentText->CompareWide(u"true") == 0;
    const int cacheSize =
        fragment ? static_cast<int>(element.GetAttributeInteger(u"fragment_cache", -1)) : -1;
    // The folder itself is mounted under id first. Its "file" children are then listed as copies
    // to be placed in that same folder.
    if (SFileOpener* opener = CreateDirectoryOpener(path.GetText(), fragment, cacheSize))
        AddFileOpener(opener, id.GetText());
    OnFileEntries(element, id, path);
}

void SEnvironment::OnArchiveElement(SXMLDocument& element) {
    SString path, id, key;
    element.GetAttributeString(path, u"path", u"");
    ExpandPathVariables(path);
    element.GetAttributeString(id, u"id", u"");
    element.GetAttributeString(key, u"key", u"");
    // Such an archive may not be on disk yet, so it is only listed, and PrepareLocalStorage mounts
    // it once its copy is there. Dynamic loading needs an id, as the waiting entry is found by
    // nothing else.
    if (element.GetAttribute(u"download") || element.GetChildByTag(u"file")) {
        const SString* loadDynamic = element.GetAttribute(u"load_dynamic");
        OnLocalStorageArchive(
            element, id, path, key,
            loadDynamic && loadDynamic->CompareWide(u"true") == 0 && id.GetLength() > 0);
        return;
    }
    const SString* fragmentText = element.GetAttribute(u"fragment");
    const bool fragment = fragmentText && fragmentText->CompareWide(u"true") == 0;
    const i64 cache = fragment ? element.GetAttributeInteger(u"fragment_cache", -1) : -1;
    // Checked before narrowing: 4294967297 would turn into 1 as an int, but gives -1 here.
    const int cacheSize = cache >= -1 && cache <= 0x7FFFFFFF ? static_cast<int>(cache) : -1;
    if (TAVIK::ZGLArchiveFile* archive =
            OpenArchiveFile(path.GetText(), key.GetText(), fragment, cacheSize))
        AddFileOpener(archive, id.GetText());
}

}  // namespace SSystem
