// Fixtures of the older archive tests: data, in-memory files, archives
// written from a small tree by the archive's own writer, and entry reading.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file/memory_file.h"
#include "codec/archive/tavik_archive.h"

namespace tavik_test {

using Bytes = std::vector<u8>;

// Deterministic data: noise, and text-like bytes that compress well.
Bytes RandomBytes(std::size_t n, u32 seed);
Bytes TextBytes(std::size_t n, u32 seed);

// A created memory file holding the bytes, positioned at 0 (its flags have
// NBX_FILE_CREATE, so an archive opened on it without a list reads it).
std::unique_ptr<EMemoryFile> MemoryFileWith(const Bytes& bytes);
// Every byte of a file object, read from position 0.
Bytes FileBytes(NBXFileObject& file);

// A heap record for a listed entry.
TAVIKArchive::FILE_INFO* MakeInfo(const char* name, u64 size, u32 attributes, u32 encodeType,
                                  const Bytes& extra = {});

// An archive tree: a file entry (type and data) or a directory.
struct Node {
    std::string name;
    bool directory = false;
    u32 type = TAVIKArchive::kEncodeStored;
    Bytes data;
    std::vector<Node> children;

    static Node File(std::string name, u32 type, Bytes data) {
        Node n;
        n.name = std::move(name);
        n.type = type;
        n.data = std::move(data);
        return n;
    }
    static Node Directory(std::string name, std::vector<Node> children) {
        Node n;
        n.name = std::move(name);
        n.directory = true;
        n.children = std::move(children);
        return n;
    }
};

// The list of one level as the writer takes it.
void FillList(TAVIKArchive::EDirectory& list, const std::vector<Node>& nodes);
// Writes the tree with TAVIKArchive (the password for every entry) and
// returns the archive's bytes. Every write step is checked with gtest.
Bytes WriteArchive(const std::vector<Node>& root, const char* password = nullptr);

// Reads one entry of the current level in blocks of `block` bytes.
struct EntryRead {
    NBXError open = NBX_FAILURE;
    bool checked = false;  // the open entry carries a check value
    Bytes data;
    NBXError close = NBX_FAILURE;
};
EntryRead ReadEntry(TAVIKArchive& archive, const char* name, const char* password, int streaming,
                    u32 block = 0x10000);

// The names of the current level in listed order.
std::vector<std::string> ListNames(TAVIKArchive& archive);

// ---- an independent generator ----
// Assembles archives byte by byte from the format's layout alone, with no
// use of the archive code, so that a layout error shared by the writer and
// the reader shows. Optional fields overwrite what the layout would give,
// to make damaged and hostile archives.
struct RawEntry {
    u64 size = 0;
    u32 attributes = 0x01000000;  // UTF-8 name
    u32 type = 0;
    Bytes time = Bytes(8, 0);
    Bytes extra;
    Bytes name;  // without the NUL
    Bytes content;
    std::vector<RawEntry> children;  // with attribute 0x10: the sub-level
    std::string id = "filedata";

    std::optional<u64> offset;        // else where the record is placed
    std::optional<u64> recordLength;  // else the content's length
    std::optional<u32> extraLength;   // else extra.size()
    std::optional<u32> nameLength;    // else name.size() + 1
    bool nameNul = true;              // write the terminating NUL

    static RawEntry File(const std::string& name, Bytes content, u32 type = 0) {
        RawEntry e;
        e.name.assign(name.begin(), name.end());
        e.size = content.size();
        e.content = std::move(content);
        e.type = type;
        return e;
    }
    static RawEntry Directory(const std::string& name, std::vector<RawEntry> children) {
        RawEntry e;
        e.name.assign(name.begin(), name.end());
        e.attributes |= 0x10;
        e.children = std::move(children);
        return e;
    }
};

struct RawLevelOptions {
    std::optional<u32> count;              // else the number of entries
    std::optional<u64> listRecordLength;   // else the list's length
    std::optional<std::size_t> cutListAt;  // keep only this many list bytes
    std::string listId = "DirEntry";
    // The order of the "filedata" records (indexes into the entries);
    // empty: the order of the list.
    std::vector<std::size_t> recordOrder;
};

// One level's content: the list record, then the entries' records.
Bytes BuildRawLevel(const std::vector<RawEntry>& entries, const RawLevelOptions& options = {});
// A whole archive: header (magic, type, reserved, title, zero root
// identifier, root length), then the root level.
Bytes BuildRawArchive(const std::vector<RawEntry>& root, const RawLevelOptions& options = {},
                      u32 typeCode = 0x02000400, const char* title = "TAVIK-Archive file");

// Little-endian helpers for hand-made bytes.
void PutU32(Bytes& out, u32 v);
void PutU64(Bytes& out, u64 v);
u32 GetU32(const Bytes& b, std::size_t at);
u64 GetU64(const Bytes& b, std::size_t at);

}  // namespace tavik_test
