// Local storage: the entries made from the settings, the checks that decide
// which local copies are missing or out of date, the question to the user,
// and mounting what was brought in.
#include "codec/archive/zgl_archive_file.h"
#include "codec/checksum/crc32.h"
#include "environment/core/environment.h"
#include "environment/core/file_information.h"
#include "environment/core/local_storage_internal.h"
#include "environment/core/named_file.h"
#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {

// Brings the archives and files named by the settings to their local places and mounts the
// archives. The element handlers put entries into localStorage, or into pending when an archive is
// to wait until LoadDynamicArchive asks for it. PrepareLocalStorage then does the work: it
// compares each entry with the download record and the file on disk, asks the user, fetches,
// checks again, mounts and empties the list. The needsCheck and upToDate flags of an entry carry
// what one pass found out into the next.
constexpr u32 kBlockSize = 65536;

bool StorageFlagIsTrue(const SXMLDocument& element, const char16_t* name) {
    const SString* value = element.GetAttribute(name);
    return value && value->CompareWide(u"true") == 0;
}

// Absent, negative and over 32 bits all give 0. Where a real 0 must be told from a missing value,
// the callers also ask GetAttribute.
u32 HexAttribute(const SXMLDocument& element, const char16_t* name) {
    const i64 value = element.GetAttributeHex(name, 0);
    return value >= 0 && value <= 0xFFFFFFFF ? static_cast<u32>(value) : 0;
}

u64 SizeAttribute(const SXMLDocument& element, const char16_t* name) {
    const i64 value = element.GetAttributeInteger(name, 0);
    return value >= 0 ? static_cast<u64>(value) : 0;
}

}  // namespace

// Whatever has neither prefix is counted by CountFilesToFetch as a copy, not a download.
bool IsDownloadSource(const SString& source) {
    return source.ComparePrefixNoCase(u"http://") == 0 ||
           source.ComparePrefixNoCase(u"https://") == 0;
}

SString EntryName(const SEnvironment::ArchiveEntry& entry) {
    if (entry.displayName.GetLength() > 0)
        return entry.displayName;
    // Without a display name the user sees the file name only: "data\a.arc" shows as "a.arc".
    return entry.target.Middle(entry.target.FindFileNameIndex(0));
}

// ---- entries ----

SEnvironment::ArchiveEntry* SEnvironment::AddDownloadEntry(const char16_t* id,
                                                           const char16_t* displayName,
                                                           const char16_t* target,
                                                           const char16_t* downloadUrl,
                                                           const char16_t* key, bool updatable) {
    // Source, crc and size stay empty here; CheckEntry fills them later from the download record
    // or the server's answer. Null comes back when AddFileEntry refuses the id.
    ArchiveEntry* entry = AddFileEntry(id, displayName, target, nullptr, key, 0, 0);
    if (entry) {
        entry->download = true;
        entry->downloadUrl = downloadUrl ? downloadUrl : u"";
        entry->updatable = updatable;
    }
    return entry;
}

SEnvironment::ArchiveEntry* SEnvironment::AddFileEntry(const char16_t* id,
                                                       const char16_t* displayName,
                                                       const char16_t* target,
                                                       const char16_t* source, const char16_t* key,
                                                       u32 crc, u64 size) {
    const SString name(id ? id : u"");
    // An id can be mounted or listed only once. A second request gets null and the first entry
    // stays as it is.
    if (FindFileOpener(name.GetText()) >= 0)
        return nullptr;
    for (const auto& existing : localStorage)
        if (existing->id.IsEqual(name))
            return nullptr;
    auto entry = std::make_unique<ArchiveEntry>();
    entry->mount = true;
    entry->id = name;
    entry->displayName = displayName ? displayName : u"";
    entry->target = target ? target : u"";
    entry->source = source ? source : u"";
    // Only the source is expanded here. The target is stored as passed, so the caller has to
    // expand it first, as OnArchiveElement does.
    ExpandPathVariables(entry->source);
    entry->key = key ? key : u"";
    entry->crc = crc;
    entry->size = size;
    // The vector holds unique pointers, so the address returned stays valid while the list grows.
    // It ends when PrepareLocalStorage clears the list.
    localStorage.push_back(std::move(entry));
    return localStorage.back().get();
}

SEnvironment::ArchiveEntry* SEnvironment::FindPendingEntry(const SString& id) {
    for (const auto& entry : pending)
        if (entry->id.IsEqual(id))
            return entry.get();
    return nullptr;
}

std::unique_ptr<SEnvironment::ArchiveEntry> SEnvironment::MakeArchiveEntry(SXMLDocument& element,
                                                                           const SString& id,
                                                                           const SString& path,
                                                                           const SString& key) {
    auto entry = std::make_unique<ArchiveEntry>();
    entry->mount = true;
    entry->id = id;
    entry->target = path;
    entry->key = key;
    element.GetAttributeString(entry->displayName, u"display_name", u"");
    entry->updatable = StorageFlagIsTrue(element, u"updatable");
    // "download" wins: with both present the "file" child is not read.
    if (const SString* url = element.GetAttribute(u"download")) {
        entry->download = true;
        entry->downloadUrl = *url;
    } else if (const SXMLDocument* file = element.GetChildByTag(u"file")) {
        // Kept as written: AddFileEntry expands it (once).
        file->GetAttributeString(entry->source, u"path", u"");
        entry->crc = HexAttribute(*file, u"crc");
        entry->size = SizeAttribute(*file, u"size");
    }
    return entry;
}

void SEnvironment::OnLocalStorageArchive(SXMLDocument& element, const SString& id,
                                         const SString& path, const SString& key,
                                         bool loadDynamic) {
    std::unique_ptr<ArchiveEntry> made = MakeArchiveEntry(element, id, path, key);
    // Here made only carries the parsed attributes; the entry that is listed is built anew by the
    // Add methods, which also check the id.
    if (!loadDynamic) {
        ArchiveEntry* entry =
            made->download
                ? AddDownloadEntry(id.GetText(), made->displayName.GetText(), path.GetText(),
                                   made->downloadUrl.GetText(), key.GetText(), made->updatable)
                : AddFileEntry(id.GetText(), made->displayName.GetText(), path.GetText(),
                               made->source.GetText(), key.GetText(), made->crc, made->size);
        NBX_IGNORE_STATUS(entry, "null: mounted or listed already");
        return;
    }
    // The first entry of an id is kept, and a later element with the same id is dropped. The entry
    // stays in pending even if the archive is mounted below.
    ArchiveEntry* entry = FindPendingEntry(id);
    if (!entry) {
        pending.push_back(std::move(made));
        entry = pending.back().get();
    }
    // Mounted now only when the copy already here is current by the record.
    ArchiveEntry probe = *entry;
    // Recorded values go into the copy, so the pending entry stays as the settings gave it. An
    // updatable download gets none: its size stays 0, so a local copy with any content counts as
    // out of date and is not mounted before the server has been asked.
    if (probe.download && !probe.updatable) {
        if (const SXMLDocument* record = FindDownloadRecord(probe.target)) {
            record->GetAttributeString(probe.source, u"url", u"");
            probe.crc = HexAttribute(*record, u"crc");
            probe.size = SizeAttribute(*record, u"size");
        }
    }
    // With trustRecord set, the length and the recorded crc decide and the file's content is not
    // read. False means that the local copy can be used.
    if (FindFileOpener(id.GetText()) < 0 && !CheckLocalFile(probe, true, nullptr)) {
        if (TAVIK::ZGLArchiveFile* archive =
                OpenArchiveFile(probe.target.GetText(), probe.key.GetText(), false, -1))
            AddFileOpener(archive, id.GetText());
    }
}

void SEnvironment::OnFileEntries(SXMLDocument& element, const SString& id, const SString& path) {
    for (u32 i = 0; i < element.GetChildCount(); ++i) {
        SXMLDocument* child = element.GetChildAt(i);
        if (!child || child->GetKind() != SXMLDocument::typeElement ||
            child->GetTag().CompareWide(u"file") != 0)
            continue;
        // Added without the id check of AddFileEntry, because all files of one folder share the
        // folder's id. The mount flag is not set as it is for archives, since OnFileElement has
        // already added an opener for the folder.
        auto entry = std::make_unique<ArchiveEntry>();
        entry->id = id;
        child->GetAttributeString(entry->source, u"path", u"");
        ExpandPathVariables(entry->source);
        // Only the file name of the source is kept: "D:\cd\a.dat" for the folder "C:\g" gets the
        // target "C:\g\a.dat".
        entry->target = path.CombinePath(
            entry->source.Middle(entry->source.FindFileNameIndex(0)).GetText(), u'\\');
        child->GetAttributeString(entry->displayName, u"display_name", u"");
        entry->crc = HexAttribute(*child, u"crc");
        entry->size = SizeAttribute(*child, u"size");
        localStorage.push_back(std::move(entry));
    }
}

void SEnvironment::LoadDynamicArchive(const char16_t* id) {
    const SString name(id ? id : u"");
    // Does nothing for an id already mounted or while no dynamic document is loaded. Otherwise the
    // archive is only listed here; a later PrepareLocalStorage fetches and mounts it.
    if (FindFileOpener(name.GetText()) >= 0 || !dynamicRoot)
        return;
    const ArchiveEntry* entry = FindPendingEntry(name);
    if (!entry)
        return;
    ArchiveEntry* added =
        entry->download
            ? AddDownloadEntry(name.GetText(), entry->displayName.GetText(),
                               entry->target.GetText(), entry->downloadUrl.GetText(),
                               entry->key.GetText(), entry->updatable)
            : AddFileEntry(name.GetText(), entry->displayName.GetText(), entry->target.GetText(),
                           entry->source.GetText(), entry->key.GetText(), entry->crc, entry->size);
    // Null means the id was listed already. The flag makes MountLocalStorageArchives write the
    // archive into the dynamic document.
    if (added)
        added->remember = true;
}

// ---- checks ----

int SEnvironment::CountFilesToFetch(FetchTotals& totals, SProgressiveUserInterface* ui) {
    // Cleared first, because PrepareLocalStorage passes the same totals to each count. The result
    // is the number of files to fetch, or -1 when an entry could not be checked or the user
    // cancelled.
    totals = FetchTotals{};
    NBX_IGNORE_STATUS(ui->SetCaption(kTextChecking), "the progress window shows what it can");
    NBX_IGNORE_STATUS(ui->SetMessage(u""), "the progress window shows what it can");
    NBX_IGNORE_STATUS(ui->SetStatus(0, 1), "the progress window shows what it can");
    int count = 0;
    for (const auto& entry : localStorage) {
        // Entries settled in an earlier pass are not looked at again.
        if (entry->upToDate)
            continue;
        NBX_IGNORE_STATUS(ui->SetMessage(EntryName(*entry).GetText()),
                          "the progress window shows what it can");
        // Has to come before CheckLocalFile, which compares the file with the size and crc that
        // this call may fill in, and reads its content only if this call has set needsCheck.
        if (CheckEntry(*entry, ui) != 0)
            return -1;
        const bool needed = CheckLocalFile(*entry, false, ui);
        // Asked before needed is used: a check cut short by the user returns false, which would
        // otherwise read as "nothing to fetch".
        if (ui->IsCanceled())
            return -1;
        if (!needed)
            continue;
        ++count;
        if (IsDownloadSource(entry->source)) {
            ++totals.downloads;
            totals.downloadBytes += entry->size;
        } else {
            ++totals.copies;
            totals.copyBytes += entry->size;
        }
    }
    return count;
}

int SEnvironment::CheckEntry(ArchiveEntry& entry, SProgressiveUserInterface* ui) {
    // A download that is not updatable takes its values from the record of an earlier start,
    // without asking the server. An updatable one skips this and asks.
    if (entry.download && entry.source.GetLength() == 0 && !entry.updatable) {
        if (const SXMLDocument* record = FindDownloadRecord(entry.target)) {
            record->GetAttributeString(entry.source, u"url", u"");
            entry.crc = HexAttribute(*record, u"crc");
            entry.size = SizeAttribute(*record, u"size");
        }
    }
    // Once filled, the source stays with the entry, so the count after the fetch does not ask the
    // server again.
    if (entry.source.GetLength() == 0) {
        SXMLDocument document;
        FileInformation information;
        if (!FetchFileInformation(entry.downloadUrl, document) ||
            !ReadFileInformation(document, entry.downloadUrl, information) ||
            information.source.GetLength() == 0) {
            NBX_IGNORE_STATUS(ui->Ask(kTextNoFileInformation, caption.GetText(), kMessageOk),
                              "the progress window shows what it can");
            return 1;
        }
        entry.source = information.source;
        entry.crc = information.crc;
        entry.size = information.size;
    }
    SXMLDocument* record = GetOrAddDownloadRecord(entry.target);
    // The presence tests matter because a missing attribute reads as 0 and would match an entry
    // whose crc or size is 0. On a match needsCheck is left alone, and CheckLocalFile is content
    // with the right length unless an earlier pass set the flag.
    if (record && HexAttribute(*record, u"crc") == entry.crc && record->GetAttribute(u"crc") &&
        SizeAttribute(*record, u"size") == entry.size && record->GetAttribute(u"size"))
        return 0;
    SArray<unsigned char> ansi;
    nbxDebugTrace("needs to update %s\n", entry.source.ToAnsi(ansi));
    // The record takes the new values at once, so the next pass will find it matching. This flag
    // is what still tells that the file's content has not been compared.
    entry.needsCheck = true;
    if (record) {
        record->SetAttribute(u"url", entry.source);
        record->SetAttributeHex(u"crc", entry.crc);
        record->SetAttributeInteger(u"size", static_cast<i64>(entry.size));
    }
    return 0;
}

bool SEnvironment::CheckLocalFile(ArchiveEntry& entry, bool trustRecord,
                                  SProgressiveUserInterface* ui) {
    // The tests run from cheap to costly: existence, length, then either the recorded crc or a CRC
    // over the whole file. True means the copy has to be fetched.
    SFileInterface* file = OpenNamedFile(entry.target.GetText(), kOpenRead);
    if (!file)
        return true;
    const SString name = EntryName(entry);
    if (ui)
        NBX_IGNORE_STATUS(ui->SetMessage(name.ConcatWide(u" ...").GetText()),
                          "the progress window shows what it can");
    const u64 length = file->GetLength();
    bool needed = false;
    if (length != entry.size) {
        needed = true;
    } else if (trustRecord) {
        const SXMLDocument* record = FindDownloadRecord(entry.target);
        needed =
            !(record && record->GetAttribute(u"crc") && HexAttribute(*record, u"crc") == entry.crc);
    } else if (entry.needsCheck) {
        std::unique_ptr<u8[]> block(new (std::nothrow) u8[kBlockSize]);
        ZerovaCL::CRC32Context crc;
        u64 done = 0;
        bool cancelled = !block;
        while (!cancelled) {
            const u32 got = file->Read(block.get(), kBlockSize);
            if (got == 0)
                break;
            crc.Update(block.get(), got);
            done += got;
            if (ui) {
                // Shown in MiB, as byte counts can exceed a u32: 5 GiB is 5368709120 bytes but
                // only 5120 here.
                NBX_IGNORE_STATUS(
                    ui->SetStatus(static_cast<u32>(done >> 20), static_cast<u32>(length >> 20)),
                    "the progress window shows what it can");
                cancelled = ui->IsCanceled();
            }
        }
        // A cancelled check proves nothing, so neither flag changes. The length is compared again
        // below because a read that fails midway also ends the loop, with fewer bytes done.
        if (cancelled) {
            needed = false;
        } else if (done == length && crc.GetValue() == entry.crc) {
            // Both flags change together: the content has been compared once, and later counts
            // skip the entry.
            entry.needsCheck = false;
            entry.upToDate = true;
        } else {
            needed = true;
        }
    } else {
        // The length fits and the record had the same crc and size, so the content is not read.
        entry.upToDate = true;
    }
    delete file;
    return needed;
}

// ---- preparation ----

int SEnvironment::PrepareLocalStorage(bool noConfirm, SProgressiveUserInterface* ui) {
    // Returns 0 when done, 1 when a check failed or was cancelled or a copy is still missing, 2
    // when the user declined, and otherwise the code of DownloadToLocalStorage. The early returns
    // with 1 or a fetch code leave the list in place, so a later call can try again.
    if (localStorage.empty())
        return 0;
    // The environment is itself a progress interface and serves when the caller gives none.
    if (!ui)
        ui = this;
    NBX_IGNORE_STATUS(LoadDownloadRecord(), "a first start has none");
    NBX_IGNORE_STATUS(ui->Begin(), "the progress window shows what it can");
    FetchTotals totals;
    int count = CountFilesToFetch(totals, ui);
    ui->End();
    int result = 0;
    for (;;) {
        if (count < 0)
            return 1;
        if (count == 0)
            break;
        if (!noConfirm) {
            // At least one total is above 0 here, because count is. One download and two copies
            // ask with ID_CONFIRM_DOWNLOAD_AND_COPY, two copies alone with ID_CONFIRM_INIT_COPY.
            const char16_t* id = totals.downloads == 0 ? u"ID_CONFIRM_INIT_COPY"
                                 : totals.copies > 0   ? u"ID_CONFIRM_DOWNLOAD_AND_COPY"
                                                       : u"ID_CONFIRM_DOWNLOAD";
            const char16_t* fallback = totals.downloads == 0 ? kTextConfirmCopy
                                       : totals.copies > 0   ? kTextConfirmDownloadAndCopy
                                                             : kTextConfirmDownload;
            SString text;
            GetText(text, id, fallback);
            const SString files(count, 0, 10);
            // Whole MiB, rounded down: 5000000 bytes show as 4, and anything below 1048576 as 0.
            const SString megabytes(
                static_cast<i64>((totals.downloadBytes + totals.copyBytes) / 1048576), 0, 10);
            // The last pair turns a backslash followed by "n", as a settings text can spell it,
            // into a real line break.
            SString::ReplacePair pairs[] = {
                {u"%(0)", files.GetText()}, {u"%(1)", megabytes.GetText()}, {u"\\n", u"\n"}};
            SString::SortReplaceTable(pairs, 3);
            text = text.ReplaceByTable(pairs, 3);
            // Declining leaves the loop but not the method: the archives whose copies can be
            // opened are still mounted below, and the result is 2.
            if (ui->Ask(text.GetText(), caption.GetText(), kMessageOkCancel) != kAnswerOk) {
                result = 2;
                break;
            }
        }
        // Both ways out of the fetch call End, so the next question or return does not leave a
        // progress display begun.
        NBX_IGNORE_STATUS(ui->Begin(), "the progress window shows what it can");
        const int fetched = DownloadToLocalStorage(ui);
        if (fetched != 0) {
            ui->End();
            return fetched;
        }
        const int left = CountFilesToFetch(totals, ui);
        ui->End();
        // Every fetched copy was checked while it was written; one that
        // still reads as missing was written where it is not found, and
        // fetching it again would repeat without end.
        if (left > 0) {
            NBX_IGNORE_STATUS(ui->Ask(kTextWriteFailed, caption.GetText(), kMessageOk),
                              "the progress window shows what it can");
            return 1;
        }
        // Only 0 or -1 gets here: 0 ends the loop, and -1 makes the next turn return 1.
        count = left;
    }
    // Mounting comes first because it reads the entries that are cleared below, and because it
    // adds the remembered archives to the dynamic document before that is saved.
    MountLocalStorageArchives();
    NBX_IGNORE_STATUS(SaveDownloadRecord(), "silent: the next start checks again");
    localStorage.clear();
    if (dynamicRoot)
        NBX_IGNORE_STATUS(SaveDynamicEnvironment(),
                          "silent: written again after the next preparation");
    return result;
}

void SEnvironment::MountLocalStorageArchives() {
    for (const auto& entry : localStorage) {
        if (!entry->mount)
            continue;
        // An archive that does not open is passed over and the rest are still mounted.
        if (TAVIK::ZGLArchiveFile* archive =
                OpenArchiveFile(entry->target.GetText(), entry->key.GetText(), false, -1))
            AddFileOpener(archive, entry->id.GetText());
        if (entry->remember)
            RememberArchive(*entry);
    }
}

void SEnvironment::RememberArchive(const ArchiveEntry& entry) {
    if (!dynamicRoot)
        return;
    // Looks for an "archive" element with the same id, so that an archive remembered at an earlier
    // start is not written twice.
    for (u32 i = 0; i < dynamicRoot->GetChildCount(); ++i) {
        const SXMLDocument* child = dynamicRoot->GetChildAt(i);
        const SString* id = child ? child->GetAttribute(u"id") : nullptr;
        if (child && child->GetKind() == SXMLDocument::typeElement &&
            child->GetTag().CompareWide(u"archive") == 0 && id && id->IsEqual(entry.id))
            return;
    }
    auto* archive = new SXMLDocument;
    if (!archive)
        return;
    archive->SetKind(SXMLDocument::typeElement);
    archive->SetTag(u"archive");
    archive->SetAttribute(u"id", entry.id);
    archive->SetAttribute(u"path", entry.target);
    // No "key": the file lies in the user's folder in the clear; the next
    // start takes the key from the settings' entry of the same id.
    archive->SetAttribute(u"display_name", entry.displayName);
    // Written only when true, since MakeArchiveEntry reads a missing "updatable" as false.
    if (entry.updatable)
        archive->SetAttribute(u"updatable", u"true");
    if (entry.download) {
        // The element gets the form that MakeArchiveEntry reads: a "download" attribute, or else a
        // "file" child with path, crc and size. A change to one side needs the same change on the
        // other.
        archive->SetAttribute(u"download", entry.downloadUrl);
    } else {
        auto* file = new SXMLDocument;
        if (file) {
            file->SetKind(SXMLDocument::typeElement);
            file->SetTag(u"file");
            file->SetAttribute(u"path", entry.source);
            // The number formats have to match the readers: HexAttribute takes the crc as
            // hexadecimal and SizeAttribute takes the size as a plain integer.
            file->SetAttributeHex(u"crc", entry.crc);
            file->SetAttributeInteger(u"size", static_cast<i64>(entry.size));
            NBX_IGNORE_STATUS(archive->AddChild(file), "a child that cannot be stored is deleted");
        }
    }
    // Attached last, when the element is complete. From this call on it belongs to the tree and
    // must not be deleted here.
    NBX_IGNORE_STATUS(dynamicRoot->AddChild(archive), "a child that cannot be stored is deleted");
}

}  // namespace SSystem
