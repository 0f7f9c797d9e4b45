// The buffered file: binary and text reads, buffered and direct writes, the
// logical position across direction changes, line reading, text writing,
// and the synchronised variant.
#include "runtime/file/buffered_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/object/object_cast.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using SSystem::SBufferedFile;
using SSystem::SFileInterface;
using SSystem::SSmartFile;
using SSystem::SString;
using SSystem::SSyncBufferedFile;
using Bytes = std::vector<unsigned char>;

// The values run 5, 18, 31 and so on modulo 256. As 13 is odd, 256 successive bytes all differ, so
// a piece shifted by less than that is noticed.
Bytes Pattern(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + 5);
    return bytes;
}

Bytes BufferedFileText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::u16string Str(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// ---- reading ----

TEST(BufferedFileRead, BinaryReadsAreNotCutAtEndOfText) {
    auto* inner = new MemoryFile({'A', 'B', 0x1A, 'C', 'D'});
    // True hands the inner file over to the buffered file. The raw pointer is kept just to look
    // inside and must not be used once the buffered file is gone.
    SBufferedFile file(nullptr, inner, true);
    unsigned char got[8] = {};
    EXPECT_EQ(file.Read(got, 5), 5u);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, C and
    // D would become part of \x1A.
    EXPECT_EQ(std::memcmp(got,
                          "AB\x1A"
                          "CD",
                          5),
              0);
    EXPECT_EQ(file.Read(got, 5), 0u);
}

TEST(BufferedFileRead, TextReadsStopAfterEndOfText) {
    SBufferedFile file(nullptr, new MemoryFile({'A', 'B', 0x1A, 'C', 'D'}), true);
    unsigned char got[8] = {};
    // Five bytes are asked for and three delivered: the 0x1A itself is included, and the position
    // counts only what was handed out.
    EXPECT_EQ(file.ReadText(got, 5), 3u);
    EXPECT_EQ(std::memcmp(got, "AB\x1A", 3), 0);
    EXPECT_EQ(file.GetPosition(), 3u);
    // The mark ends one read, not the file; the next call goes on right behind it.
    EXPECT_EQ(file.ReadText(got, 5), 2u);
    EXPECT_EQ(std::memcmp(got, "CD", 2), 0);
}

TEST(BufferedFileRead, ReadsOfEverySizeDeliverTheFileInOrder) {
    const Bytes data = Pattern(3000);
    // 255, 256 and 257 lie around the buffer's 256 bytes, 1000 needs more than one buffer, and
    // 4000 asks for more than the whole file.
    for (u32 piece : {1u, 7u, 255u, 256u, 257u, 1000u, 4000u}) {
        SBufferedFile file(nullptr, new MemoryFile(data), true);
        Bytes got;
        std::vector<unsigned char> chunk(piece);
        for (;;) {
            const u32 n = file.Read(chunk.data(), piece);
            if (n == 0)
                break;
            // Has to stop the test here: a count above the piece size would make the insert below
            // read past the end of the chunk.
            ASSERT_LE(n, piece);
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
            ASSERT_EQ(file.GetPosition(), got.size()) << piece;
        }
        EXPECT_EQ(got, data) << piece;
    }
}

TEST(BufferedFileRead, SmallReadsShareOneFileRead) {
    auto* inner = new MemoryFile(Pattern(100));
    SBufferedFile file(nullptr, inner, true);
    unsigned char byte = 0;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(file.Read(&byte, 1), 1u);
    // The first one-byte read fetches all 100 bytes and the other 49 are served from the buffer.
    // The inner file therefore stands at 100 while the logical position is 50.
    EXPECT_EQ(inner->readCalls, 1u);
    EXPECT_EQ(inner->GetPosition(), 100u);
    EXPECT_EQ(file.GetPosition(), 50u);
}

TEST(BufferedFileRead, SeekGivesTheReadAheadBack) {
    auto* inner = new MemoryFile(Pattern(600));
    SBufferedFile file(nullptr, inner, true);
    unsigned char got[10];
    ASSERT_EQ(file.Read(got, 10), 10u);
    // The offset counts from the logical position 10, not from where reading ahead left the inner
    // file. The seek also moves the inner file back to 10, so both agree again.
    EXPECT_EQ(file.Seek(0, SSystem::kSeekCurrent), 10u);
    EXPECT_EQ(inner->GetPosition(), 10u);
    ASSERT_EQ(file.Read(got, 1), 1u);
    EXPECT_EQ(got[0], Pattern(600)[10]);
    // Flush is not just for writes: after a read it returns the unread bytes too, leaving the
    // inner file at 11.
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(inner->GetPosition(), 11u);
}

// ---- writing ----

TEST(BufferedFileWrite, SmallWritesWaitInTheBuffer) {
    auto* inner = new MemoryFile;
    SBufferedFile file(nullptr, inner, true);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_TRUE(inner->Bytes().empty());
    EXPECT_EQ(file.GetPosition(), 10u);
    // The length covers bytes that were accepted although the caller has not flushed yet.
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("0123456789"));
    EXPECT_EQ(file.GetMode(), SBufferedFile::kIdle);
}

TEST(BufferedFileWrite, LargeWritesBypassTheBuffer) {
    auto* inner = new MemoryFile;
    SBufferedFile file(nullptr, inner, true);
    const Bytes data = Pattern(300);
    // 300 bytes exceed the buffer and nothing is pending ahead of them, so they go out in a single
    // inner write and the mode stays idle.
    EXPECT_EQ(file.Write(data.data(), 300), 300u);
    EXPECT_EQ(inner->Bytes(), data);
    EXPECT_EQ(inner->writeCalls, 1u);
    EXPECT_EQ(file.GetMode(), SBufferedFile::kIdle);
}

TEST(BufferedFileWrite, AFullBufferIsWrittenAndTheRestFollows) {
    auto* inner = new MemoryFile;
    SBufferedFile file(nullptr, inner, true);
    const Bytes data = Pattern(700);
    ASSERT_EQ(file.Write(data.data(), 100), 100u);
    // 156 bytes fill the buffer, which is written; the other 444 go straight.
    ASSERT_EQ(file.Write(data.data() + 100, 600), 600u);
    EXPECT_EQ(inner->Bytes(), data);
    // One write of 256 bytes for the filled buffer and one of 444 for the rest. The pending 100
    // bytes have to go first, or the order would be lost.
    EXPECT_EQ(inner->writeCalls, 2u);
}

TEST(BufferedFileWrite, ReadThenWriteLandsAtTheLogicalPosition) {
    auto* inner = new MemoryFile(BufferedFileText("abcdef"));
    SBufferedFile file(nullptr, inner, true);
    unsigned char byte = 0;
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(inner->GetPosition(), 6u);  // read ahead
    ASSERT_EQ(file.Write("X", 1), 1u);
    EXPECT_EQ(inner->GetPosition(), 1u);  // given back before the write lands
    // Inner position 1 plus one pending byte. Had the read-ahead not been given back, X would have
    // landed behind the f.
    EXPECT_EQ(file.GetPosition(), 2u);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("aXcdef"));
}

TEST(BufferedFileWrite, WriteThenReadFlushesFirst) {
    auto* inner = new MemoryFile(BufferedFileText("abcdef"));
    SBufferedFile file(nullptr, inner, true);
    ASSERT_EQ(file.Write("XY", 2), 2u);
    unsigned char got[4] = {};
    // The pending XY must reach the inner file before the read. That moves it to position 2, so
    // the four bytes delivered start at c.
    ASSERT_EQ(file.Read(got, 4), 4u);
    EXPECT_EQ(std::memcmp(got, "cdef", 4), 0);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("XYcdef"));
}

TEST(BufferedFileWrite, AFailedFlushIsReportedOnce) {
    auto* inner = new MemoryFile;
    inner->SetWriteBudget(3);
    SBufferedFile file(nullptr, inner, true);
    // The write reports all five bytes because they are merely buffered. The refusal first shows
    // in the result of Flush, which a caller therefore has to check.
    ASSERT_EQ(file.Write("12345", 5), 5u);
    EXPECT_EQ(file.Flush(), 1);
    EXPECT_EQ(file.GetMode(), SBufferedFile::kIdle);
    // The failed flush has already emptied the buffer, so this one has nothing to write and
    // returns 0. The lost bytes are not tried again.
    EXPECT_EQ(file.Flush(), 0);
}

TEST(BufferedFileWrite, SetEndOfFileAndSeekFlush) {
    auto* inner = new MemoryFile(BufferedFileText("abcdef"));
    SBufferedFile file(nullptr, inner, true);
    ASSERT_EQ(file.Write("Z", 1), 1u);
    // Z has to be written before the cut, which then falls at position 1 and removes "bcdef".
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("Z"));
    ASSERT_EQ(file.Write("Q", 1), 1u);
    // Q is written at position 1 before the seek moves the file. In the other order it would
    // overwrite the Z.
    EXPECT_EQ(file.Seek(0, SSystem::kSeekBegin), 0u);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("ZQ"));
}

TEST(BufferedFileWrite, DestructionWritesWhatIsPending) {
    // Lives outside the block and is passed with false, so it survives the buffered file and can
    // be examined after the destructor has flushed.
    MemoryFile inner;
    {
        SBufferedFile file(nullptr, &inner, false);
        EXPECT_EQ(file.Write("tail", 4), 4);
    }
    EXPECT_EQ(inner.Bytes(), BufferedFileText("tail"));
}

TEST(BufferedFileWrite, WithoutAFileNothingIsAccepted) {
    // Without an inner file, calls return plain failure values: counts, length and position are 0,
    // SetEndOfFile gives 1 and ReadLine gives 0.
    SBufferedFile file(nullptr, nullptr, false);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    unsigned char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.SetEndOfFile(), 1);
    SString line;
    EXPECT_EQ(file.ReadLine(line), 0);
}

// ---- text ----

TEST(BufferedFileText, WriteTextFlushesAtALineFeed) {
    auto* inner = new MemoryFile;
    SBufferedFile file(nullptr, inner, true);
    // The result counts encoded bytes, not characters: two for each é and one for the t.
    EXPECT_EQ(file.WriteText(u"été", -1), 5u);  // UTF-8
    EXPECT_TRUE(inner->Bytes().empty());
    // The line feed sends out everything pending, including the text of the previous call, without
    // a call to Flush.
    EXPECT_EQ(file.WriteText(u"!\n", -1), 2u);
    EXPECT_EQ(inner->Bytes(), BufferedFileText("\xC3\xA9t\xC3\xA9!\n"));
}

TEST(BufferedFileText, WriteTextUsesTheChosenEncoding) {
    auto* inner = new MemoryFile;
    SBufferedFile file(nullptr, inner, true);
    file.SetEncoding(0);  // Shift_JIS
    EXPECT_EQ(file.WriteText(u"あ\n", -1), 3u);
    EXPECT_EQ(inner->Bytes(), Bytes({0x82, 0xA0, 0x0A}));
}

// Since line ends are kept, a blank line arrives as "\n" and cannot be mistaken for the end of the
// file, where the result is 0 and the string is emptied. A last line without a line end still
// counts as a line.
TEST(BufferedFileText, ReadLineKeepsLineEndsAndEndsWithZero) {
    SBufferedFile file(nullptr, new MemoryFile(BufferedFileText("one\r\ntwo\n\nlast")), true);
    SString line;
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"one\r\n");
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"two\n");
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"\n");
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"last");
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(line.GetLength(), 0);
}

TEST(BufferedFileText, ReadLineJoinsLinesAcrossBufferRefills) {
    std::string content;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        // Lengths vary from 0 to several buffers: i = 1 gives 37 characters and i = 18 gives 666.
        // The number added below keeps lines distinct once the letters repeat after 26.
        std::string line(static_cast<std::size_t>(i * 37 % 700), static_cast<char>('a' + i % 26));
        line += "\x1A|" + std::to_string(i) + "\n";  // 0x1A is ordinary text here
        lines.push_back(line);
        content += line;
    }
    auto* inner = new MemoryFile(BufferedFileText(content));
    SBufferedFile file(nullptr, inner, true);
    SString line;
    for (const std::string& expected : lines) {
        ASSERT_NE(file.ReadLine(line), 0);
        // Bytes and characters correspond one to one because the content is all ASCII. Checking
        // the length first also keeps the indexes below in range.
        ASSERT_EQ(line.GetLength(), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(line.GetAt(static_cast<int>(i)), static_cast<unsigned char>(expected[i]));
    }
    EXPECT_EQ(file.ReadLine(line), 0);
}

TEST(BufferedFileText, ReadLineDecodesInTheChosenEncodingAndKeepsPosition) {
    auto* inner = new MemoryFile({0x82, 0xA0, 0x0A, 'x', 'y'});
    SBufferedFile file(nullptr, inner, true);
    file.SetEncoding(0);
    SString line;
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"あ\n");
    // Counted in bytes of the file, three here, though the line has two characters. The binary
    // read that follows must begin exactly at the x.
    EXPECT_EQ(file.GetPosition(), 3u);
    unsigned char got[2];
    ASSERT_EQ(file.Read(got, 2), 2u);
    EXPECT_EQ(got[1], 'y');
}

TEST(BufferedFileText, ReadLineAfterWritingFlushesFirst) {
    auto* inner = new MemoryFile(BufferedFileText("xxxx\nrest\n"));
    SBufferedFile file(nullptr, inner, true);
    // Overwrites the first two x, so the line read next starts at position 2 and holds just the
    // remaining two.
    ASSERT_EQ(file.Write("ab", 2), 2u);
    SString line;
    ASSERT_NE(file.ReadLine(line), 0);
    EXPECT_EQ(Str(line), u"xx\n");
    EXPECT_EQ(inner->Bytes(), BufferedFileText("abxx\nrest\n"));
}

// ---- records and duplicates ----

TEST(BufferedFileRecords, CastsAndDuplicate) {
    SSystem::SObject owner;
    SBufferedFile file(&owner, new MemoryFile(BufferedFileText("abc")), true);
    SSystem::SObject* root = file.AsObject();
    // The class has several bases, whose parts may lie at different addresses. Each expectation
    // therefore names the base whose address the cast must return.
    EXPECT_EQ(root->DynamicCast(&SBufferedFile::classInfo),
              static_cast<SSystem::SFileOpener*>(&file));
    EXPECT_EQ(root->DynamicCast(&SSmartFile::classInfo), static_cast<SSystem::SFileOpener*>(&file));
    EXPECT_EQ(root->DynamicCast(&SSyncBufferedFile::classInfo), nullptr);
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SInputStream>(&file),
              static_cast<SSystem::SInputStream*>(&file));

    unsigned char byte;
    // Reads a byte first, so that the file is duplicated while it holds read-ahead.
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    // The duplicate is a plain smart file over the inner file's duplicate.
    EXPECT_EQ(SSystem::DynamicCast<SBufferedFile>(copy), nullptr);
    EXPECT_NE(SSystem::DynamicCast<SSmartFile>(copy), nullptr);
    EXPECT_EQ(copy->GetLength(), 3u);
    delete copy;

    SSyncBufferedFile sync(nullptr, nullptr, false);
    EXPECT_EQ(sync.AsObject()->DynamicCast(&SBufferedFile::classInfo),
              static_cast<SSystem::SFileOpener*>(&sync));
    EXPECT_STREQ(sync.GetClassName(), "SSystem::SSyncBufferedFile");
}

// ---- the synchronised file ----

TEST(SyncBufferedFile, RecordsWrittenFromSeveralThreadsStayWhole) {
    auto* inner = new MemoryFile;
    SSyncBufferedFile file(nullptr, inner, true);
    constexpr int kThreads = 4, kRecords = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&file, t] {
            for (int i = 0; i < kRecords; ++i) {
                // Six bytes: marks at both ends, the thread's digit, the record number in two
                // bytes and a check byte. Thread 2 with i = 300 writes '2', 44, 1 and 106, as 62 +
                // 300 = 362 is 106 modulo 256. Six does not divide 256, so some records straddle
                // the end of the buffer.
                unsigned char record[6] = {'<',
                                           static_cast<unsigned char>('0' + t),
                                           static_cast<unsigned char>(i),
                                           static_cast<unsigned char>(i >> 8),
                                           static_cast<unsigned char>(t * 31 + i),
                                           '>'};
                EXPECT_EQ(file.Write(record, sizeof record), sizeof record);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Flushed after all threads have joined, so that the tail still in the buffer is included in
    // the 48000 bytes expected.
    ASSERT_EQ(file.Flush(), 0);
    ASSERT_EQ(inner->Bytes().size(), std::size_t{kThreads} * kRecords * 6);
    std::vector<int> next(kThreads, 0);
    for (std::size_t at = 0; at < inner->Bytes().size(); at += 6) {
        const unsigned char* r = inner->Bytes().data() + at;
        ASSERT_EQ(r[0], '<');
        ASSERT_EQ(r[5], '>');
        const int t = r[1] - '0';
        // These two checks guard the index into the per-thread counters below.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        const int i = r[2] | r[3] << 8;
        // Threads may interleave freely, but each one's numbers must rise from 0 without a gap; a
        // lost, doubled or reordered record breaks the count.
        ASSERT_EQ(i, next[t]++);  // each thread's records in its own order
        ASSERT_EQ(r[4], static_cast<unsigned char>(t * 31 + i));
    }
}

TEST(SyncBufferedFile, TheConsoleFilesStartWithoutAFile) {
    unsigned char byte = 0;
    EXPECT_EQ(SSystem::ConsoleInputFile.GetFile(), nullptr);
    EXPECT_EQ(SSystem::ConsoleInputFile.Read(&byte, 1), 0u);
    EXPECT_EQ(SSystem::ConsoleOutputFile.GetEncoding(), 1u);

    MemoryFile sink;
    SSystem::ConsoleOutputFile.AttachFile(&sink, false);
    EXPECT_EQ(SSystem::ConsoleOutputFile.WriteText(u"hello\n", -1), 6u);
    EXPECT_EQ(sink.Bytes(), BufferedFileText("hello\n"));
    // The console file is a global and outlives the sink on this stack, so it has to let go of it
    // before the test returns.
    SSystem::ConsoleOutputFile.DetachFile();
    EXPECT_EQ(SSystem::ConsoleOutputFile.GetFile(), nullptr);
}

}  // namespace
