// list, test and extract: one walk over the archive's tree, whichever class
// reads it.
#include <cstdio>
#include <set>
#include <system_error>
#include <vector>

#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

namespace {

constexpr u32 kWalkBlock = 0x10000;

// A name for messages: the decoded name, or the stored bytes with anything
// unprintable escaped.
std::string Shown(const ListedEntry& entry) {
    if (!entry.name.empty())
        return ToUTF8(entry.name);
    std::string out;
    for (unsigned char c : entry.rawName) {
        if (c < 0x20 || c == 0x7F || c >= 0x80 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The key under which a level finds an entry: names are found ignoring the
// case of ASCII letters (folded here on the decoded text, never on the bytes
// of a double-byte character).
std::u16string NameKey(const ListedEntry& entry) {
    if (entry.name.empty())
        return u'\x01' + FromUTF8(entry.rawName);  // unsafe names stay apart
    std::u16string key = entry.name;
    for (char16_t& c : key) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 0x20);
    }
    return key;
}

enum class Mode { kList, kTest, kExtract };

class Walk {
public:
    Walk(ArchiveReader& reader, Reporter& reporter, Mode mode)
        : reader_(reader), reporter_(reporter), mode_(mode) {}

    int Run(const fs::path& target) {
        Level("", target);
        if (stopped_)
            Fail("interrupted");
        reporter_.EndProgress();
        if (mode_ == Mode::kTest) {
            reporter_.Out() << tested_ << " entries tested, " << unchecked_
                            << " without a check value, " << failed_ << " failed\n";
        }
        return failed_ ? 1 : 0;
    }

private:
    void Fail(const std::string& text) {
        reporter_.Error(text);
        ++failed_;
    }

    // True, once, when an interrupt asks the walk to stop.
    bool Stopping() {
        if (!stopped_ && InterruptRequested())
            stopped_ = true;
        return stopped_;
    }

    // Entries that share their place with another one would be read (and
    // extracted) over and over: a tree of such levels grows exponentially.
    bool FirstVisit(const std::string& where) {
        if (visited_.insert(reader_.Place()).second)
            return true;
        Fail("the entry shares its data with another entry: " + where);
        return false;
    }

    void Level(const std::string& prefix, const fs::path& folder) {
        std::vector<ListedEntry> entries;
        if (!reader_.List(entries)) {
            Fail("cannot list " + (prefix.empty() ? std::string("the root") : prefix));
            return;
        }
        std::set<std::u16string> names;
        for (const ListedEntry& entry : entries) {
            if (Stopping())
                return;
            const std::string where = prefix + Shown(entry);
            if (mode_ == Mode::kList)
                Print(entry, where);
            // Names are found ignoring ASCII case: a second equal name can
            // never be reached and would stand for the first.
            if (!names.insert(NameKey(entry)).second) {
                Fail("two entries have the same name: " + where);
                continue;
            }
            const bool safe = !entry.name.empty() && IsPortableFileName(entry.name);
            if (mode_ == Mode::kExtract && !safe) {
                Fail(
                    "refused an entry name that could leave the target folder or name "
                    "another file: " +
                    where);
                continue;
            }
            fs::path path;
            if (mode_ == Mode::kExtract) {
                path = folder / PathFromName(entry.name);
                std::error_code error;
                if (fs::exists(fs::symlink_status(path, error))) {
                    Fail("two entries name the same file: " + where);
                    continue;
                }
            }
            if (entry.directory) {
                Directory(entry, where, path);
            } else if (mode_ != Mode::kList) {
                File(entry, where, path);
            }
        }
    }

    void Directory(const ListedEntry& entry, const std::string& where, const fs::path& path) {
        if (mode_ == Mode::kExtract) {
            std::error_code error;
            if (!fs::create_directory(path, error)) {
                Fail("cannot create the folder " + Describe(path) +
                     (error ? ": " + error.message() : std::string()));
                return;
            }
        }
        if (!reader_.Enter(entry)) {
            Fail("cannot enter the folder " + where + " (damaged or nested too deeply)");
            return;
        }
        if (FirstVisit(where))
            Level(where + "/", path);
        if (!reader_.Leave())
            Fail("cannot leave the folder " + where);
        reporter_.Progress(0, true);
    }

    void File(const ListedEntry& entry, const std::string& where, const fs::path& path) {
        if (!reader_.OpenEntry(entry)) {
            Fail("cannot open the entry " + where + " (damaged, or an encoding this class " +
                 "cannot read)");
            return;
        }
        if (!FirstVisit(where)) {
            NBX_IGNORE_STATUS(reader_.CloseEntry(), "an entry reached again is not read again");
            return;
        }
        // Extracted under a temporary name, the file takes its own only
        // once it is complete and checked: an interrupted or failed entry
        // never leaves a partial file under its name, and nothing that
        // appears under that name meanwhile is written through or replaced.
        StagedFile out;
        if (mode_ == Mode::kExtract && !out.Create(path)) {
            Fail("cannot create a file in " + Describe(path.parent_path()));
            NBX_IGNORE_STATUS(reader_.CloseEntry(), "the run already fails");
            return;
        }
        std::vector<u8> buffer(kWalkBlock);
        u64 total = 0;
        bool writeFailed = false;
        // Never more than the listed size plus one block: an entry that runs
        // on is damaged, and how far it runs does not matter.
        while (total <= entry.size && !Stopping()) {
            const u32 got = reader_.Read(buffer.data(), kWalkBlock);
            if (got == 0)
                break;
            total += got;
            if (mode_ == Mode::kExtract && out.File().Write(buffer.data(), got) != got) {
                writeFailed = true;
                break;
            }
            reporter_.Progress(got, false);
        }
        const bool checkOk = reader_.CloseEntry();
        if (stopped_)
            return;
        ++tested_;
        if (!entry.checked)
            ++unchecked_;
        std::string problem;
        if (writeFailed) {
            problem = "cannot write " + Describe(path);
        } else if (total != entry.size) {
            problem = "the entry " + where + " does not hold its listed size";
        } else if (!checkOk) {
            problem = "the check value of " + where + " does not match (damaged data or a " +
                      "wrong password)";
        } else if (mode_ == Mode::kExtract && !out.Commit(false)) {
            problem = "cannot give " + Describe(path) + " its name (something else has it now)";
        }
        if (!problem.empty())
            Fail(problem);
        reporter_.Progress(0, true);
    }

    void Print(const ListedEntry& entry, const std::string& where) {
        char line[64];
        if (entry.directory) {
            std::snprintf(line, sizeof(line), "%14s  %-16s %-9s ", "", "folder", "");
            reporter_.Out() << line << where << "/\n";
            return;
        }
        std::snprintf(line, sizeof(line), "%14llu  %-16s %-9s ",
                      static_cast<unsigned long long>(entry.size), EncodeTypeName(entry.encodeType),
                      entry.checked ? "checked" : "unchecked");
        reporter_.Out() << line << where << (entry.name.empty() ? "  (unsafe name)" : "") << '\n';
    }

    ArchiveReader& reader_;
    Reporter& reporter_;
    Mode mode_;
    std::set<u64> visited_;
    bool stopped_ = false;
    u64 tested_ = 0;
    u64 unchecked_ = 0;
    u64 failed_ = 0;
};

}  // namespace

int ListArchive(ArchiveReader& reader, Reporter& reporter) {
    return Walk(reader, reporter, Mode::kList).Run({});
}

int TestArchive(ArchiveReader& reader, Reporter& reporter) {
    return Walk(reader, reporter, Mode::kTest).Run({});
}

int ExtractArchive(ArchiveReader& reader, const fs::path& target, Reporter& reporter) {
    std::error_code error;
    if (fs::exists(target, error)) {
        if (!fs::is_directory(target, error) || !fs::is_empty(target, error)) {
            reporter.Error("the target folder must be new or empty: " + Describe(target));
            return 1;
        }
    } else if (!fs::create_directories(target, error)) {
        reporter.Error("cannot create " + Describe(target) + ": " + error.message());
        return 1;
    }
    return Walk(reader, reporter, Mode::kExtract).Run(target);
}

}  // namespace archiver
