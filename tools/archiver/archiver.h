// nbx_archiver: makes archives of a folder, lists them, tests every entry's
// check value and extracts them. The two archive classes share one format;
// each has its own writer and reader here behind the interfaces below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/file/raw_file.h"
#include "base/types.h"

namespace archiver {

namespace fs = std::filesystem;

enum class ArchiveClass { kOlder, kNewer };

struct Options {
    std::string command;  // create, list, test, extract
    ArchiveClass archiveClass = ArchiveClass::kOlder;
    u32 encodeType = 0;
    bool encodeGiven = false;
    bool hasPassword = false;
    std::u16string password;
    std::vector<fs::path> operands;
};

// ---- small shared helpers ----
std::string ToUTF8(const std::u16string& text);
std::u16string FromUTF8(const std::string& text);
fs::path PathFromName(const std::u16string& name);
std::u16string NameOfPath(const fs::path& path);
// The path as UTF-8 for messages.
std::string Describe(const fs::path& path);
// Encode type names: stored, tavik-n, cipher, tavik-n+cipher, shuffle,
// tavik-n+shuffle.
const char* EncodeTypeName(u32 type);
bool ParseEncodeType(const std::string& name, u32& type);
// Names Windows reserves for devices (CON, NUL, COM1, ...), with any
// extension, and names ending in a dot or a blank, which Windows silently
// changes: extraction refuses them everywhere, so that an archive extracts
// the same on every system.
bool IsPortableFileName(const std::u16string& name);

// Where messages go. The progress line is shown only on a terminal.
class Reporter {
public:
    Reporter(std::ostream& out, std::ostream& err, bool progressOnTerminal);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    std::ostream& Out() { return out_; }
    // Writes "nbx_archiver: <text>" on the error stream (after clearing the
    // progress line).
    void Error(const std::string& text);
    // Counts an entry done and the bytes it moved; redraws the progress
    // line at most a few times a second.
    void Progress(u64 bytes, bool entryDone);
    // Sets what the progress line counts towards (0: unknown).
    void SetTotals(u64 entries, u64 bytes);
    void EndProgress();

private:
    std::ostream& out_;
    std::ostream& err_;
    bool showProgress_;
    bool lineShown_ = false;
    u64 entriesDone_ = 0;
    u64 bytesDone_ = 0;
    u64 entriesTotal_ = 0;
    u64 bytesTotal_ = 0;
    std::int64_t lastDraw_ = 0;
};

// ---- the source tree of "create" ----
struct SourceNode {
    std::u16string name;  // checked entry name (empty for the root)
    bool directory = false;
    u64 size = 0;
    fs::path path;
    u8 time[8] = {};  // second, minute, hour, day of week, day, month, u16 year
    std::vector<SourceNode> children;
};

// Scans a folder; false (with a message) for names an archive cannot hold,
// links to folders, special files and unreadable folders.
[[nodiscard]] bool ScanFolder(const fs::path& folder, SourceNode& root, Reporter& reporter);

// ---- reading, shared by list, test and extract ----
struct ListedEntry {
    std::string rawName;  // as the class names it (ANSI or UTF-8 bytes)
    std::u16string name;  // decoded and checked; empty when unsafe
    bool directory = false;
    u64 size = 0;
    u32 encodeType = 0;
    bool checked = false;  // carries a check value
};

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    // The current level's entries.
    [[nodiscard]] virtual bool List(std::vector<ListedEntry>& out) = 0;
    virtual bool Enter(const ListedEntry& entry) = 0;
    [[nodiscard]] virtual bool Leave() = 0;
    [[nodiscard]] virtual bool OpenEntry(const ListedEntry& entry) = 0;
    [[nodiscard]] virtual u32 Read(void* buffer, u32 bytes) = 0;
    // False when the entry's check value does not match.
    [[nodiscard]] virtual bool CloseEntry() = 0;
    // Where the current level (after Enter) or the open entry (after
    // OpenEntry) lies in the archive: no two entries may share one place.
    virtual u64 Place() = 0;
};

// Opens an archive for reading with the chosen class; null (with a message)
// when it cannot be opened.
std::unique_ptr<ArchiveReader> OpenOlderReader(const fs::path& archive,
                                               const std::u16string* password, Reporter& reporter);
std::unique_ptr<ArchiveReader> OpenNewerReader(const fs::path& archive,
                                               const std::u16string* password, Reporter& reporter);
bool NewerClassAvailable();

// Writes the archive; false (with a message) on failure. The archive is
// made under a temporary name and takes its own only when complete: a
// failed or interrupted run leaves whatever had the name as it was.
[[nodiscard]] bool CreateOlder(const SourceNode& root, const fs::path& archive,
                               const Options& options, Reporter& reporter);
[[nodiscard]] bool CreateNewer(const SourceNode& root, const fs::path& archive,
                               const Options& options, Reporter& reporter);

// ---- stopping on request ----
// Set by an interrupt (see CatchInterrupts); the commands stop at the next
// block or entry, with a message and exit status 1, after removing what
// they had only half made.
void RequestInterrupt();
bool InterruptRequested();
// Forgets a request (for a new command in the same process).
void ClearInterrupt();

// ---- files made under a temporary name ----
// A file written under a fresh temporary name in its target's folder, made
// exclusively (nothing planted under that name, a link included, is
// written through), that takes the target's name only when complete.
// Destroyed before that, it removes itself.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the temporary file, open for reading and writing. False when
    // none could be made.
    [[nodiscard]] bool Create(const fs::path& target);
    ERawFile& File() { return file_; }
    // Closes the file and gives it the target's name: with `replace` over
    // an existing file (whose permissions it takes), else only while
    // nothing has that name. False on failure (the temporary file is then
    // removed and the target left as it was).
    [[nodiscard]] bool Commit(bool replace);

private:
    void Discard();

    ERawFile file_;
    fs::path temporary_;
    fs::path target_;
};

// Whether "create" may put an archive at the path: nothing there, or a
// regular file (not a link) that this user may write. Otherwise false,
// with a message, and the path is left alone.
bool MayReplaceWithArchive(const fs::path& archive, Reporter& reporter);

// What the two classes' entry points share: a Writer (constructed from the
// options and the reporter, Write(root, file, path) -> bool, writing into
// the open file what becomes the archive at path) and a Reader
// (Open(path, password, reporter) -> bool) handed out only when it opened.
template <class Writer>
[[nodiscard]] bool CreateWith(const SourceNode& root, const fs::path& archive,
                              const Options& options, Reporter& reporter) {
    if (!MayReplaceWithArchive(archive, reporter))
        return false;
    StagedFile staged;
    if (!staged.Create(archive)) {
        reporter.Error("cannot create a file in the folder of " + Describe(archive));
        return false;
    }
    bool ok;
    {
        Writer writer(options, reporter);
        ok = writer.Write(root, staged.File(), archive);
    }
    if (ok && !staged.Commit(true)) {
        reporter.Error("cannot replace " + Describe(archive));
        ok = false;
    }
    return ok;
}

template <class Reader>
std::unique_ptr<ArchiveReader> OpenWith(const fs::path& archive, const std::u16string* password,
                                        Reporter& reporter) {
    auto reader = std::make_unique<Reader>();
    if (!reader->Open(archive, password, reporter))
        return nullptr;
    return reader;
}

// The commands over a reader. Each returns the exit status (0 or 1).
[[nodiscard]] int ListArchive(ArchiveReader& reader, Reporter& reporter);
[[nodiscard]] int TestArchive(ArchiveReader& reader, Reporter& reporter);
[[nodiscard]] int ExtractArchive(ArchiveReader& reader, const fs::path& target, Reporter& reporter);

// The whole program: arguments without the program name.
[[nodiscard]] int RunArchiver(const std::vector<std::u16string>& arguments, std::ostream& out,
                              std::ostream& err, bool progressOnTerminal);

}  // namespace archiver
