// Archives for the patch tool's tests, laid out byte by byte from the
// archive format (stored entries only), so that any name, size or tree
// can be made, including ones no well-behaved writer would produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace patch_test {

struct Entry {
    std::string name;  // UTF-8, written as it is (no checks)
    bool directory = false;
    std::string data;  // a file's bytes
    std::vector<Entry> children;
    // The size the directory lists; by default the data's length.
    std::int64_t listedSize = -1;
};

inline Entry File(std::string name, std::string data) {
    return Entry{std::move(name), false, std::move(data), {}, -1};
}
inline Entry Folder(std::string name, std::vector<Entry> children) {
    return Entry{std::move(name), true, {}, std::move(children), -1};
}

// The archive file: container header, root record, one "DirEntry" record
// and one "filedata" record per entry at every level.
std::string BuildArchive(const std::vector<Entry>& root);

// Where the "filedata" content of the root-level entry `name` lies in an
// archive made by BuildArchive or by the archive writer: its offset and
// length; false when there is no such entry.
bool FindRootEntryData(const std::string& archive, const std::string& name, std::uint64_t* offset,
                       std::uint64_t* length);

}  // namespace patch_test
