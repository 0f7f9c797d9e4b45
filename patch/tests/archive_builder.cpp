/*
 * Builds small archives in memory as byte strings and finds a root entry's content in them again.
 * BuildArchive writes a 64-byte container header, whose last 16 bytes open the root record, and
 * appends what Level makes of the tree. Level calls itself for folders, so a sub-folder is a
 * complete level wrapped in a record of its parent, and its offsets count from its own start.
 * FindRootEntryData walks the same layout the other way, which means that a change of field order
 * or width in Level has to be made there too.
 */
#include "patch/tests/archive_builder.h"

#include <algorithm>
#include <cstring>

namespace patch_test {

namespace {

constexpr std::uint32_t kArchiveType = 0x02000400;
constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::uint32_t kUtf8NameAttribute = 0x01000000;
// An 8-byte identifier followed by the 64-bit length of the content, as Record writes them.
constexpr std::size_t kRecordHeader = 16;

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

void Put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads width bytes, low byte first. The cast to unsigned char keeps a byte such as 0xE8 from
// being sign-extended into the upper bits. The caller has to make sure that at + width lies within
// bytes.
std::uint64_t Get(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void Record(std::string& out, const char id[8], const std::string& content) {
    out.append(id, 8);
    Put64(out, content.size());
    out += content;
}

std::string Upper(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

// The content of one level: its list, then each entry's record.
std::string Level(std::vector<Entry> entries) {
    // Stable, so names that differ only in ASCII case keep the caller's order. Sorting comes first
    // because contents[i] must belong to entries[i].
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return Upper(a.name) < Upper(b.name); });
    std::vector<std::string> contents;
    for (const Entry& entry : entries)
        contents.push_back(entry.directory ? Level(entry.children) : entry.data);

    // The list's length does not depend on the offsets: lay it out twice.
    std::string list;
    for (int pass = 0; pass < 2; ++pass) {
        std::string body;
        Put32(body, static_cast<std::uint32_t>(entries.size()));
        // Offsets count from the start of this level's list record. For a single entry "a" the
        // first pass gives a list of 4 + 40 + 2 = 46 bytes, so the second stores 16 + 46 = 62.
        std::uint64_t at = kRecordHeader + list.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            const std::uint64_t size = entry.listedSize >= 0
                                           ? static_cast<std::uint64_t>(entry.listedSize)
                                           : (entry.directory ? 0 : entry.data.size());
            // A listedSize of 0 or more goes into the list as given, while the record's own length
            // still comes from the real content.
            Put64(body, size);
            Put32(body, (entry.directory ? kDirectoryAttribute : 0) | kUtf8NameAttribute);
            Put32(body, 0);  // stored
            Put64(body, pass == 0 ? 0 : at);
            body.append("\x00\x00\x0c\x02\x0e\x06\xe8\x07", 8);  // 12:00:00, Tuesday 14 June 2024
            Put32(body, 0);                                      // no extra information
            Put32(body, static_cast<std::uint32_t>(entry.name.size() + 1));
            body += entry.name;
            body.push_back('\0');
            at += kRecordHeader + contents[i].size();
        }
        list = body;
    }
    std::string out;
    Record(out, "DirEntry", list);
    for (const std::string& content : contents)
        Record(out, "filedata", content);
    return out;
}

}  // namespace

std::string BuildArchive(const std::vector<Entry>& root) {
    const std::string content = Level(root);
    std::string out("Quarn\x1a\x00\x00", 8);
    Put32(out, kArchiveType);
    Put32(out, 0);
    out.append(32, '\0');  // title area up to the root record's header
    std::memcpy(&out[16], "TAVIK-Archive file", 18);
    out.append(8, '\0');  // the root record's identifier
    Put64(out, content.size());
    return out + content;
}

bool FindRootEntryData(const std::string& archive, const std::string& name, std::uint64_t* offset,
                       std::uint64_t* length) {
    const std::size_t level = 64;
    if (archive.size() < level + kRecordHeader || archive.compare(level, 8, "DirEntry") != 0)
        return false;
    std::size_t at = level + kRecordHeader;
    const std::uint32_t count = static_cast<std::uint32_t>(Get(archive, at, 4));
    at += 4;
    for (std::uint32_t i = 0; i < count && at + 40 <= archive.size(); ++i) {
        const std::uint64_t entryOffset = Get(archive, at + 16, 8);
        const std::uint32_t extra = static_cast<std::uint32_t>(Get(archive, at + 32, 4));
        const std::size_t nameAt = at + 36 + extra;
        const std::uint32_t nameLength = static_cast<std::uint32_t>(Get(archive, nameAt, 4));
        const std::string entryName = archive.substr(nameAt + 4, nameLength ? nameLength - 1 : 0);
        at = nameAt + 4 + nameLength;
        if (entryName != name)
            continue;
        // Root offsets count from byte 64: a single entry "a" at offset 62 has its record at 126
        // and its content at 142.
        const std::size_t record = level + entryOffset;
        if (record + kRecordHeader > archive.size())
            return false;
        *offset = record + kRecordHeader;
        *length = Get(archive, record + 8, 8);
        return *offset + *length <= archive.size();
    }
    return false;
}

}  // namespace patch_test
