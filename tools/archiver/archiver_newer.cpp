// The newer archive class (TAVIK::ZGLArchiveFile on the chunked container):
// its writer for "create" and its reader for list, test and extract. Its
// names are UTF-8 and its passwords UTF-16, so it takes any name.
#include <cstring>
#include <system_error>

#include "base/file/raw_file.h"
#include "codec/archive/archive_entry_name.h"
#include "codec/archive/zgl_archive_file.h"
#include "runtime/file/nbx_file_adapter.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

namespace {

using TAVIK::ZGLArchiveFile;

// Writes a scanned source tree into a ZGLArchiveFile and reads such an archive back level by
// level. The writer goes depth first: it builds a folder's complete list, descends with it,
// streams the files in blocks of this size (64 KiB) and ascends again. The reader keeps one
// current position in the archive, which Enter and Leave move by folders and OpenEntry and
// CloseEntry by files, so these calls must be paired and nested. Both sides reach the disk through
// an SNBXFileInterface over an ERawFile, which must outlive the archive using it.
constexpr u32 kBlock = 0x10000;

// Every coded or enciphered entry gets room for its check value. False
// when the list cannot grow.
[[nodiscard]] bool AddEntry(ZGLArchiveFile::DirectoryList& list, const SourceNode& node,
                            u32 encodeType) {
    ZGLArchiveFile::EntryFields fields;
    fields.size = node.directory ? 0 : node.size;
    fields.attributes =
        ZGLArchiveFile::kAttributeUTF8 | (node.directory ? ZGLArchiveFile::kAttributeDirectory : 0);
    // A folder gets size 0 and type 0 whatever the options say; the chosen encode type applies to
    // files only.
    fields.encodeType = node.directory ? 0 : encodeType;
    std::memcpy(fields.time, node.time, sizeof(fields.time));
    // Static, so the pointer handed to the list below stays valid after this call returns.
    static constexpr u8 kCheckRoom[ZGLArchiveFile::kCheckExtraSize] = {};
    const bool check = fields.encodeType != ZGLArchiveFile::kEncodeStored;
    fields.extraLength = check ? ZGLArchiveFile::kCheckExtraSize : 0;
    return list.AddEntry(node.name.c_str(), fields, check ? kCheckRoom : nullptr) >= 0;
}

// Holds references to the options and the reporter, so both must outlive it. The private methods
// rely on archive_, which is set only while Write runs.
class NewerWriter {
public:
    NewerWriter(const Options& options, Reporter& reporter)
        : options_(options), reporter_(reporter) {}

    [[nodiscard]] bool Write(const SourceNode& root, ERawFile& file, const fs::path& path) {
        SNBXFileInterface adapter(&file, false);
        bool ok;
        {
            ZGLArchiveFile archive;
            archive_ = &archive;
            ZGLArchiveFile::DirectoryList list;
            bool listed = true;
            // After the first failed entry the && skips the remaining ones, and the archive is
            // then not opened at all.
            for (const SourceNode& node : root.children)
                listed = listed && AddEntry(list, node, options_.encodeType);
            ok = listed &&
                 archive.Open(&adapter, false, ZGLArchiveFile::kOpenCreate, &list) == NBX_SUCCESS;
            if (!ok)
                reporter_.Error("cannot write the archive's root list");
            ok = ok && WriteLevel(root, "");
            // Finish runs after a failure too, but its own error is reported only if nothing
            // failed earlier, so the message names the first cause.
            if (archive.Finish() != NBX_SUCCESS && ok) {
                reporter_.Error("cannot finish " + Describe(path));
                ok = false;
            }
            // The archive dies at the end of this block; clearing the pointer first leaves nothing
            // dangling.
            archive_ = nullptr;
        }
        return ok;
    }

private:
    // Recurses once per folder depth. The prefix serves messages only: file "b" in folder "a" is
    // reported as "a/b", while the archive is given the bare name.
    [[nodiscard]] bool WriteLevel(const SourceNode& level, const std::string& prefix) {
        for (const SourceNode& node : level.children) {
            const std::string where = prefix + ToUTF8(node.name);
            if (node.directory) {
                // The list has to be complete before the descent, since DescendDirectory takes it
                // and the files written afterwards are looked up by these names.
                ZGLArchiveFile::DirectoryList list;
                bool listed = true;
                for (const SourceNode& child : node.children)
                    listed = listed && AddEntry(list, child, options_.encodeType);
                if (!listed ||
                    archive_->DescendDirectory(node.name.c_str(), &list) != NBX_SUCCESS) {
                    reporter_.Error("cannot write the folder " + where);
                    return false;
                }
                if (!WriteLevel(node, where + "/"))
                    return false;
                if (archive_->AscendDirectory() != NBX_SUCCESS) {
                    reporter_.Error("cannot finish the folder " + where);
                    return false;
                }
                continue;
            }
            if (!WriteFile(node, where))
                return false;
        }
        return true;
    }

    [[nodiscard]] bool WriteFile(const SourceNode& node, const std::string& where) {
        ERawFile source;
        // The source is opened before the entry, so an unreadable file returns without an archive
        // entry left open.
        if (OpenRawFile(source, node.path, NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS) {
            reporter_.Error("cannot open " + Describe(node.path));
            return false;
        }
        const char16_t* password = options_.hasPassword ? options_.password.c_str() : u"";
        if (archive_->DescendFile(node.name.c_str(), password, true) != NBX_SUCCESS) {
            reporter_.Error("cannot write the entry " + where);
            return false;
        }
        std::vector<u8> buffer(kBlock);
        for (;;) {
            // Checked once per block, so a request takes effect after at most 64 KiB more of a
            // large file.
            if (InterruptRequested()) {
                reporter_.Error("interrupted");
                NBX_IGNORE_STATUS(archive_->AscendFile(), "the run already fails as interrupted");
                return false;
            }
            // A file of 150000 bytes arrives as 65536, 65536 and 18928 bytes; the next read gives
            // 0 and ends the loop.
            const u32 got = source.Read(buffer.data(), kBlock);
            if (got == 0)
                break;
            if (archive_->Write(buffer.data(), got) != got) {
                reporter_.Error("cannot write the entry " + where);
                NBX_IGNORE_STATUS(archive_->AscendFile(),
                                  "already failing: the first error is reported");
                return false;
            }
            reporter_.Progress(got, false);
        }
        // A nonzero result is a failure here. The entry is counted as done only after this has
        // succeeded.
        if (archive_->AscendFile()) {
            reporter_.Error("cannot finish the entry " + where);
            return false;
        }
        reporter_.Progress(0, true);
        return true;
    }

    const Options& options_;
    Reporter& reporter_;
    ZGLArchiveFile* archive_ = nullptr;
};

class NewerReader : public ArchiveReader {
public:
    ~NewerReader() override { archive_.Close(); }

    [[nodiscard]] bool Open(const fs::path& path, const std::u16string* password,
                            Reporter& reporter) {
        // Copied, because OpenEntry needs the password long after the caller's string may be gone.
        if (password)
            password_ = *password;
        if (OpenRawFile(file_, path, NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS) {
            reporter.Error("cannot open " + Describe(path));
            return false;
        }
        if (archive_.Open(&adapter_, false, 0, nullptr) != NBX_SUCCESS) {
            reporter.Error("not an archive, or a damaged one: " + Describe(path));
            return false;
        }
        return true;
    }

    [[nodiscard]] bool List(std::vector<ListedEntry>& out) override {
        out.clear();
        const ZGLArchiveFile::DirectoryList* level = archive_.GetCurrentDirectory();
        if (!level)
            return false;
        for (u32 i = 0; i < level->GetCount(); ++i) {
            const ZGLArchiveFile::EntryInfo* info = level->GetEntry(i);
            ListedEntry entry;
            // nameLength counts one more than the text: 6 means the five bytes of "a.txt". The
            // test for 0 keeps the subtraction from wrapping to 4294967295.
            const u32 length = info->nameLength ? info->nameLength - 1 : 0;
            entry.rawName.assign(info->name ? info->name : "", info->name ? length : 0);
            // An entry whose name is refused stays in the list with an empty name, so the caller
            // can still see it and decide; rawName keeps its bytes.
            if (!TAVIK::DecodeArchiveEntryNameUTF8(entry.rawName, entry.name))
                entry.name.clear();
            entry.directory = info->IsDirectory();
            entry.size = info->GetSize();
            entry.encodeType = info->GetEncodeType();
            entry.checked = info->HasCheckValue();
            out.push_back(std::move(entry));
        }
        return true;
    }

    bool Enter(const ListedEntry& entry) override {
        // Looks the folder up by its raw name, since the decoded one may be empty.
        return archive_.DescendDirectory(FromUTF8(entry.rawName).c_str(), nullptr) == NBX_SUCCESS;
    }
    [[nodiscard]] bool Leave() override { return archive_.AscendDirectory() == NBX_SUCCESS; }
    [[nodiscard]] bool OpenEntry(const ListedEntry& entry) override {
        return archive_.DescendFile(FromUTF8(entry.rawName).c_str(), password_.c_str(), true) ==
               NBX_SUCCESS;
    }
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override {
        return archive_.Read(buffer, bytes);
    }
    [[nodiscard]] bool CloseEntry() override { return !archive_.AscendFile(); }
    // With a file open, this is the level's content start plus the entry's offset: 4096 and 512
    // give 4608. With none open it is the level's start, 4096; without a level it is 0.
    u64 Place() override {
        const ZGLArchiveFile::DirectoryList* level = archive_.GetCurrentDirectory();
        const ZGLArchiveFile::EntryInfo* entry = archive_.GetOpenEntry();
        if (!level)
            return 0;
        return entry ? level->contentStart + entry->GetOffset() : level->contentStart;
    }

private:
    std::u16string password_;
    ERawFile file_;
    // Sits between file_, whose address it holds, and archive_, which works through it. Members
    // are destroyed in reverse order, so keep these three as they are.
    SNBXFileInterface adapter_{&file_, false};
    ZGLArchiveFile archive_;
};

}  // namespace

bool NewerClassAvailable() {
    return true;
}

bool CreateNewer(const SourceNode& root, const fs::path& archive, const Options& options,
                 Reporter& reporter) {
    // CreateWith gives the staged file its final name only if NewerWriter::Write returned true.
    return CreateWith<NewerWriter>(root, archive, options, reporter);
}

std::unique_ptr<ArchiveReader> OpenNewerReader(const fs::path& archive,
                                               const std::u16string* password, Reporter& reporter) {
    return OpenWith<NewerReader>(archive, password, reporter);
}

}  // namespace archiver
