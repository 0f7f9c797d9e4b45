// Fixtures of the archive tests: trees written by ZGLArchiveFile itself, and
// an independent generator that lays an archive out byte by byte from the
// format's tables, so that a layout error shared by the writer and the
// reader does not go unnoticed.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "codec/archive/zgl_archive_file.h"

namespace zgl_test {

using Bytes = std::vector<u8>;

// ---- through the writer ----

struct FileItem {
    std::u16string name;
    u32 type = TAVIK::ZGLArchiveFile::kEncodeStored;
    Bytes data;
    u32 extraLength = TAVIK::ZGLArchiveFile::kCheckExtraSize;
    Bytes extra;  // the extra bytes as listed (zero-filled to extraLength)
};

struct DirTree {
    std::u16string name;
    std::vector<FileItem> files;
    std::vector<DirTree> dirs;
};

// The level's entry list as the writer's caller gives it.
void FillList(TAVIK::ZGLArchiveFile::DirectoryList& list, const DirTree& level);
// Writes the whole tree (files before sub-directories, in the order given;
// data in pieces of `piece` bytes) and returns the archive's bytes. Fails
// the running test on any error.
Bytes WriteTree(const DirTree& root, const char16_t* password, u32 piece = 10000);

// Reads the whole open entry in blocks of `block` bytes.
Bytes ReadAll(SSystem::SInputStream* stream, u32 block = 0x10000);

// ---- the independent generator ----

std::string Utf8(const std::u16string& text);

// One entry and the content of its "filedata" chunk (for a directory: a
// level made by RawLevel). Offsets are computed by RawLevel unless given.
struct RawItem {
    std::string name;  // UTF-8, without its NUL
    u32 type = 0;
    u32 attributes = 0;
    u64 size = 0;
    Bytes extra;
    Bytes content;
    bool hasOffset = false;
    u64 offset = 0;
    bool terminated = true;  // false: the name lacks its NUL
    u8 time[8] = {0x1E, 0x2D, 0x0C, 0x03, 0x10, 0x07, 0xE6, 0x07};
};

Bytes LE32(u32 value);
Bytes LE64(u64 value);
void Append(Bytes& out, const Bytes& more);
// An 8-character blank-padded identifier, a u64 length and the content.
Bytes RawChunk(const char* id, const Bytes& content);
// The content of a "DirEntry" chunk for these entries, in the order given.
Bytes RawDirEntry(const std::vector<RawItem>& items, u32 count);
// A level's content: its "DirEntry" chunk, then each item's "filedata"
// chunk in order, the offsets filled in.
Bytes RawLevel(std::vector<RawItem> items);
// The 64-byte header ("Quarn" 1A 00 00, type, 0, title) and the root level.
Bytes RawArchive(const Bytes& rootLevel, u32 typeCode = 0x02000400,
                 const char* title = "TAVIK archive file");

// A stored file / directory item.
RawItem RawFile(const std::string& name, const Bytes& data);
RawItem RawDirectory(const std::string& name, const Bytes& level, u64 size = 0);
// A 0x20000000 item: the data enciphered with the password, CRC-32 and the
// stored key in the extra block.
RawItem RawCryptFile(const std::string& name, const Bytes& data, const char16_t* password);

}  // namespace zgl_test
