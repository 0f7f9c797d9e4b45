/*
 * Builds test archives in two ways. WriteTree drives the archive class over a tree in memory:
 * FillList makes the entry list a level needs before its data, and WriteLevel then recurses,
 * pairing a descend with an ascend around each item. The Raw functions never call the writer; they
 * return byte vectors nested from the inside out, so that contents become items, items a level,
 * and a level either the root given to RawArchive or the content of a RawDirectory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/encoding/encoding.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/simple_crypt.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/zgl_archive_file_fixtures.h"

namespace zgl_test {

using TAVIK::ZGLArchiveFile;

namespace {

// The caller has already given the archive this level's list, so only the data and the lists of
// deeper levels are supplied here.
void WriteLevel(ZGLArchiveFile& archive, const DirTree& level, const char16_t* password,
                u32 piece) {
    for (const FileItem& file : level.files) {
        ASSERT_EQ(archive.DescendFile(file.name.c_str(), password, false), 0);
        // With 25000 bytes and a piece of 10000 the writes are 10000, 10000 and 5000. An empty
        // file gets no Write at all, and a piece of 0 would never advance.
        for (std::size_t at = 0; at < file.data.size(); at += piece) {
            const u32 n = static_cast<u32>(std::min<std::size_t>(piece, file.data.size() - at));
            ASSERT_EQ(archive.Write(file.data.data() + at, n), n);
        }
        ASSERT_FALSE(archive.AscendFile());
    }
    for (const DirTree& dir : level.dirs) {
        ZGLArchiveFile::DirectoryList list;
        // The sub-directory's list has to be complete before the descent, which takes it as an
        // argument.
        FillList(list, dir);
        ASSERT_EQ(archive.DescendDirectory(dir.name.c_str(), &list), 0);
        WriteLevel(archive, dir, password, piece);
        ASSERT_EQ(archive.AscendDirectory(), 0);
    }
}

}  // namespace

void FillList(ZGLArchiveFile::DirectoryList& list, const DirTree& level) {
    for (const FileItem& file : level.files) {
        ZGLArchiveFile::EntryFields fields;
        fields.encodeType = file.type;
        // The size is listed before any data is written, so WriteLevel must deliver exactly this
        // many bytes.
        fields.size = file.data.size();
        fields.extraLength = file.extraLength;
        Bytes extra = file.extra;
        // Also cuts extra bytes beyond extraLength, so the buffer passed on has exactly the listed
        // length.
        extra.resize(file.extraLength);
        ASSERT_GE(list.AddEntry(file.name.c_str(), fields, extra.data()), 0);
    }
    for (const DirTree& dir : level.dirs) {
        ZGLArchiveFile::EntryFields fields;
        fields.attributes = ZGLArchiveFile::kAttributeDirectory;
        ASSERT_GE(list.AddEntry(dir.name.c_str(), fields, nullptr), 0);
    }
}

Bytes WriteTree(const DirTree& root, const char16_t* password, u32 piece) {
    auto* file = new nbx_test::MemoryFile;
    ZGLArchiveFile archive;
    ZGLArchiveFile::DirectoryList list;
    FillList(list, root);
    EXPECT_EQ(archive.Open(file, false, ZGLArchiveFile::kOpenCreate, &list), 0);
    WriteLevel(archive, root, password, piece);
    EXPECT_EQ(archive.Finish(), 0);
    // A copy, because the file is deleted before the function returns.
    Bytes bytes = file->Bytes();
    delete file;
    return bytes;
}

Bytes ReadAll(SSystem::SInputStream* stream, u32 block) {
    Bytes out;
    Bytes buffer(block);
    for (;;) {
        // A short read is accepted; only a read of 0 bytes ends the loop.
        const u32 n = stream->Read(buffer.data(), block);
        if (n == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

std::string Utf8(const std::u16string& text) {
    // The first call has no output buffer and only yields the length; the second must fill exactly
    // that many bytes.
    const int n = nbxUTF16ToUTF8(text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::string out(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(nbxUTF16ToUTF8(text.c_str(), static_cast<int>(text.size()), out.data(), n), n);
    return out;
}

Bytes LE32(u32 value) {
    // Lowest byte first: 0x02000400 becomes 00 04 00 02.
    return {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
            static_cast<u8>(value >> 24)};
}

Bytes LE64(u64 value) {
    Bytes out = LE32(static_cast<u32>(value));
    Append(out, LE32(static_cast<u32>(value >> 32)));
    return out;
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

Bytes RawChunk(const char* id, const Bytes& content) {
    // A shorter identifier keeps blanks at its end; a longer one is cut after 8 characters.
    Bytes out(8, ' ');
    for (int i = 0; i < 8 && id[i]; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<u8>(id[i]);
    Append(out, LE64(content.size()));
    Append(out, content);
    return out;
}

Bytes RawDirEntry(const std::vector<RawItem>& items, u32 count) {
    // The count is written as given and not checked against the items, which lets a test claim
    // more entries than the record holds.
    Bytes out = LE32(count);
    for (const RawItem& item : items) {
        Append(out, LE64(item.size));
        Append(out, LE32(item.attributes));
        Append(out, LE32(item.type));
        Append(out, LE64(item.offset));
        out.insert(out.end(), item.time, item.time + 8);
        Append(out, LE32(static_cast<u32>(item.extra.size())));
        Append(out, item.extra);
        // The stored length includes the NUL when there is one: "a" gives 2 terminated and 1
        // unterminated.
        const u32 nameLength = static_cast<u32>(item.name.size()) + (item.terminated ? 1 : 0);
        Append(out, LE32(nameLength));
        out.insert(out.end(), item.name.begin(), item.name.end());
        if (item.terminated)
            out.push_back(0);
    }
    return out;
}

Bytes RawLevel(std::vector<RawItem> items) {
    // The directory's length does not depend on the offsets it holds.
    const Bytes probe = RawDirEntry(items, static_cast<u32>(items.size()));
    // Offsets count from the start of the level, and 16 is a chunk's identifier plus its length. A
    // lone item "a" with 3 bytes has a record of 4 + 36 + 4 + 2 = 46 bytes, so its chunk is at 62
    // and a following one would be at 62 + 16 + 3 = 81.
    u64 at = 16 + probe.size();
    for (RawItem& item : items) {
        if (!item.hasOffset)
            item.offset = at;
        // Advances for items with a given offset too, since their chunks are still written in
        // place.
        at += 16 + item.content.size();
    }
    Bytes level = RawChunk("DirEntry", RawDirEntry(items, static_cast<u32>(items.size())));
    for (const RawItem& item : items)
        Append(level, RawChunk("filedata", item.content));
    return level;
}

Bytes RawArchive(const Bytes& rootLevel, u32 typeCode, const char* title) {
    Bytes out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0x00, 0x00};
    Append(out, LE32(typeCode));
    Append(out, LE32(0));
    // Zero-filled to 48 bytes, which with the 16 before it makes 64. A title of 48 characters or
    // more leaves no NUL.
    Bytes titleBytes(48, 0);
    std::memcpy(titleBytes.data(), title, std::min<std::size_t>(48, std::strlen(title)));
    Append(out, titleBytes);
    Append(out, rootLevel);
    return out;
}

RawItem RawFile(const std::string& name, const Bytes& data) {
    RawItem item;
    item.name = name;
    item.size = data.size();
    item.content = data;
    return item;
}

RawItem RawDirectory(const std::string& name, const Bytes& level, u64 size) {
    RawItem item;
    item.name = name;
    item.attributes = ZGLArchiveFile::kAttributeDirectory;
    item.size = size;
    item.content = level;
    return item;
}

// One cipher context runs through all blocks in order, and its key is generated before the first
// of them. The listed size is the plain length, whatever length the enciphered content has.
RawItem RawCryptFile(const std::string& name, const Bytes& data, const char16_t* password) {
    RawItem item;
    item.name = name;
    item.type = ZGLArchiveFile::kEncodeCrypt;
    item.size = data.size();
    TAVIK::ZGLSimpleCrypt32Context cipher;
    cipher.Initialize(password);
    const u32 storedKey = cipher.GenerateKey();
    for (std::size_t at = 0; at < data.size(); at += 32) {
        const std::size_t n = std::min<std::size_t>(32, data.size() - at);
        // Clears the previous block's output, so a short last block is padded with zeros: 70 bytes
        // go in as 32, 32 and 6.
        std::memset(cipher.block, 0, sizeof cipher.block);
        std::memcpy(cipher.block, data.data() + at, n);
        cipher.fill = static_cast<u32>(n);
        const u32 produced = cipher.EncryptBlock();
        item.content.insert(item.content.end(), cipher.block, cipher.block + produced);
    }
    // The checksum covers the plain data and comes first; the key follows it, for 8 extra bytes in
    // all.
    item.extra = LE32(ZerovaCL::CRC32Context::Calculate(data.data(), data.size()));
    Append(item.extra, LE32(storedKey));
    return item;
}

}  // namespace zgl_test
