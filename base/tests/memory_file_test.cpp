/*
 * Exercises a file object whose contents live in a memory buffer, through creating, reading,
 * writing, seeking, cutting and duplicating. Three values are followed throughout: the position,
 * the length of the data and the capacity of the buffer. Reads and writes start at the position
 * and advance it, and a write that ends past the capacity makes the buffer grow. Much depends on
 * whether the file owns a buffer yet: with one, a seek past the end extends the data with zeros;
 * without one, it just moves the position.
 */
#include "base/file/memory_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Leaves the position at the end of the data, so a test that goes on at another place must seek
// first. EXPECT is used because ASSERT cannot return from a function with a result.
std::string ReadAll(NBXFileObject& file) {
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    // The filler differs from the zeros many tests expect, so bytes that Read failed to deliver
    // would show.
    std::string data(file.GetLength(), '\xEE');
    EXPECT_EQ(file.Read(data.data(), static_cast<u32>(data.size())), data.size());
    return data;
}

// A failed ASSERT here leaves just this helper; the calling test goes on.
void WriteText(NBXFileObject& file, const std::string& text) {
    ASSERT_EQ(file.Write(text.data(), static_cast<u32>(text.size())), text.size());
}

TEST(MemoryFileTest, ClassRecord) {
    EMemoryFile file;
    EXPECT_STREQ(file.GetClassName(), "EMemoryFile");
    EXPECT_TRUE(file.IsKindOf(&NBXFileObject::classInfo));
    EXPECT_EQ(nbxCast<NBXFileObject>(&file), &file);
    EXPECT_EQ(file.GetOpenFlags(), 0u);
}

TEST(MemoryFileTest, CreateOwnsAnEmptyBuffer) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(100), NBX_SUCCESS);
    EXPECT_EQ(file.GetOpenFlags(), 0x07u);
    // Create takes the size as given, without rounding it to pages, and the capacity does not
    // count as data: the length stays 0.
    EXPECT_EQ(file.GetCapacity(), 100u);
    EXPECT_EQ(file.GetLength(), 0u);
    // Moves length and position to 3, so that the reset by the next Create can be seen.
    WriteText(file, "abc");
    // Create again drops the old data.
    EXPECT_EQ(file.Create(8), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetCapacity(), 8u);
}

TEST(MemoryFileTest, WriteGrowsCapacityInPages) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    const std::string ten(10, 'x');
    // Ten bytes do not fit a capacity of 0, so the buffer grows to one whole page of 4096.
    WriteText(file, ten);
    EXPECT_EQ(file.GetCapacity(), 4096u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);

    ASSERT_EQ(file.Create(4096), NBX_SUCCESS);
    WriteText(file, std::string(4096, 'a'));
    EXPECT_EQ(file.GetCapacity(), 4096u);  // fits exactly
    // Byte 4097 is the first that does not fit, and the capacity goes up to the next multiple of
    // 4096, which is 8192.
    WriteText(file, "b");
    EXPECT_EQ(file.GetCapacity(), 8192u);
    EXPECT_EQ(file.GetLength(), 4097u);
    // Growing must keep what was written before, so the whole content is compared.
    const std::string data = ReadAll(file);
    EXPECT_EQ(data, std::string(4096, 'a') + "b");
}

TEST(MemoryFileTest, ReadStopsAtTheLength) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    WriteText(file, "hello");
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);  // at the end
    EXPECT_EQ(file.Seek(1, NBX_SEEK_BEGIN), 1u);
    // Sixteen bytes are asked for but 5 - 1 = 4 are left. The short count is the result, and the
    // position stops at the length.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(file.GetPosition(), 5u);
}

TEST(MemoryFileTest, NothingReadOrWrittenMayComeWithANullBuffer) {
    // Files without a buffer, with an empty one, with data before and at the
    // position, and one grown by a cut beyond its end (the state the fuzzer
    // reached: no bytes written, a buffer made by SetEndOfFile).
    std::vector<std::unique_ptr<EMemoryFile>> files;
    files.push_back(std::make_unique<EMemoryFile>());
    files.push_back(std::make_unique<EMemoryFile>());
    ASSERT_EQ(files.back()->Create(0), NBX_SUCCESS);
    files.push_back(std::make_unique<EMemoryFile>());
    // Written without a Create: the write makes the buffer itself.
    WriteText(*files.back(), "data");
    EXPECT_EQ(files.back()->Seek(1, NBX_SEEK_BEGIN), 1u);
    files.push_back(std::make_unique<EMemoryFile>());
    // The length is 0, so the end plus 1575 is position 1575. The length stays 0 until
    // SetEndOfFile below makes the buffer.
    EXPECT_EQ(files.back()->Seek(1575, NBX_SEEK_END), 1575u);
    ASSERT_EQ(files.back()->SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(files.back()->Seek(0, NBX_SEEK_BEGIN), 0u);
    for (const auto& file : files) {
        const u32 length = file->GetLength();
        const u32 position = file->GetPosition();
        // Zero bytes with a null pointer is a valid request: it yields 0 and moves neither length
        // nor position.
        EXPECT_EQ(file->Read(nullptr, 0), 0u);
        EXPECT_EQ(file->Write(nullptr, 0), 0u);
        EXPECT_EQ(file->GetLength(), length);
        EXPECT_EQ(file->GetPosition(), position);
        // The caller owns the object Duplicate returns. A file without data must still give a
        // copy, not null.
        std::unique_ptr<NBXFileObject> copy(file->Duplicate());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetLength(), length);
    }
}

TEST(MemoryFileTest, SeekOrigins) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    WriteText(file, "0123456789");
    struct Case {
        i32 offset;
        u32 origin;
        u32 expected;
    };
    // The cases share one file and run in order, so a seek from the current position starts where
    // the case before ended: 3 + 2 = 5. From the end, 10 - 4 = 6. A target below zero, such as 10
    // - 20, stops at 0.
    const Case cases[] = {
        {3, NBX_SEEK_BEGIN, 3},
        {2, NBX_SEEK_CURRENT, 5},
        {-4, NBX_SEEK_END, 6},
        {-5, NBX_SEEK_BEGIN, 0},
        {-1, NBX_SEEK_CURRENT, 0},
        {7, NBX_SEEK_BEGIN, 7},
        {1, 3, 7},  // an unknown origin leaves the position
        {-20, NBX_SEEK_END, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(file.GetPosition(), c.expected);
    }
    // No case went past the end, so none extended the file.
    EXPECT_EQ(file.GetLength(), 10u);
}

TEST(MemoryFileTest, SetEndOfFileCutsAtThePosition) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    WriteText(file, "abcdefgh");
    // The write left the position at 8. Going back to 3 makes SetEndOfFile keep bytes 0 to 2 and
    // drop the rest.
    ASSERT_EQ(file.Seek(3, NBX_SEEK_BEGIN), 3u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 3u);
    EXPECT_EQ(ReadAll(file), "abc");
}

TEST(MemoryFileTest, SeekPastTheEndExtendsWithZeros) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(16), NBX_SUCCESS);
    WriteText(file, "abcd");
    // The seek alone extends the file, beyond the 16 bytes of capacity as well. Bytes 4 to 4999
    // are new, which gives the 4996 zeros checked below.
    EXPECT_EQ(file.Seek(5000, NBX_SEEK_BEGIN), 5000u);
    EXPECT_EQ(file.GetLength(), 5000u);
    EXPECT_GE(file.GetCapacity(), 5000u);
    const std::string data = ReadAll(file);
    ASSERT_EQ(data.size(), 5000u);
    EXPECT_EQ(data.substr(0, 4), "abcd");
    EXPECT_EQ(data.substr(4), std::string(4996, '\0'));
}

TEST(MemoryFileTest, BytesCutOffDoNotComeBack) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    WriteText(file, "abcdefgh");
    ASSERT_EQ(file.Seek(2, NBX_SEEK_BEGIN), 2u);
    ASSERT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    // The old bytes are still in the buffer: extending must not show them.
    EXPECT_EQ(file.Seek(8, NBX_SEEK_BEGIN), 8u);
    // The length is passed because the literal contains zero bytes and would otherwise end after
    // "ab".
    EXPECT_EQ(ReadAll(file), std::string("ab\0\0\0\0\0\0", 8));
    ASSERT_EQ(file.Seek(2, NBX_SEEK_BEGIN), 2u);
    ASSERT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    // Now a write follows the extension: bytes 2 to 5 must read as zeros and "Z" lands at 6, for a
    // length of 7.
    ASSERT_EQ(file.Seek(6, NBX_SEEK_BEGIN), 6u);
    WriteText(file, "Z");
    EXPECT_EQ(ReadAll(file), std::string("ab\0\0\0\0Z", 7));
}

TEST(MemoryFileTest, DuplicateIsAnIndependentCopyAtItsStart) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), NBX_SUCCESS);
    WriteText(file, "original");
    std::unique_ptr<NBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "EMemoryFile");
    EXPECT_EQ(copy->GetPosition(), 0u);
    EXPECT_EQ(copy->GetLength(), 8u);
    EXPECT_EQ(file.GetPosition(), 8u);

    // The copy starts at 0 and needs no seek, while the original stands at 8 and does. Both
    // replace their first four bytes, so a shared buffer would show the same word in both files.
    WriteText(*copy, "COPY");
    ASSERT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    WriteText(file, "ORIG");
    EXPECT_EQ(ReadAll(file), "ORIGinal");
    EXPECT_EQ(ReadAll(*copy), "COPYinal");

    EMemoryFile empty;
    std::unique_ptr<NBXFileObject> emptyCopy(empty.Duplicate());
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy->GetLength(), 0u);
}

TEST(MemoryFileTest, NeverCreatedFileOwnsItsFirstBuffer) {
    EMemoryFile file;
    // Without a buffer of its own a seek does not extend the file.
    EXPECT_EQ(file.Seek(10, NBX_SEEK_BEGIN), 10u);
    EXPECT_EQ(file.GetLength(), 0u);
    char byte;
    // The position, 10, lies beyond the length, 0. The read must give nothing rather than take 0 -
    // 10 as a huge unsigned remainder.
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    // The write starts at 10, so the length becomes 10 + 2 = 12 and the gap before it is filled
    // with zeros. The flags now match those after Create.
    WriteText(file, "xy");
    EXPECT_EQ(file.GetOpenFlags(), 0x07u);
    EXPECT_EQ(file.GetLength(), 12u);
    EXPECT_EQ(ReadAll(file), std::string(10, '\0') + "xy");
    // Owning it now, a seek extends.
    EXPECT_EQ(file.Seek(20, NBX_SEEK_BEGIN), 20u);
    EXPECT_EQ(file.GetLength(), 20u);
}

TEST(MemoryFileTest, SetEndOfFileBeyondTheDataOfAFileWithoutBuffer) {
    EMemoryFile file;
    ASSERT_EQ(file.Seek(6, NBX_SEEK_BEGIN), 6u);
    // Unlike the seek, the cut does allocate: it makes a buffer for the six bytes up to the
    // position and zeroes them.
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_GE(file.GetCapacity(), 6u);
    EXPECT_EQ(ReadAll(file), std::string(6, '\0'));
}

TEST(MemoryFileTest, WritePastFourGigabytesFails) {
    EMemoryFile file;  // no buffer: seeks do not allocate
    // Offsets are signed 32-bit values, so it takes two seeks of the largest one to get to
    // 0xFFFFFFFE.
    ASSERT_EQ(file.Seek(0x7FFFFFFF, NBX_SEEK_BEGIN), 0x7FFFFFFFu);
    EXPECT_EQ(file.Seek(0x7FFFFFFF, NBX_SEEK_CURRENT), 0xFFFFFFFEu);
    const char data[4] = {1, 2, 3, 4};
    // The data would end at 0x100000002, which wraps to 2 in 32 bits. The write is refused as a
    // whole: no byte is stored, the position stays and no buffer is made.
    EXPECT_EQ(file.Write(data, sizeof data), 0u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0xFFFFFFFEu);
    EXPECT_EQ(file.GetOpenFlags(), 0u);
    // A position cannot pass the last 32-bit value either.
    EXPECT_EQ(file.Seek(100, NBX_SEEK_CURRENT), 0xFFFFFFFFu);
}

}  // namespace
