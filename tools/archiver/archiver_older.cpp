// The older archive class (TAVIKArchive on the base library's files): its
// writer for "create" and its reader for list, test and extract. Its names
// and passwords are ANSI text.
#include <cstring>
#include <system_error>
#include <vector>

#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "codec/archive/archive_entry_name.h"
#include "codec/archive/tavik_archive.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

namespace {

// Writes a scanned source tree into a TAVIKArchive and reads such an archive back level by level.
// The writer fills a folder's list before entering it, then copies each file in blocks of this
// size (64 KiB) between OpenEntry and CloseEntry, and recurses into subfolders. Names and the
// password must survive conversion to the ANSI code page, otherwise the run stops with a message.
// The reader moves one current position with Enter, Leave, OpenEntry and CloseEntry, so these
// calls must be paired and nested.
constexpr u32 kOlderBlock = 0x10000;

// The ANSI spelling of a name, when the code page can spell it exactly.
[[nodiscard]] bool ToAnsi(const std::u16string& text, EString& out) {
    out = EString(text.c_str(), static_cast<i32>(text.size()));
    // Converts back and compares: a character the code page lacks does not return as itself, so
    // the texts differ. On false, out still holds the inexact spelling and must not be used.
    const EWideString back(out.GetText());
    return std::u16string(back.GetText(), back.GetLength()) == text;
}

// Makes one archive per object. The options and the reporter are held by reference and must
// outlive it.
class OlderWriter {
public:
    OlderWriter(const Options& options, Reporter& reporter)
        : options_(options), reporter_(reporter) {}

    [[nodiscard]] bool Write(const SourceNode& root, ERawFile& file, const fs::path& path) {
        // Done before anything is written, so a password that cannot be spelled leaves the file
        // untouched. WriteFile later uses the converted text.
        if (options_.hasPassword && !ToAnsi(options_.password, password_)) {
            reporter_.Error("the ANSI code page cannot spell the password");
            return false;
        }
        TAVIKArchive::EDirectory list;
        if (!FillList(root, list))
            return false;
        bool ok = archive_.Open(&file, &list) == NBX_SUCCESS;
        if (!ok)
            reporter_.Error("cannot write the archive's root list");
        // The && chain stops at the first failure, and the step that failed has already reported
        // it.
        ok = ok && WriteLevel(root, "");
        // Leaving the root writes its final list and the header: the one
        // place where a failure of the last writes shows.
        if (ok && archive_.LeaveDirectory() != NBX_SUCCESS) {
            reporter_.Error("cannot finish " + Describe(path));
            ok = false;
        }
        // Reached after success and failure alike once Open was tried, while the list and the file
        // given to Open still exist.
        archive_.Close();
        return ok;
    }

private:
    // Checks and lists one level only. A bad name in a deeper folder therefore shows when the walk
    // reaches that folder, perhaps after other files were written; CreateWith then drops the
    // staged file.
    [[nodiscard]] bool FillList(const SourceNode& level, TAVIKArchive::EDirectory& list) {
        for (const SourceNode& node : level.children) {
            EString ansi;
            if (!ToAnsi(node.name, ansi)) {
                reporter_.Error("the ANSI code page cannot spell the name " + Describe(node.path) +
                                " (the newer class takes any name: --class newer)");
                return false;
            }
            auto* info = new TAVIKArchive::FILE_INFO;
            // Until the info is passed to SetAt it belongs to this method, so a failed SetName
            // deletes it here.
            if (!info || !info->SetName(ansi.GetText())) {
                delete info;
                reporter_.Error("out of memory");
                return false;
            }
            // Folders carry size 0 and type 0; the chosen encode type goes to files only.
            info->size = node.directory ? 0 : node.size;
            info->attributes = node.directory ? TAVIKArchive::kAttributeDirectory : 0;
            info->encodeType = node.directory ? 0 : options_.encodeType;
            std::memcpy(info->time, node.time, sizeof(info->time));
            if (list.SetAt(ansi.GetText(), info) < 0) {
                reporter_.Error("out of memory");
                return false;
            }
        }
        return true;
    }

    // Goes depth first, in the order of the scanned children. The caller must have passed this
    // same level through FillList and opened or entered it with that list.
    [[nodiscard]] bool WriteLevel(const SourceNode& level, const std::string& prefix) {
        for (const SourceNode& node : level.children) {
            // Needs no check here: FillList has already proved that each name of this level
            // converts exactly, and the same conversion gives the same key again.
            const EString ansi(node.name.c_str(), static_cast<i32>(node.name.size()));
            const std::string where = prefix + ToUTF8(node.name);
            if (node.directory) {
                TAVIKArchive::EDirectory list;
                if (!FillList(node, list))
                    return false;
                // Takes the filled list along, so the folder's entries are known before their
                // contents follow.
                if (archive_.EnterDirectory(ansi.GetText(), &list) != NBX_SUCCESS) {
                    reporter_.Error("cannot write the folder " + where);
                    return false;
                }
                if (!WriteLevel(node, where + "/"))
                    return false;
                if (archive_.LeaveDirectory() != NBX_SUCCESS) {
                    reporter_.Error("cannot finish the folder " + where);
                    return false;
                }
                continue;
            }
            if (!WriteFile(node, ansi, where))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool WriteFile(const SourceNode& node, const EString& ansi,
                                 const std::string& where) {
        ERawFile source;
        // Opened ahead of the archive entry: if the source cannot be read, no entry has to be
        // closed again.
        if (OpenRawFile(source, node.path, NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS) {
            reporter_.Error("cannot open " + Describe(node.path));
            return false;
        }
        // Null stands for no password, so one that was given but is empty still arrives as text.
        const char* password = options_.hasPassword ? password_.GetText() : nullptr;
        if (archive_.OpenEntry(ansi.GetText(), password, 0) != NBX_SUCCESS) {
            reporter_.Error("cannot write the entry " + where);
            return false;
        }
        std::vector<u8> buffer(kOlderBlock);
        for (;;) {
            // Looked at before each block, so even a very large file stops soon. The entry is
            // closed on the way out and its status dropped, since the run fails anyway.
            if (InterruptRequested()) {
                reporter_.Error("interrupted");
                NBX_IGNORE_STATUS(archive_.CloseEntry(), "the run already fails as interrupted");
                return false;
            }
            const u32 got = source.Read(buffer.data(), kOlderBlock);
            if (got == 0)
                break;
            // A short write counts as a failure, as the missing bytes would shift everything after
            // them.
            if (archive_.Write(buffer.data(), got) != got) {
                reporter_.Error("cannot write the entry " + where);
                NBX_IGNORE_STATUS(archive_.CloseEntry(),
                                  "already failing: the first error is reported");
                return false;
            }
            // Bytes count per block, so the progress line moves within a large file; the entry
            // itself counts only after CloseEntry has succeeded.
            reporter_.Progress(got, false);
        }
        if (archive_.CloseEntry() != NBX_SUCCESS) {
            reporter_.Error("cannot finish the entry " + where);
            return false;
        }
        reporter_.Progress(0, true);
        return true;
    }

    const Options& options_;
    Reporter& reporter_;
    EString password_;
    TAVIKArchive archive_;
};

// OpenWith hands this out only after Open returned true, so the other methods may assume an open
// archive.
class OlderReader : public ArchiveReader {
public:
    [[nodiscard]] bool Open(const fs::path& path, const std::u16string* password,
                            Reporter& reporter) {
        if (password) {
            hasPassword_ = true;
            // The password goes through the same exact conversion as in the writer; an inexact one
            // would be a different password.
            if (!ToAnsi(*password, password_)) {
                reporter.Error("the ANSI code page cannot spell the password");
                return false;
            }
        }
        if (OpenRawFile(file_, path, NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS) {
            reporter.Error("cannot open " + Describe(path));
            return false;
        }
        // A null list opens what is there for reading; the writer passes its root list at this
        // point instead.
        if (archive_.Open(&file_, nullptr) != NBX_SUCCESS) {
            reporter.Error("not an archive, or a damaged one: " + Describe(path));
            return false;
        }
        return true;
    }

    [[nodiscard]] bool List(std::vector<ListedEntry>& out) override {
        out.clear();
        TAVIKArchive::EDirectory list;
        if (archive_.ListCurrentDirectory(list) != NBX_SUCCESS)
            return false;
        for (u32 i = 0; i < list.GetCount(); ++i) {
            const TAVIKArchive::FILE_INFO* info = list.GetInfo(i);
            ListedEntry entry;
            entry.rawName = list.GetName(i);
            // A refused name leaves an empty string but keeps the entry in the list, so callers
            // must test name before building a path from it.
            if (!TAVIK::DecodeArchiveEntryNameAnsi(entry.rawName, entry.name))
                entry.name.clear();
            entry.directory = info->IsDirectory();
            entry.size = info->size;
            entry.encodeType = info->encodeType;
            entry.checked = TAVIKArchive::HasCheckValue(*info);
            out.push_back(std::move(entry));
        }
        return true;
    }

    bool Enter(const ListedEntry& entry) override {
        // The stored bytes are passed back unchanged, so the lookup does not depend on how the
        // name was decoded.
        return archive_.EnterDirectory(entry.rawName.c_str(), nullptr) == NBX_SUCCESS;
    }
    [[nodiscard]] bool Leave() override { return archive_.LeaveDirectory() == NBX_SUCCESS; }
    [[nodiscard]] bool OpenEntry(const ListedEntry& entry) override {
        const char* password = hasPassword_ ? password_.GetText() : nullptr;
        return archive_.OpenEntry(entry.rawName.c_str(), password, 1) == NBX_SUCCESS;
    }
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override {
        return archive_.Read(buffer, bytes);
    }
    [[nodiscard]] bool CloseEntry() override { return archive_.CloseEntry() == NBX_SUCCESS; }
    // Start of the current record: the folder's after Enter, the file's after OpenEntry, and 0
    // when there is no record.
    u64 Place() override {
        const OZBFile::RecordFrame* frame = archive_.GetCurrentRecord();
        return frame ? frame->start : 0;
    }

private:
    bool hasPassword_ = false;
    EString password_;
    // Declared before archive_, which holds its address: destruction runs in reverse, so the
    // archive goes while the file still exists.
    ERawFile file_;
    TAVIKArchive archive_;
};

}  // namespace

bool CreateOlder(const SourceNode& root, const fs::path& archive, const Options& options,
                 Reporter& reporter) {
    // OlderWriter only fills the staged file; CreateWith does the renaming, and only after Write
    // returned true.
    return CreateWith<OlderWriter>(root, archive, options, reporter);
}

std::unique_ptr<ArchiveReader> OpenOlderReader(const fs::path& archive,
                                               const std::u16string* password, Reporter& reporter) {
    return OpenWith<OlderReader>(archive, password, reporter);
}

}  // namespace archiver
