// String tables: cutting a chunk into texts, writing them back, and the
// hashed index against the plain list walk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model3d/string_table.h"
#include "model3d/tests/support/pose_file_writer.h"
#include "runtime/file/chunk_file.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using pose_test::Bytes;
using ZerovaGL::S3DStringList;

// Each text is copied by its stored length rather than up to a zero unit, so a text cut at the
// wrong place shows up in the comparison. Entries are dereferenced unchecked: the list must hold
// no null.
std::vector<std::u16string> Texts(const S3DStringList& list) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < list.GetLength(); ++i)
        out.emplace_back(list[i]->GetText(), list[i]->GetLength());
    return out;
}

// Reads the content bytes as the "strings " chunk of a file.
std::vector<std::u16string> ReadTable(const Bytes& content) {
    Bytes file = pose_test::FileHeader();
    pose_test::Append(file, pose_test::Chunk("strings", content));
    MemoryFile memory(file);
    SSystem::SChunkFile chunks;
    EXPECT_EQ(0, chunks.Open(&memory, false, 0, nullptr));
    S3DStringList list;
    EXPECT_EQ(0, ZerovaGL::ReadStringTableChunk(&chunks, list));
    return Texts(list);
}

// Gives the low byte of each unit first and adds no closing zero, so a test decides itself whether
// the last text is ended.
Bytes Units(const std::u16string& units) {
    Bytes out;
    for (char16_t u : units) {
        out.push_back(static_cast<u8>(u));
        out.push_back(static_cast<u8>(u >> 8));
    }
    return out;
}

TEST(StringTable, CutsTheChunkAtEveryZeroUnit) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(V{}, ReadTable({}));
    // One zero unit is one empty text, while the empty chunk above holds no text at all.
    EXPECT_EQ((V{u""}), ReadTable(Units(std::u16string(1, u'\0'))));
    // The length is passed because the literal contains zeros, at which the plain pointer
    // constructor would stop. The units a, 0, 0, b, c, 0 make three texts, the middle one empty.
    EXPECT_EQ((V{u"a", u"", u"bc"}), ReadTable(Units(std::u16string(u"a\0\0bc\0", 6))));
    // Units after the last 0 form one more text; an odd last byte is not read.
    EXPECT_EQ((V{u"a", u"xy"}), ReadTable(Units(std::u16string(u"a\0xy", 4))));
    Bytes odd = Units(std::u16string(u"a\0b", 3));
    odd.push_back('c');
    EXPECT_EQ((V{u"a", u"b"}), ReadTable(odd));
    EXPECT_EQ((V{u"\u30DD\u30FC\u30BA"}),
              ReadTable(Units(std::u16string(u"\u30DD\u30FC\u30BA\0", 4))));
}

TEST(StringTable, WritesEachTextWithItsZeroUnit) {
    S3DStringList list;
    EXPECT_GE(list.Add(new SSystem::SString(u"ab")), 0);
    EXPECT_GE(list.Add(new SSystem::SString()), 0);
    // The null entry is written like the empty string before it, so the text added after it keeps
    // its place, index 3.
    EXPECT_GE(list.Add(nullptr), 0);
    EXPECT_GE(list.Add(new SSystem::SString(u"\u30DD")), 0);
    MemoryFile memory;
    Bytes header = pose_test::FileHeader();
    SSystem::SChunkFile chunks;
    ASSERT_EQ(0, chunks.Open(&memory, false, SSystem::SChunkFile::kModeWrite, header.data()));
    ASSERT_EQ(0, ZerovaGL::WriteStringTableChunk(&chunks, list));
    chunks.Close();
    Bytes expected = header;
    pose_test::Append(expected, pose_test::Strings({u"ab", u"", u"", u"\u30DD"}));
    EXPECT_EQ(expected, memory.Bytes());
}

// FindOrAdd as a walk of the list, the way the hashed index must answer.
int WalkFindOrAdd(std::vector<std::u16string>& list, const std::u16string& text) {
    // Searching from the front makes the lowest index the answer when a text is repeated.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text)
            return static_cast<int>(i);
    }
    list.push_back(text);
    return static_cast<int>(list.size() - 1);
}

TEST(StringTable, HashedIndexAnswersAsTheListWalk) {
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        // Lists that already hold texts, some repeated, and a null entry.
        S3DStringList hashed, walked;
        std::vector<std::u16string> model;
        // Zero to five texts drawn from four letters, so a start of five must contain a repeat.
        const int start = static_cast<int>(random() % 6);
        for (int i = 0; i < start; ++i) {
            const std::u16string text(1, static_cast<char16_t>(u'a' + random() % 4));
            EXPECT_GE(hashed.Add(new SSystem::SString(text.c_str())), 0);
            EXPECT_GE(walked.Add(new SSystem::SString(text.c_str())), 0);
            model.push_back(text);
        }
        EXPECT_GE(hashed.Add(nullptr), 0);
        EXPECT_GE(walked.Add(nullptr), 0);
        // The placeholder keeps the model's indices in step with the lists. Searched texts have at
        // most two units, so it is never matched, and a null entry must not answer a search for
        // the empty text.
        model.push_back(u"<null entry>");
        ZerovaGL::S3DStringIndex index(hashed);
        for (int i = 0; i < 200; ++i) {
            // Lengths 0 to 2 over five letters allow 1 + 5 + 25 = 31 texts, so 200 draws mix first
            // additions with many repeats.
            std::u16string text(random() % 3, u'x');
            for (char16_t& c : text)
                c = static_cast<char16_t>(u'a' + random() % 5);
            const SSystem::SString s(text.c_str(), static_cast<int>(text.size()));
            // The lookup on the plain list has to come before the calls that add, or a new text
            // would already be found.
            const int found = ZerovaGL::FindStringIndex(walked, s);
            const int expected = WalkFindOrAdd(model, text);
            ASSERT_EQ(found < 0 ? -1 : expected, index.Find(s));
            ASSERT_EQ(expected, index.FindOrAdd(s));
            ASSERT_EQ(expected, ZerovaGL::FindOrAdd(walked, s));
            ASSERT_EQ(model.size(), hashed.GetLength());
            ASSERT_EQ(model.size(), walked.GetLength());
        }
    }
}

}  // namespace
