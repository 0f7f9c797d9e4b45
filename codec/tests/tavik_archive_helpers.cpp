/*
 * Makes test data and archives in two independent ways, and reads entries back. On the writer path
 * a Node tree goes through TAVIKArchive: a level's list is filled and handed over before the
 * entries of that level are opened, and directories are entered depth first. On the raw path a
 * RawEntry tree becomes bytes without any archive code: contents are built first, since their
 * lengths fix the record offsets that the list stores. Problems on the writer path show up as
 * gtest failures, not as return values.
 */
#include "codec/tests/tavik_archive_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "testing/xorshift_random.h"

namespace tavik_test {

Bytes RandomBytes(std::size_t n, u32 seed) {
    nbx_test::Random random(seed);
    Bytes out(n);
    // Keeps bits 11 to 18 of the generator's value.
    for (u8& b : out)
        b = static_cast<u8>(random.Next() >> 11);
    return out;
}

Bytes TextBytes(std::size_t n, u32 seed) {
    static const char* const kWords[] = {"archive ", "level ",   "entry ", "record ",
                                         "name ",    "kitsune ", "cloud ", "window ",
                                         "\n",       "data ",    "the ",   "of "};
    nbx_test::Random random(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const char* word = kWords[random.Next() % (sizeof(kWords) / sizeof(kWords[0]))];
        // The last word is cut so that the result has exactly n bytes: with n = 10, "archive "
        // followed by "level " gives "archive le".
        for (const char* p = word; *p && out.size() < n; ++p)
            out.push_back(static_cast<u8>(*p));
    }
    return out;
}

std::unique_ptr<EMemoryFile> MemoryFileWith(const Bytes& bytes) {
    auto file = std::make_unique<EMemoryFile>();
    EXPECT_EQ(file->Create(static_cast<u32>(bytes.size())), NBX_SUCCESS);
    if (!bytes.empty()) {
        EXPECT_EQ(file->Write(bytes.data(), static_cast<u32>(bytes.size())), bytes.size());
    }
    // The write leaves the position behind the last byte, and readers expect to begin at 0.
    EXPECT_EQ(file->Seek(0, NBX_SEEK_BEGIN), 0u);
    return file;
}

Bytes FileBytes(NBXFileObject& file) {
    const u32 length = file.GetLength();
    Bytes out(length);
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    // An empty vector's data() may be null, so an empty file is not read at all.
    if (length) {
        EXPECT_EQ(file.Read(out.data(), length), length);
    }
    return out;
}

TAVIKArchive::FILE_INFO* MakeInfo(const char* name, u64 size, u32 attributes, u32 encodeType,
                                  const Bytes& extra) {
    auto* info = new TAVIKArchive::FILE_INFO;
    info->size = size;
    info->attributes = attributes;
    info->encodeType = encodeType;
    // 12:34:56, Tuesday 2 May 2023, as the archives in use fill the stamp.
    const u8 time[8] = {56, 34, 12, 2, 2, 5, 0xE7, 0x07};
    // The last two bytes are the year, low byte first: 0xE7, 0x07 is 0x07E7, or 2023. The format
    // tests compare against these same eight bytes, so change them together.
    std::memcpy(info->time, time, sizeof(time));
    if (!extra.empty()) {
        EXPECT_TRUE(info->SetExtraInfo(extra.data(), static_cast<u32>(extra.size())));
    }
    EXPECT_TRUE(info->SetName(name));
    return info;
}

void FillList(TAVIKArchive::EDirectory& list, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        // Only this level is listed; a directory's children get their own list when WriteLevel
        // enters it. The new record goes straight to the list and is not deleted here.
        EXPECT_GE(list.SetAt(node.name.c_str(),
                             MakeInfo(node.name.c_str(), node.directory ? 0 : node.data.size(),
                                      node.directory ? TAVIKArchive::kAttributeDirectory : 0,
                                      node.directory ? 0 : node.type)),
                  0);
    }
}

namespace {

// Records are written in the order of the nodes, whatever order the list has. A failed ASSERT
// leaves only the current call, so the level above still goes on.
void WriteLevel(TAVIKArchive& archive, const std::vector<Node>& nodes, const char* password) {
    for (const Node& node : nodes) {
        if (node.directory) {
            TAVIKArchive::EDirectory list;
            FillList(list, node.children);
            ASSERT_EQ(archive.EnterDirectory(node.name.c_str(), &list), NBX_SUCCESS) << node.name;
            WriteLevel(archive, node.children, password);
            ASSERT_EQ(archive.LeaveDirectory(), NBX_SUCCESS) << node.name;
            continue;
        }
        ASSERT_EQ(archive.OpenEntry(node.name.c_str(), password, 0), NBX_SUCCESS) << node.name;
        // Odd-sized pieces, so that no coder sees only whole blocks.
        std::size_t at = 0;
        while (at < node.data.size()) {
            // 20000 bytes go out as 7777, 7777 and 4446. An empty entry is opened and closed
            // without a write.
            const u32 n = static_cast<u32>(std::min<std::size_t>(7777, node.data.size() - at));
            ASSERT_EQ(archive.Write(node.data.data() + at, n), n) << node.name;
            at += n;
        }
        ASSERT_EQ(archive.CloseEntry(), NBX_SUCCESS) << node.name;
    }
}

}  // namespace

Bytes WriteArchive(const std::vector<Node>& root, const char* password) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), NBX_SUCCESS);
    {
        TAVIKArchive archive;
        TAVIKArchive::EDirectory list;
        FillList(list, root);
        EXPECT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
        WriteLevel(archive, root, password);
        // Closed while the list still exists: the list is declared after the archive and so is
        // destroyed before it.
        archive.Close();
    }
    return FileBytes(file);
}

EntryRead ReadEntry(TAVIKArchive& archive, const char* name, const char* password, int streaming,
                    u32 block) {
    EntryRead result;
    result.open = archive.OpenEntry(name, password, streaming);
    // After a failed open there is nothing to close; close keeps its initial NBX_FAILURE.
    if (result.open != NBX_SUCCESS)
        return result;
    result.checked = archive.IsEntryChecked();
    Bytes buffer(block);
    for (;;) {
        const u32 got = archive.Read(buffer.data(), block);
        EXPECT_LE(got, block);
        // A short block does not end the loop, only a read of 0 or the size limit below.
        if (got == 0)
            break;
        result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + got);
        if (result.data.size() > (u64{1} << 28))
            break;  // a runaway reader; the comparison will fail
    }
    result.close = archive.CloseEntry();
    return result;
}

std::vector<std::string> ListNames(TAVIKArchive& archive) {
    TAVIKArchive::EDirectory list;
    EXPECT_EQ(archive.ListCurrentDirectory(list), NBX_SUCCESS);
    std::vector<std::string> names;
    for (u32 i = 0; i < list.GetCount(); ++i)
        names.emplace_back(list.GetName(i));
    return names;
}

Bytes BuildRawLevel(const std::vector<RawEntry>& entries, const RawLevelOptions& options) {
    // Contents first: a directory's content is its own level.
    std::vector<Bytes> contents;
    // Bit 0x10 alone decides: with it set, content is ignored and children are used. Sub-levels
    // get default options, so overrides reach only the level they are passed to.
    for (const RawEntry& e : entries)
        contents.push_back(e.attributes & 0x10 ? BuildRawLevel(e.children) : e.content);

    // Must name each entry exactly once. An index left out would get no record and a listed offset
    // of 0.
    std::vector<std::size_t> order = options.recordOrder;
    if (order.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            order.push_back(i);
    }

    // The list's length fixes where the records start.
    std::size_t listLength = 4;
    // An entry takes 40 fixed bytes plus extra, name and NUL; time must be 8 bytes long for this
    // to hold.
    for (const RawEntry& e : entries)
        listLength +=
            8 + 4 + 4 + 8 + 8 + 4 + e.extra.size() + 4 + e.name.size() + (e.nameNul ? 1 : 0);
    std::vector<u64> offsets(entries.size());
    // Offsets count from the start of this level and point at the 16-byte record header. One entry
    // "f" makes a list of 4 + 42 = 46 bytes, so its record is at 62.
    u64 at = 16 + listLength;
    for (std::size_t i : order) {
        offsets[i] = at;
        at += 16 + contents[i].size();
    }

    Bytes list;
    // Overrides change only the number written; the bytes that follow keep their true layout.
    PutU32(list, options.count.value_or(static_cast<u32>(entries.size())));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        PutU64(list, e.size);
        PutU32(list, e.attributes);
        PutU32(list, e.type);
        PutU64(list, e.offset.value_or(offsets[i]));
        list.insert(list.end(), e.time.begin(), e.time.end());
        PutU32(list, e.extraLength.value_or(static_cast<u32>(e.extra.size())));
        list.insert(list.end(), e.extra.begin(), e.extra.end());
        PutU32(list, e.nameLength.value_or(static_cast<u32>(e.name.size() + 1)));
        list.insert(list.end(), e.name.begin(), e.name.end());
        if (e.nameNul)
            list.push_back(0);
    }
    // The offsets were computed for the full list and are not adjusted to the cut.
    if (options.cutListAt && *options.cutListAt < list.size())
        list.resize(*options.cutListAt);

    Bytes out(options.listId.begin(), options.listId.end());
    // Identifiers fill eight bytes: shorter ones are padded with spaces, longer ones cut.
    out.resize(8, ' ');
    PutU64(out, options.listRecordLength.value_or(list.size()));
    out.insert(out.end(), list.begin(), list.end());
    for (std::size_t i : order) {
        const RawEntry& e = entries[i];
        Bytes id(e.id.begin(), e.id.end());
        id.resize(8, ' ');
        out.insert(out.end(), id.begin(), id.end());
        PutU64(out, e.recordLength.value_or(contents[i].size()));
        out.insert(out.end(), contents[i].begin(), contents[i].end());
    }
    return out;
}

Bytes BuildRawArchive(const std::vector<RawEntry>& root, const RawLevelOptions& options,
                      u32 typeCode, const char* title) {
    const Bytes level = BuildRawLevel(root, options);
    Bytes out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0x00, 0x00};
    PutU32(out, typeCode);
    PutU32(out, 0);
    const std::size_t titleLength = std::min<std::size_t>(std::strlen(title), 32);
    out.insert(out.end(), title, title + titleLength);
    // 16 bytes of magic, type and reserved field plus 32 of zero-padded title; the two u64 values
    // then put the root level at 64.
    out.resize(48, 0);
    PutU64(out, 0);
    PutU64(out, level.size());
    out.insert(out.end(), level.begin(), level.end());
    return out;
}

void PutU32(Bytes& out, u32 v) {
    // Low byte first: 0x02000400 becomes 00 04 00 02.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

void PutU64(Bytes& out, u64 v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

u32 GetU32(const Bytes& b, std::size_t at) {
    u32 v = 0;
    // Starts at the highest byte, so the lowest ends up in the low bits. at() throws when the
    // bytes run out.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

u64 GetU64(const Bytes& b, std::size_t at) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

}  // namespace tavik_test
