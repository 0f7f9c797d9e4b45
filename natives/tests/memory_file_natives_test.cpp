// Files over script memory: writes clipped to the block, a length the
// block does not cover, duplicates, the position across attaches and the
// saved address and length.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/memory_reference_file_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace memory_file_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

struct MemoryFileFixture : Testing::NativeCallFixture {
    u64 NewFile() { return New(ulc_new_object_SSystem_MemoryReferenceFile); }
};

TEST_F(MemoryFileFixture, WritesStopAtTheBlockAndReadsFollowIt) {
    const u64 file = NewFile();
    const u64 block = p.NewBlock(16);
    Call(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {file, block, 16});
    // The source is four bytes longer than the attached block, so the write has to be cut to 16
    // and report that count rather than fail.
    const u64 source = p.NewBlock(20);
    std::memcpy(p.Host<u8>(source, 20), "0123456789abcdefghij", 20);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Write, {file, source, 20}), 16u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(block, 16), "0123456789abcdef", 16), 0);
    // Origin 2 counts from the end and origin 0, used further down, from the start. Seek answers
    // the new position, which is 16 here.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Seek, {file, 0, 2}), 16u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetLength, {file}), 16u);

    // A duplicate starts at 0 with its own position over the same block.
    const u64 copy = Call(ulc_nakedcall_SSystem_File_Duplicate, {file});
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(std::u16string(p.vm->GetObject(SlotHandle(copy))->GetScriptClassName()),
              u"SSystem::File");
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetPosition, {copy}), 0u);
    // Reading 8 bytes moves the copy from 0 to 8 while the original stays at 16, where its write
    // left it.
    const u64 into = p.NewBlock(8);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {copy, into, 8}), 8u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(into, 8), "01234567", 8), 0);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetPosition, {file}), 16u);

    // A new block keeps the position.
    const u64 other = p.NewBlock(32);
    Call(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {copy, other, 32});
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetPosition, {copy}), 8u);

    // A length past the block: nothing moves, the length still answers.
    Call(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {file, block, 17});
    // The position goes back to 0 so that the zero counts below cannot be explained by the file
    // standing at its end.
    Call(ulc_nakedcall_SSystem_File_Seek, {file, 0, 0});
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {file, into, 8}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Write, {file, source, 8}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetLength, {file}), 17u);

    // A freed block is no longer read.
    Call(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {file, block, 16});
    // The file still stands at 0 with 8 readable bytes, so only the release explains the 0. The
    // block has to be looked up at each access; a host pointer kept from the attach would dangle
    // here.
    p.vm->ReleaseReference(block, &c);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {file, into, 8}), 0u);

    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, {0});
    // An event is a live object of another class. The native is called directly because its
    // message is the expected result.
    u64 slots[3] = {event, block, 16};
    EXPECT_EQ(std::u16string(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory(&c, slots)),
              u"invalid this pointer at MemoryReferenceFile::AttachMemory");
}

TEST_F(MemoryFileFixture, SavedAddressAndLengthComeBack) {
    const u64 file = NewFile();
    const u64 block = p.NewBlock(24);
    Call(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {file, block, 24});
    SSystem::SSmartBuffer record;
    ASSERT_EQ(p.vm->GetObject(SlotHandle(file))->Save(&record, p.vm, &c), 0);
    std::vector<u8> bytes = Testing::FileBytes(record);
    ASSERT_EQ(bytes.size(), 20u);
    u64 savedAddress = 0;
    // The address is an 8-byte value at offset 4 of the 20-byte record.
    std::memcpy(&savedAddress, bytes.data() + 4, 8);
    EXPECT_EQ(savedAddress, block);

    // This object is owned by the pointer and never registered with the machine, so it has no
    // handle. Its saved address still resolves because the same machine, with the same block, is
    // passed to Load.
    std::unique_ptr<Object> restored(ulc_new_object_SSystem_MemoryReferenceFile(&c, 0));
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), 20);
    ASSERT_EQ(restored->Load(&in, p.vm, &c), 0);
    auto* trap = static_cast<MemoryReferenceFileObject*>(restored.get())->GetTrap();
    EXPECT_EQ(trap->GetAddress(), block);
    EXPECT_EQ(trap->GetLength(), 24u);
    u8 byte = 0;
    // The byte is changed after the load, so reading 0x5A back proves that the record holds a
    // reference to the block and not a copy of its contents.
    p.Host<u8>(block, 24)[0] = 0x5A;
    EXPECT_EQ(trap->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 0x5A);
    SSystem::SMemoryReferenceFile cut;
    // One byte less than the full record is enough for the load to answer 1.
    cut.Open(bytes.data(), 19);
    EXPECT_EQ(restored->Load(&cut, p.vm, &c), 1);
}

}  // namespace
}  // namespace memory_file_natives_test
