// The file natives on the local file system: opening, reading and writing
// through script buffers, listing into descriptors, a saved file wrapper
// that reopens at its position, hostile records, and the paths the save
// directory refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "natives/file_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/save_directory_path.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/environment.h"
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/scratch_folder.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace file_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// The tests below run the file natives against real files in a scratch folder and check each
// answer twice where they can: in the accumulator and on the disk or in script memory. Files are
// script references made by Open, and data passes through blocks whose exact size sets the limit
// for a read or write. The later tests replace the environment, because removing and creating go
// through the machine's environment while renaming uses the current one. Narrow keeps the low byte
// of each character for failure messages and turns null into an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

struct FileFixture : Testing::NativeCallFixture {
    // The folder belongs to the fixture, so each test has its own and can reuse simple file names.
    nbx_test::ScratchFolder scratch{u"natives"};

    // The result is a script reference to the file object, or 0 when nothing was opened, so
    // callers test it before use.
    u64 Open(const std::u16string& path, u32 flags) {
        return Call(ulc_nakedcall_SSystem_File_NewOpen, {Text(path), flags});
    }
};

TEST_F(FileFixture, OpenWriteSeekReadAndTheBufferBounds) {
    const std::u16string path = scratch / u"data.bin";
    // A nonzero value beforehand makes the following 0 a stored answer and not a leftover.
    c.r[kRegAcc] = 0x55;
    EXPECT_EQ(Open(path, 0x12), 0u);  // missing: no object, no error
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_IsExistingFile, {Text(path)}), 0u);
    const u64 file = Open(path, 0x7);  // create, read, write
    ASSERT_NE(file, 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_IsExistingFile, {Text(path)}), ~u64{0});
    // The block holds the values 0 to 199, so a byte read back tells the offset it came from.
    const u64 block = p.NewBlock(200);
    for (u32 i = 0; i < 200; ++i)
        p.Host<u8>(block, 200)[i] = static_cast<u8>(i);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Write, {file, block, 200}), 200u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetLength, {file}), 200u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_IsSeekable, {file}), ~u64{0});
    // Writing left the position at 200; the read below needs it moved back to 100.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Seek, {file, 100, 0}), 100u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetPosition, {file}), 100u);
    const u64 into = p.NewBlock(16);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {file, into, 16}), 16u);
    // Offset 100 holds the value 100, which proves that the read began at the sought position.
    EXPECT_EQ(p.Host<u8>(into, 16)[0], 100u);
    // Size 0 touches no buffer, even a null one.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {file, 0, 0}), 0u);
    c.r[kRegAcc] = 0x77;
    // The block has 16 bytes, so 17 runs one past its end.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_Read, {file, into, 17}),
              u"invalid buffer pointer at File::Read");
    // Here the size fits but the start does not: offset 1 plus 16 ends at 17, again one byte too
    // far.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_Write, {file, into + 1, 16}),
              u"invalid buffer pointer at File::Write");
    // Null is accepted only together with size 0.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_Read, {file, 0, 4}),
              u"invalid buffer pointer at File::Read");
    // Refused calls raise a message and leave the accumulator as it was.
    EXPECT_EQ(c.r[kRegAcc], 0x77u);
    // 100 plus the 16 bytes read gives 116, so none of the three refused calls moved the position.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetPosition, {file}), 116u);
    // The file is cut at the current position, which shortens it from 200 to 116 bytes.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_SetEndOfFile, {file}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetLength, {file}), 116u);

    // The state and the time of a local file.
    const u64 state = p.NewBlock(64);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_QueryFileState, {Text(path), state}), 0u);
    // The size is looked up by path while the file is still open, and it already reflects the cut.
    EXPECT_EQ(p.Host<SSystem::SFileState>(state)->size, 116u);
    // A state record takes 64 bytes; a block one byte smaller is refused.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_QueryFileState, {Text(path), p.NewBlock(63)}),
              u"invalid pointer for state at File::QueryFileState");
    const u64 time = p.NewBlock(16);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetFileTime, {file, time}), 0u);
    // A lower bound is enough to show that the record was filled in, without tying the test to a
    // clock.
    EXPECT_GE(p.Host<SSystem::SDateTime>(time)->year, 2020);
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_GetFileTime, {file, time + 8}),
              u"invalid pointer for time at File::GetFileTime");
}

TEST_F(FileFixture, InstanceNativesRefuseAnotherObject) {
    // A signal event is a live object of another class, so a check for a mere non-null reference
    // would let it through.
    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, {0});
    struct Case {
        NativeFunction native;
        const char16_t* message;
    };
    const Case cases[] = {
        {ulc_nakedcall_SSystem_File_Read, u"invalid this pointer at File::Read"},
        {ulc_nakedcall_SSystem_File_Write, u"invalid this pointer at File::Write"},
        {ulc_nakedcall_SSystem_File_Seek, u"invalid this pointer at File::Seek"},
        {ulc_nakedcall_SSystem_File_GetLength, u"invalid this pointer at File::GetLength"},
        {ulc_nakedcall_SSystem_File_SetFileTime, u"invalid this pointer at File::SetFileTime"},
    };
    for (const Case& k : cases) {
        // The other arguments are 0 as well, yet the message names the this pointer.
        EXPECT_EQ(Message(k.native, {event, 0, 0}), k.message);
        EXPECT_EQ(Message(k.native, {0, 0, 0}), k.message);
    }
    // A file wrapper without file (the factory's) is no file either.
    const u64 empty = p.vm->NewReference(ulc_new_object_SSystem_File(&c, 0), 0);
    // The factory's object has the right class but no open file behind it, and that too counts as
    // an invalid this pointer.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_GetPosition, {empty}),
              u"invalid this pointer at File::GetPosition");
    // Duplicate answers 0 instead.
    c.r[kRegAcc] = 9;
    // The preset 9 must be replaced by 0: Duplicate reports a wrong object through its result and
    // raises no message.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Duplicate, {event}), 0u);
}

TEST_F(FileFixture, ListFilesFillsTextDescriptors) {
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"a.txt"), "1"));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"b.txt"), "2"));
    // The folder is there to be left out: the file list must have 2 entries, not 3.
    std::filesystem::create_directory(scratch.PathOf(u"sub"));
    const u64 list = p.NewBlock(16);
    Call(ulc_nakedcall_SSystem_File_ListFiles, {list, Text(scratch.Text())});
    auto* d = p.Host<VMBufferDescriptor>(list);
    ASSERT_EQ(d->length, 2u);
    EXPECT_EQ(d->capacity, 2u);
    std::set<std::u16string> names;
    for (u32 i = 0; i < 2; ++i) {
        // The list's block is an array of 8-byte addresses, 16 bytes for two entries, and each
        // address leads to a text descriptor of its own.
        const u64 entry = p.Host<u64>(d->address, 16)[i];
        auto* text = p.Host<VMBufferDescriptor>(entry);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->length, 5u);
        // a.txt has 5 characters and the terminator makes 6, hence the 12 bytes requested for the
        // text.
        EXPECT_EQ(text->capacity, 6u);
        names.insert(p.Host<char16_t>(text->address, 12));
    }
    // Names are gathered in a set because the order of a directory listing is not fixed.
    EXPECT_EQ(names, (std::set<std::u16string>{u"a.txt", u"b.txt"}));
    const u64 dirs = p.NewBlock(16);
    Call(ulc_nakedcall_SSystem_File_ListDirectories, {dirs, Text(scratch.Text())});
    bool sawSub = false;
    auto* dd = p.Host<VMBufferDescriptor>(dirs);
    // The directory list is searched for one name, so further entries do not fail the test.
    for (u32 i = 0; i < dd->length; ++i) {
        const u64 entry = p.Host<u64>(dd->address, dd->length * 8)[i];
        sawSub |= std::u16string(p.Host<char16_t>(p.Host<VMBufferDescriptor>(entry)->address, 2)) ==
                  u"sub";
    }
    EXPECT_TRUE(sawSub);
    // Only 8 of the descriptor's 16 bytes lie behind this address.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_ListFiles, {list + 8, Text(scratch.Text())}),
              u"invalid pointer for listFiles at File::ListFiles");
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_ListDirectories, {dirs, list + 15}),
              u"invalid pointer for pszDirPath at File::ListDirectories");
}

TEST_F(FileFixture, DefaultDirectoryIsWrittenOnlyWhenKnown) {
    const u64 out = p.NewBlock(16);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetDefaultDirectory, {out, Text(u"Current"), 0}), 0u);
    const std::u16string current = DescriptorText(out);
    EXPECT_FALSE(current.empty());
    // Comparing as paths and not as strings keeps the way separators are written on Windows out of
    // the result.
    EXPECT_EQ(std::filesystem::path(current), std::filesystem::current_path());
    // An unknown placement answers 1 and leaves the string; a bad
    // application-name pointer counts as none.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetDefaultDirectory,
                   {out, Text(u"Nowhere"), p.NewBlock(1)}),
              1u);
    // The descriptor still holds the directory from the first call, not an empty string.
    EXPECT_EQ(DescriptorText(out), current);
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_GetDefaultDirectory, {out + 1, Text(u"Current")}),
              u"invalid pointer for strDirPath at File::GetDefaultDirectory");
    // One byte cannot hold a UTF-16 character. The placement is required, so the pointer that was
    // tolerated as an application name is an error here.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_GetDefaultDirectory, {out, p.NewBlock(1)}),
              u"invalid pointer for pwszPlacementId at File::GetDefaultDirectory");
}

TEST_F(FileFixture, SavedWrapperReopensAtItsPosition) {
    const std::u16string path = scratch / u"saved.bin";
    ASSERT_TRUE(
        nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"saved.bin"), std::string(300, 'x')));
    const u64 file = Open(path, 0x2);
    ASSERT_NE(file, 0u);
    // A duplicate saves no path and comes back empty.
    const u64 copy = Call(ulc_nakedcall_SSystem_File_Duplicate, {file});
    ASSERT_NE(copy, 0u);
    SSystem::SSmartBuffer copyRecord;
    ASSERT_EQ(p.vm->GetObject(SlotHandle(copy))->Save(&copyRecord, p.vm, &c), 0);
    // Four zero bytes are a path length of 0, and the record ends there without flags or position.
    EXPECT_EQ(Testing::FileBytes(copyRecord), (std::vector<u8>{0, 0, 0, 0}));
    // The duplicate is given up before the original is saved, so it does not hold the file when
    // the path is opened again.
    p.vm->ReleaseReference(copy, &c);
    // A position other than 0 is needed, or a restored file that simply starts at the beginning
    // would pass.
    Call(ulc_nakedcall_SSystem_File_Seek, {file, 100, 0});
    Object* source = p.vm->GetObject(SlotHandle(file));
    SSystem::SSmartBuffer record;
    ASSERT_EQ(source->Save(&record, p.vm, &c), 0);
    std::vector<u8> bytes = Testing::FileBytes(record);
    // The record has a 4-byte length, two bytes per path character, 4 bytes for the flags and 8
    // for the position. A path of 20 characters would take 4 + 40 + 4 + 8 = 56 bytes.
    ASSERT_EQ(bytes.size(), 4 + path.size() * 2 + 4 + 8);
    // The saved program is gone when its state comes back (a file opened
    // without shared reading opens once).
    p.vm->ReleaseReference(file, &c);

    FileObject restored;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    // Load opens the file anew by its saved path, so the file must still exist in the scratch
    // folder.
    ASSERT_EQ(restored.Load(&in, p.vm, &c), 0);
    ASSERT_NE(restored.GetFile(), nullptr);
    EXPECT_EQ(restored.GetFile()->GetPosition(), 100u);
    EXPECT_EQ(restored.openFlags, 0x2u);
    EXPECT_EQ(std::u16string(restored.path.GetText()), path);

    // Cut anywhere, or claiming a longer path than the stream holds: 1.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{10}, bytes.size() - 1}) {
        // The cuts fall before the length (0), inside it (3), after three characters of the path
        // (4 + 6 = 10), and one byte before the end.
        SSystem::SMemoryReferenceFile part;
        part.Open(bytes.data(), static_cast<u32>(cut));
        EXPECT_EQ(restored.Load(&part, p.vm, &c), 1) << cut;
        // The object had an open file from the successful load; a failed load must drop it and not
        // leave the old one in place.
        EXPECT_EQ(restored.GetFile(), nullptr);
    }
    // The first four bytes claim 0x7FFFFFFE characters while two bytes follow. Twice that count is
    // close to the 32-bit limit, so the claim has to be checked against the stream before memory
    // is sized by it.
    const u8 huge[] = {0xFE, 0xFF, 0xFF, 0x7F, 'a', 0};
    SSystem::SMemoryReferenceFile hostile;
    hostile.Open(const_cast<u8*>(huge), sizeof huge);
    EXPECT_EQ(restored.Load(&hostile, p.vm, &c), 1);
}

// An environment whose save directory is a folder.
class SaveDirectoryEnvironment : public SSystem::SEnvironmentInterface {
public:
    // The folder text becomes the base of the opener, and relative names given to the natives are
    // resolved below it.
    explicit SaveDirectoryEnvironment(const std::u16string& folder)
        : opener_(folder.c_str(), u'/', new SSystem::SStandardFileOpener, true) {}
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
    // The opener is a member, so the pointer is good only as long as this environment. Tests must
    // withdraw the environment before it leaves scope.
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return &opener_; }
    // There are no archives, which leaves the save directory as the one place where a file can be
    // found.
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }

private:
    SSystem::SOffsetFileOpener opener_;
};

TEST_F(FileFixture, SaveDirectoryNativesRefusePathsLeavingIt) {
    std::filesystem::create_directory(scratch.PathOf(u"save"));
    // This file and the victim folder lie beside the save directory, within reach of a path that
    // climbs one level.
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"outside.txt"), "keep"));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"save/inside.txt"), "go"));
    std::filesystem::create_directory(scratch.PathOf(u"victim"));
    SaveDirectoryEnvironment environment(scratch / u"save");
    p.vm->SetEnvironment(&environment);
    const std::u16string outside = scratch / u"outside.txt";
    struct Case {
        NativeFunction native;
        std::u16string path;
    };
    // The paths leave in different ways: climbing at once, climbing after a step down, a full
    // path, a drive, a leading slash or backslash, and a URL.
    const Case refused[] = {
        {ulc_nakedcall_SSystem_File_RemoveFile, u"../outside.txt"},
        {ulc_nakedcall_SSystem_File_RemoveFile, u"a/../../outside.txt"},
        {ulc_nakedcall_SSystem_File_RemoveFile, outside},
        {ulc_nakedcall_SSystem_File_RemoveFile, u"C:\\outside.txt"},
        {ulc_nakedcall_SSystem_File_CreateDirectory, u"..\\made"},
        {ulc_nakedcall_SSystem_File_CreateDirectory, u"/made"},
        {ulc_nakedcall_SSystem_File_CreateDirectory, u"http://host/made"},
        {ulc_nakedcall_SSystem_File_RemoveDirectory, u"../victim"},
        {ulc_nakedcall_SSystem_File_RemoveDirectory, u"\\victim"},
    };
    for (const Case& k : refused)
        EXPECT_EQ(Call(k.native, {Text(k.path), 0}), 1u) << Narrow(k.path.c_str());
    // An answer of 1 alone would not prove that nothing happened, so the disk is checked too.
    EXPECT_TRUE(std::filesystem::exists(scratch.PathOf(u"outside.txt")));
    EXPECT_TRUE(std::filesystem::exists(scratch.PathOf(u"victim")));
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf(u"made")));
    // Inside the save directory they work.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_RemoveFile, {Text(u"inside.txt")}), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf(u"save/inside.txt")));
    // The name refused above with a leading slash or dots is accepted when it is plain, so the
    // path and not the name decided.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_CreateDirectory, {Text(u"made"), 0}), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.PathOf(u"save/made")));
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_RemoveDirectory, {Text(u"made")}), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf(u"save/made")));
    // The machine must let go of the environment before this local object is destroyed.
    p.vm->SetEnvironment(nullptr);

    // Two dots are harmless inside a name such as a..b; only a whole component of two dots counts
    // as climbing.
    for (const char16_t* good : {u"a.txt", u"dir/a..b", u"x\\y"})
        EXPECT_TRUE(IsSaveDirectoryPath(good)) << Narrow(good);
    // A path is refused for its form, not for where it ends: a/.. would lead back to the save
    // directory itself and still fails, as does the empty path.
    for (const char16_t* bad : {u"", u"..", u"a/..", u"..\\a", u"\\a", u"d:a", u"file:x"})
        EXPECT_FALSE(IsSaveDirectoryPath(bad)) << Narrow(bad);
}

// Renaming goes through the file system of the program's environment that
// holds the source: none (no environment, or a source nowhere) answers 1.
TEST_F(FileFixture, RenameMovesFilesOfTheEnvironmentAndAnswersOneWhenItCannot) {
    std::filesystem::create_directory(scratch.PathOf(u"game"));
    std::filesystem::create_directory(scratch.PathOf(u"game/into"));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(scratch.PathOf(u"game/from.txt"), "moved"));
    // No current environment is set yet. The file stays where it is, and the same call succeeds
    // further down.
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_File_RenameFile, {Text(u"from.txt"), Text(u"into/to.txt")}), 1u);
    SaveDirectoryEnvironment environment(scratch / u"game");
    // The guard clears the current environment on leaving the test. It is declared after the
    // environment, so it is destroyed first and no dangling pointer remains set.
    struct Current {
        explicit Current(SSystem::SEnvironmentInterface* e) { SSystem::SetCurrentEnvironment(e); }
        ~Current() { SSystem::SetCurrentEnvironment(nullptr); }
    } current(&environment);
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_File_RenameFile, {Text(u"from.txt"), Text(u"into/to.txt")}), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf(u"game/from.txt")));
    EXPECT_EQ(nbx_test::ScratchFolder::ReadFile(scratch.PathOf(u"game/into/to.txt")), "moved");
    // A missing source, or a target folder that is not there, moves nothing.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_RenameFile, {Text(u"from.txt"), Text(u"again.txt")}),
              1u);
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_File_RenameFile, {Text(u"into/to.txt"), Text(u"none/to.txt")}),
        1u);
    // The failed move into a missing folder must not have removed the source.
    EXPECT_TRUE(std::filesystem::exists(scratch.PathOf(u"game/into/to.txt")));
    // The value 3 is no address of script memory. Source and target share one parameter name in
    // the message, so both positions are tried.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_RenameFile, {Text(u"into/to.txt"), 3}),
              u"invalid pointer for pszPath at File::RenameFile");
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_File_RenameFile, {3, Text(u"x.txt")}),
              u"invalid pointer for pszPath at File::RenameFile");
}

}  // namespace
}  // namespace file_natives_test
