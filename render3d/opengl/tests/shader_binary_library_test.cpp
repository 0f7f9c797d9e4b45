/*
 * Checks the reader of shader cache files against files built in memory. CacheWriter puts the
 * bytes together, a MemoryFile hands them out as a seekable file, as a stream without a position
 * or in small pieces, and S3DShaderBinaryLibrary::Read turns them into source entries and
 * programs. A file is a version, a count of source entries, the entries, and then program records
 * up to the end of the data. Since programs are not counted, a cut or impossible program record
 * ends the list quietly, whereas a cut among the entries makes Read fail.
 */
#include "render3d/opengl/shader_binary_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/object/allocator_hooks.h"
#include "testing/memory_file.h"

namespace ZerovaGL {
namespace {

using ShaderBinaryLibraryBytes = std::vector<u8>;

// Writes cache files by the format's rules.
struct CacheWriter {
    ShaderBinaryLibraryBytes out;

    // Lowest byte first, whatever the machine: 0x11 is written as 11 00 00 00.
    void Word(u32 w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<u8>(w >> (8 * i)));
    }
    void Units(const std::u16string& text) {
        for (char16_t unit : text) {
            out.push_back(static_cast<u8>(unit));
            out.push_back(static_cast<u8>(unit >> 8));
        }
    }
    void Text(const std::optional<std::u16string>& text) {
        // A null text has the length 0xFFFFFFFF and no units after it, which keeps it apart from
        // an empty text of length 0.
        Word(text ? static_cast<u32>(text->size()) : 0xFFFFFFFFu);
        if (text)
            Units(*text);
    }
    // `entries` counts the source entries alone; the number of programs is not stored.
    void Head(u32 version, u32 entries) {
        Word(version);
        Word(entries);
    }
    void Entry(u32 value, const std::optional<std::u16string>& a,
               const std::optional<std::u16string>& b, const std::optional<std::u16string>& c) {
        Word(value);
        Text(a);
        Text(b);
        Text(c);
    }
    // The four sizes come before the data. Name and parameters are counted in 16-bit units, the
    // two blocks in bytes, so "phong" in the sample takes 16 + 10 + 3 + 2 + 10 = 41 bytes.
    void Program(const std::u16string& name, const ShaderBinaryLibraryBytes& first,
                 const ShaderBinaryLibraryBytes& second, const std::u16string& parameters) {
        Word(static_cast<u32>(name.size()));
        Word(static_cast<u32>(first.size()));
        Word(static_cast<u32>(second.size()));
        Word(static_cast<u32>(parameters.size()));
        Units(name);
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), second.begin(), second.end());
        Units(parameters);
    }
};

std::u16string Text(const SSystem::SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

ShaderBinaryLibraryBytes Block(const SSystem::SArray<u8>& a) {
    return ShaderBinaryLibraryBytes(a.GetData(), a.GetData() + a.GetLength());
}

// Collected into a map, so the checks do not depend on the order of the parameters.
std::map<std::u16string, std::u16string> Parameters(const S3DShaderBinary& binary) {
    std::map<std::u16string, std::u16string> out;
    const auto& list = binary.GetParameters();
    for (u32 i = 0; i < list.GetLength(); ++i)
        out[Text(list[i]->tag)] = Text(*list[i]->value);
    return out;
}

// Two source entries (one with a null text) and two programs.
ShaderBinaryLibraryBytes SampleFile(std::vector<size_t>* recordEnds = nullptr) {
    // The records end at bytes 36, 64, 105 and 130. `recordEnds` gets these positions in this
    // order: two entries, then two programs.
    CacheWriter w;
    w.Head(7, 2);
    w.Entry(0x11, u"vertex", std::nullopt, u"");
    if (recordEnds)
        recordEnds->push_back(w.out.size());
    w.Entry(0x22, u"a", u"bc", u"def");
    if (recordEnds)
        recordEnds->push_back(w.out.size());
    // The length is given because the text contains zeros. The two blocks add up to 5 bytes, which
    // puts the parameter text at an odd offset, so a reader cannot count on aligned units.
    w.Program(u"phong", {1, 2, 3}, {9, 8}, std::u16string(u"k\0v\0x", 5));
    if (recordEnds)
        recordEnds->push_back(w.out.size());
    w.Program(u"toon", {}, {4}, u"");
    if (recordEnds)
        recordEnds->push_back(w.out.size());
    return w.out;
}

TEST(ShaderBinaryLibrary, ReadsTheWholeFile) {
    nbx_test::MemoryFile file(SampleFile());
    S3DShaderBinaryLibrary library;
    ASSERT_EQ(library.Read(&file, 7), 0);

    const auto& entries = library.GetSourceEntries();
    ASSERT_EQ(entries.GetLength(), 2u);
    EXPECT_EQ(entries[0]->value, 0x11u);
    EXPECT_EQ(Text(entries[0]->first), u"vertex");
    EXPECT_TRUE(entries[0]->second.IsNull());
    EXPECT_EQ(Text(entries[1]->third), u"def");

    const auto& binaries = library.GetBinaries();
    ASSERT_EQ(binaries.GetLength(), 2u);
    EXPECT_EQ(Text(binaries[0]->GetName()), u"phong");
    EXPECT_EQ(Block(binaries[0]->GetFirstBlock()), (ShaderBinaryLibraryBytes{1, 2, 3}));
    EXPECT_EQ(Block(binaries[0]->GetSecondBlock()), (ShaderBinaryLibraryBytes{9, 8}));
    const auto& text = binaries[0]->GetParameterText();
    // Reading appends two zeros to the 5 stored units. They end a last name and value that the
    // file left open.
    EXPECT_EQ(std::u16string(text.GetData(), text.GetLength()), std::u16string(u"k\0v\0x\0\0", 7));
    EXPECT_EQ(Block(binaries[1]->GetSecondBlock()), (ShaderBinaryLibraryBytes{4}));
    EXPECT_EQ(library.Find(u"toon"), binaries[1]);
    EXPECT_EQ(library.Find(u"gouraud"), nullptr);

    // Reading again empties first.
    nbx_test::MemoryFile empty;
    CacheWriter w;
    w.Head(7, 0);
    empty.Bytes() = w.out;
    ASSERT_EQ(library.Read(&empty, 7), 0);
    EXPECT_EQ(library.GetSourceEntries().GetLength(), 0u);
    EXPECT_EQ(library.GetBinaries().GetLength(), 0u);
}

TEST(ShaderBinaryLibrary, ParameterTexts) {
    // A text is a row of name, zero, value, zero and one more unit that is skipped. In the second
    // case `a` and `1` are followed by the skipped `x`, then come `b` and `2`, and after `y` the
    // two appended zeros read as an empty name with an empty value. The literals are split because
    // a digit right after \0 would become part of the escape.
    const struct {
        std::u16string text;
        std::map<std::u16string, std::u16string> expected;
    } cases[] = {
        {u"", {{u"", u""}}},
        {std::u16string(u"a\0"
                        u"1\0xb\0"
                        u"2\0y",
                        10),
         {{u"a", u"1"}, {u"b", u"2"}, {u"", u""}}},
        // A later entry of the same name takes the new value.
        {std::u16string(u"a\0"
                        u"1\0xa\0"
                        u"3\0y",
                        10),
         {{u"a", u"3"}, {u"", u""}}},
        // Text without its final zero runs into the appended ones.
        {u"name", {{u"name", u""}}},
    };
    for (const auto& c : cases) {
        CacheWriter w;
        w.Head(1, 0);
        w.Program(u"p", {}, {}, c.text);
        nbx_test::MemoryFile file(w.out);
        S3DShaderBinaryLibrary library;
        ASSERT_EQ(library.Read(&file, 1), 0);
        ASSERT_EQ(library.GetBinaries().GetLength(), 1u);
        EXPECT_EQ(Parameters(*library.GetBinaries()[0]), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ShaderBinaryLibrary, WrongVersionAndEveryTruncation) {
    const ShaderBinaryLibraryBytes whole = SampleFile();
    {
        nbx_test::MemoryFile file(whole);
        S3DShaderBinaryLibrary library;
        // The version is compared before anything is stored, so both lists stay empty.
        EXPECT_EQ(library.Read(&file, 6), 1);
        EXPECT_EQ(library.GetSourceEntries().GetLength(), 0u);
        EXPECT_EQ(library.GetBinaries().GetLength(), 0u);
    }
    std::vector<size_t> ends;
    SampleFile(&ends);
    // A file, and a stream that tells neither length nor position.
    for (bool stream : {false, true}) {
        // Cuts the file at every length from 0 to 130. At 50 bytes Read fails but keeps the first
        // entry; at 100 it succeeds with both entries and no program, because the first program
        // ends at 105.
        for (size_t size = 0; size <= whole.size(); ++size) {
            nbx_test::MemoryFile file(
                ShaderBinaryLibraryBytes(whole.begin(), whole.begin() + size));
            if (stream)
                file.SetSeeking(nbx_test::MemoryFile::Seeking::NoPosition);
            S3DShaderBinaryLibrary library;
            const NBXError result = library.Read(&file, 7);
            u32 entries = 0, programs = 0;
            for (size_t i = 0; i < 2; ++i)
                entries += size >= ends[i];
            for (size_t i = 2; i < 4; ++i)
                programs += size >= ends[i];
            SCOPED_TRACE(testing::Message() << "size " << size << (stream ? " stream" : " file"));
            EXPECT_EQ(result, size >= ends[1] ? 0 : 1);
            EXPECT_EQ(library.GetSourceEntries().GetLength(), entries);
            EXPECT_EQ(library.GetBinaries().GetLength(), programs);
        }
    }
}

// While alive, records the largest block the allocator words hand out.
class LargestBlock {
public:
    // Replaces the process-wide allocator pointers until the destructor puts them back. The
    // replacements are lambdas without captures, so that they convert to plain function pointers,
    // and their state has to be static. Hence one object at a time: a second would save the first
    // one's functions as the old ones, and they would call themselves without end.
    LargestBlock() {
        oldMalloc = nbx_stub_malloc;
        oldRelloc = nbx_stub_relloc;
        largest = 0;
        nbx_stub_malloc = [](std::size_t n) -> void* {
            largest = std::max(largest, n);
            return oldMalloc(n);
        };
        nbx_stub_relloc = [](void* p, std::size_t n) -> void* {
            // Counts the full new size of the block, not the growth.
            largest = std::max(largest, n);
            return oldRelloc(p, n);
        };
    }
    ~LargestBlock() {
        nbx_stub_malloc = oldMalloc;
        nbx_stub_relloc = oldRelloc;
    }
    // A copy would put the old pointers back a second time, possibly in the middle of another
    // watch.
    LargestBlock(const LargestBlock&) = delete;
    LargestBlock& operator=(const LargestBlock&) = delete;
    static std::size_t Bytes() { return largest; }

private:
    static inline NBXStubMalloc oldMalloc = nullptr;
    static inline NBXStubRelloc oldRelloc = nullptr;
    static inline std::size_t largest = 0;
};

TEST(ShaderBinaryLibrary, SizesPastTheDataEndTheList) {
    // Each record's head claims more than follows; the list ends there and
    // nothing near the claimed size is allocated (ASan would report it).
    const u32 heads[][4] = {{0xFFFFFFFFu, 0, 0, 0},
                            {1, 0xFFFFFFF0u, 0, 0},
                            {1, 4, 0x7FFFFFFFu, 0},
                            {1, 0, 0, 0xFFFFFFFFu},
                            {0, 0, 0, 0x40000000u}};
    for (bool stream : {false, true}) {
        // Sizes that tempt 32-bit sums to wrap: 0xFFFFFFFF units are twice as many bytes, and
        // 0xFFFFFFF0 plus the 16-byte head is exactly 2^32. Each head follows a good record and
        // has just 4 bytes behind it.
        for (const auto& head : heads) {
            CacheWriter w;
            w.Head(3, 0);
            w.Program(u"ok", ShaderBinaryLibraryBytes(1000, 5), {}, std::u16string(u"a\0b", 3));
            for (u32 word : head)
                w.Word(word);
            w.Units(u"xy");
            nbx_test::MemoryFile file(w.out);
            if (stream)
                file.SetSeeking(nbx_test::MemoryFile::Seeking::NoPosition);
            S3DShaderBinaryLibrary library;
            {
                // Lives for the read alone, so blocks allocated by the rest of the test are not
                // counted.
                const LargestBlock watch;
                EXPECT_EQ(library.Read(&file, 3), 0);
                // A stream of unknown length is read in pieces of 64 KiB at first.
                EXPECT_LE(LargestBlock::Bytes(), stream ? 64u * 1024 : w.out.size());
            }
            // The good record before the bad head is kept.
            EXPECT_EQ(library.GetBinaries().GetLength(), 1u) << head[0] << " " << head[1];
        }
    }
}

TEST(ShaderBinaryLibrary, ReadsDataHandedOutInPieces) {
    CacheWriter w;
    w.Head(2, 0);
    // Larger than the 64 KiB pieces in which a stream is read at first, and far larger than the
    // pieces handed out here.
    ShaderBinaryLibraryBytes big(200000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<u8>(i * 7);
    w.Program(u"large", big, {1}, std::u16string(u"q\0r", 3));
    nbx_test::MemoryFile file(w.out);
    // An odd size, so that words and 16-bit units are split between two reads. It is no multiple
    // of 256 either, the period of the pattern, so a lost or repeated piece shows up in the
    // comparison.
    file.SetReadPiece(999);
    S3DShaderBinaryLibrary library;
    ASSERT_EQ(library.Read(&file, 2), 0);
    ASSERT_EQ(library.GetBinaries().GetLength(), 1u);
    EXPECT_EQ(Block(library.GetBinaries()[0]->GetFirstBlock()), big);
    EXPECT_EQ(Parameters(*library.GetBinaries()[0]).at(u"q"), u"r");
}

TEST(ShaderBinaryLibrary, ClassRecords) {
    S3DShaderBinaryLibrary library;
    S3DShaderBinary binary;
    EXPECT_STREQ(library.GetClassName(), "ZerovaGL::S3DShaderBinaryLibrary");
    EXPECT_STREQ(binary.GetClassName(), "ZerovaGL::S3DShaderBinary");
    // The cast starts from the base class, so it has to go by the class record of the object: the
    // right class gives the same address back, an unrelated one gives null.
    NBXObject* object = &library;
    EXPECT_EQ(nbxCast<S3DShaderBinaryLibrary>(object), &library);
    EXPECT_EQ(nbxCast<S3DShaderBinary>(object), nullptr);
    EXPECT_TRUE(binary.IsKindOf(&NBXObject::classInfo));
}

}  // namespace
}  // namespace ZerovaGL
