// Reads the folder an archive is made from into a tree, refusing whatever an
// archive could not hold or give back the same way.
#include <algorithm>
#include <set>
#include <system_error>

#include "codec/archive/archive_entry_name.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

namespace {

// Both archive classes find names ignoring the case of ASCII letters: two
// names equal that way would be one entry.
std::u16string FoldAscii(std::u16string name) {
    // Only A-Z change, for example 'A' (0x41) to 'a' (0x61). Accented letters keep their case, so
    // two names differing only in É and é stay two entries.
    for (char16_t& c : name) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 0x20);
    }
    return name;
}

[[nodiscard]] bool EntryName(const fs::path& path, std::u16string& name) {
    // The order matters: FileNameOfPath fills name, which IsPortableFileName then judges.
    return FileNameOfPath(path, name) && IsPortableFileName(name);
}

[[nodiscard]] bool ScanLevel(const fs::path& folder, SourceNode& level, Reporter& reporter,
                             int depth) {
    // The older class enters at most 64 levels; deeper trees could not be
    // read back.
    if (depth > 64) {
        // The root is depth 0, so a folder 64 levels below it is still read and one at 65 is
        // refused.
        reporter.Error("folders nested too deeply: " + Describe(folder));
        return false;
    }
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        reporter.Error("cannot read the folder " + Describe(folder) + ": " + error.message());
        return false;
    }
    std::set<std::u16string> seen;
    // A failed increment turns the iterator into the end iterator, so the loop may finish without
    // reaching its own check. The test of error after the loop tells a broken read from a complete
    // one.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const fs::path path = it->path();
        SourceNode node;
        node.path = path;
        if (!EntryName(path, node.name)) {
            reporter.Error("a name an archive cannot hold: " + Describe(path));
            return false;
        }
        if (!seen.insert(FoldAscii(node.name)).second) {
            reporter.Error("two names differ only in the case of their letters: " + Describe(path));
            return false;
        }
        // symlink_status describes the link itself and status what it points to. A link to a file
        // is therefore archived as that file, while a link to a folder is refused below, since it
        // could lead back to a folder above.
        const fs::file_status link = it->symlink_status(error);
        const fs::file_status target = it->status(error);
        if (error) {
            reporter.Error("cannot read " + Describe(path) + ": " + error.message());
            return false;
        }
        if (fs::is_directory(target)) {
            if (fs::is_symlink(link)) {
                reporter.Error("a link to a folder is not archived: " + Describe(path));
                return false;
            }
            node.directory = true;
            FileTimeStamp(path, node.time);
            // The child level is complete before node is moved into its parent; a failure at any
            // depth ends the whole scan.
            if (!ScanLevel(path, node, reporter, depth + 1))
                return false;
        } else if (fs::is_regular_file(target)) {
            node.size = fs::file_size(path, error);
            if (error) {
                reporter.Error("cannot read " + Describe(path) + ": " + error.message());
                return false;
            }
            FileTimeStamp(path, node.time);
        } else {
            reporter.Error("not a file or folder: " + Describe(path));
            return false;
        }
        level.children.push_back(std::move(node));
    }
    if (error) {
        reporter.Error("cannot read the folder " + Describe(folder) + ": " + error.message());
        return false;
    }
    // Directory order is unspecified; sorting gives the same tree the same entry order. Names
    // compare by UTF-16 unit, so "B" comes before "a".
    std::sort(level.children.begin(), level.children.end(),
              [](const SourceNode& a, const SourceNode& b) { return a.name < b.name; });
    return true;
}

}  // namespace

bool ScanFolder(const fs::path& folder, SourceNode& root, Reporter& reporter) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        reporter.Error("not a folder: " + Describe(folder));
        return false;
    }
    // Clears what an earlier scan may have left in root. The root gets no name and no time stamp.
    root = SourceNode{};
    root.directory = true;
    root.path = folder;
    return ScanLevel(folder, root, reporter, 0);
}

}  // namespace archiver
