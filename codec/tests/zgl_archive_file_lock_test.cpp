// The archive's critical section: several threads open, test and list
// entries of one archive at once, and the container is only ever read while
// the section is held.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "codec/archive/zgl_archive_file.h"
#include "codec/tests/crypt_test_files.h"
#include "codec/tests/zgl_archive_file_fixtures.h"

namespace zgl_archive_file_lock_test {
namespace {

using crypt_test::PatternBytes;
using nbx_test::MemoryFile;
using SSystem::SFileInterface;
using SSystem::SObjectArray;
using SSystem::SString;
using TAVIK::ZGLArchiveFile;
using namespace zgl_test;

struct Expected {
    // Full path from the root, with a backslash between directory and file.
    std::u16string path;
    Bytes data;
};

// Three directories of four files, one file for each encoding. Entries are appended to expected in
// tree order, so directory d, file f is at index d * 4 + f.
DirTree SharedTree(std::vector<Expected>& expected) {
    DirTree root;
    const u32 types[] = {ZGLArchiveFile::kEncodeStored, ZGLArchiveFile::kEncodeTAVIKN,
                         ZGLArchiveFile::kEncodeCrypt, ZGLArchiveFile::kEncodeCryptTAVIKN};
    for (int d = 0; d < 3; ++d) {
        DirTree dir;
        dir.name = u"dir" + std::u16string(1, static_cast<char16_t>(u'0' + d));
        for (int f = 0; f < 4; ++f) {
            const std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + f));
            // Sizes run from 500 to 3200 bytes, and each file has its own seed, so data from the
            // wrong entry is noticed even where two sizes agree.
            const Bytes data = PatternBytes(500 + static_cast<std::size_t>(d * 900 + f * 300),
                                            static_cast<u32>(d * 10 + f));
            dir.files.push_back({name, types[f], data, 8, {}});
            expected.push_back({dir.name + u"\\" + name, data});
        }
        root.dirs.push_back(dir);
    }
    return root;
}

TEST(ZGLArchiveLock, ThreadsShareOneArchive) {
    std::vector<Expected> expected;
    const Bytes bytes = WriteTree(SharedTree(expected), u"pw");
    auto* file = new MemoryFile(bytes);
    ZGLArchiveFile archive;
    ASSERT_EQ(archive.Open(file, true, 0, nullptr), 0);
    // Set before the threads start, because OpenFile takes no password argument and the threads
    // only share this one.
    archive.password = u"pw";

    // Failures are counted atomically in the threads and checked once after the join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                // The factor 7 spreads the starting points: threads 0, 1 and 2 begin at entries 0,
                // 7 and 2 of 12. In 30 rounds each thread visits every entry at least twice.
                const Expected& e = expected[static_cast<std::size_t>(t * 7 + i) % expected.size()];
                SFileInterface* entry = archive.OpenFile(e.path.c_str(), 0x12);
                if (!entry || ReadAll(entry->AsInputStream(), 777) != e.data)
                    ++wrong;
                delete entry;
                if (!archive.IsExistingFile(e.path.c_str()))
                    ++wrong;
                SObjectArray<SString> list;
                // The first four characters are the directory, such as "dir2", which holds four
                // files.
                archive.ListFiles(list, e.path.substr(0, 4).c_str());
                if (list.GetLength() != 4)
                    ++wrong;
            }
        });
    }
    // The threads refer to locals of this test, so they must end before the results are read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Back to zero only if each entry into the section was matched by a leave.
    EXPECT_EQ(archive.GetLockNesting(), 0);
}

// Counts container reads made while the archive's section is not held.
class WatchedFile : public MemoryFile {
public:
    explicit WatchedFile(std::vector<u8> bytes) : MemoryFile(std::move(bytes)) {}
    u32 Read(void* buffer, u32 bytes) override {
        // Without an archive set, reads pass through uncounted.
        if (archive) {
            ++reads;
            // The nesting does not tell which thread holds the section, which is enough for the
            // single-threaded test below.
            if (archive->GetLockNesting() < 1)
                ++unlocked;
        }
        return MemoryFile::Read(buffer, bytes);
    }
    ZGLArchiveFile* archive = nullptr;
    int reads = 0;
    int unlocked = 0;
};

TEST(ZGLArchiveLock, TheContainerIsReadOnlyUnderTheLock) {
    std::vector<Expected> expected;
    WatchedFile file(WriteTree(SharedTree(expected), u"pw"));
    ZGLArchiveFile archive;
    // Set before Open, so that the reads made while opening are watched too.
    file.archive = &archive;
    ASSERT_EQ(archive.Open(&file, false, 0, nullptr), 0);
    ASSERT_EQ(archive.DescendDirectory(u"dir1", nullptr), 0);
    ASSERT_EQ(archive.DescendFile(u"f1", u"pw", true), 0);
    // Index 5 is 1 * 4 + 1, the entry "dir1\f1".
    EXPECT_EQ(ReadAll(archive.AsInputStream(), 100), expected[5].data);
    EXPECT_FALSE(archive.AscendFile());
    EXPECT_TRUE(archive.IsExistingFile(u"dir2\\f3"));
    SObjectArray<SString> list;
    // The empty path names the root, although the test descended into "dir1" before.
    archive.ListDirectories(list, u"");
    EXPECT_EQ(list.GetLength(), 3u);
    // Without this, a count of zero unlocked reads could simply mean that nothing was watched.
    EXPECT_GT(file.reads, 0);
    EXPECT_EQ(file.unlocked, 0);
    EXPECT_EQ(archive.GetLockNesting(), 0);
    archive.Close();
}

}  // namespace
}  // namespace zgl_archive_file_lock_test
