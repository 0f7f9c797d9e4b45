// The adapter that presents a base-library file object as a runtime file.
#include "runtime/file/nbx_file_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "runtime/memory/byte_buffer.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

using SSystem::SFileInterface;
using SSystem::SInputStream;
using SSystem::SOutputStream;
using SSystem::SString;

// Shared by the tests in this file, so a test that checks the count sets it back to 0 first.
int memoryFilesDestroyed = 0;

class CountedMemoryFile : public EMemoryFile {
public:
    ~CountedMemoryFile() override { ++memoryFilesDestroyed; }
    // Copies the contents through the ordinary read and write calls and leaves this file's own
    // position where it was. The caller owns the returned object.
    NBXFileObject* Duplicate() override {
        CountedMemoryFile* copy = new CountedMemoryFile;
        EXPECT_EQ(copy->Create(GetLength()), NBX_SUCCESS);
        // Reading starts at the current position and moves it, so the position is saved before the
        // rewind and put back after the read.
        const u32 here = GetPosition();
        EXPECT_EQ(Seek(0, 0), 0u);
        std::string bytes(GetLength(), '\0');
        EXPECT_EQ(Read(bytes.data(), GetLength()), bytes.size());
        EXPECT_EQ(Seek(static_cast<i32>(here), 0), here);
        EXPECT_EQ(copy->Write(bytes.data(), static_cast<u32>(bytes.size())), bytes.size());
        // Writing left the copy at its end. The rewind makes its first read start at byte 0, which
        // the duplicate test below relies on.
        EXPECT_EQ(copy->Seek(0, 0), 0u);
        return copy;
    }
};

// A base-library object that cannot be duplicated or open anything.
class Lonely : public EMemoryFile {
public:
    // A null result here must come out of the adapter's Duplicate as null too, not as an adapter
    // around nothing.
    NBXFileObject* Duplicate() override { return nullptr; }
};

TEST(NBXFileAdapter, PassesDataOperationsThrough) {
    EMemoryFile memory;
    EXPECT_EQ(memory.Create(0), NBX_SUCCESS);
    SNBXFileInterface* adapter = new SNBXFileInterface(&memory, false);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->IsSeekable());
    EXPECT_EQ(adapter->Write("0123456789", 10), 10u);
    EXPECT_EQ(memory.GetLength(), 10u);
    EXPECT_EQ(adapter->GetLength(), 10u);
    EXPECT_EQ(adapter->GetPosition(), 10u);
    // Origin 2 counts from the end: 10 - 4 = 6. Four bytes remain from there, so the request for 8
    // below returns 4.
    EXPECT_EQ(adapter->Seek(-4, 2), 6u);
    // The zero fill supplies the terminator that EXPECT_STREQ needs after the four bytes read.
    char out[8] = {};
    EXPECT_EQ(adapter->Read(out, 8), 4u);
    EXPECT_STREQ(out, "6789");
    EXPECT_EQ(adapter->Seek(3, 0), 3u);
    // The cut falls at the current position, 3, so the length drops from 10 to 3.
    EXPECT_EQ(adapter->SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(memory.GetLength(), 3u);
    EXPECT_FALSE(adapter->IsExistingFile(u"anything"));
    delete adapter;
    // Not owned: the base-library object lives on.
    EXPECT_EQ(memory.GetLength(), 3u);
    EXPECT_EQ(memory.Write("x", 1), 1u);
}

TEST(NBXFileAdapter, OwnershipDecidesWhoDeletes) {
    memoryFilesDestroyed = 0;
    CountedMemoryFile* kept = new CountedMemoryFile;
    // This adapter does not own the file, so kept is still valid for the next adapter. That one
    // takes ownership, and kept must not be used after it is deleted.
    delete new SNBXFileInterface(kept, false);
    EXPECT_EQ(memoryFilesDestroyed, 0);
    delete new SNBXFileInterface(kept, true);
    EXPECT_EQ(memoryFilesDestroyed, 1);
}

TEST(NBXFileAdapter, DuplicateOwnsTheBaseLibraryCopy) {
    memoryFilesDestroyed = 0;
    CountedMemoryFile* memory = new CountedMemoryFile;
    EXPECT_EQ(memory->Create(0), NBX_SUCCESS);
    EXPECT_EQ(memory->Write("abcdef", 6), 6u);
    // This adapter owns memory and lives to the end of the test, so the count of 1 checked below
    // comes from the copy alone.
    SNBXFileInterface adapter(memory, true);
    SFileInterface* copy = adapter.Duplicate();
    ASSERT_NE(copy, nullptr);
    // The class record confirms the object's type at run time; the static_cast only gives the
    // result its pointer type.
    auto* copyAdapter = static_cast<SNBXFileInterface*>(
        copy->AsObject()->DynamicCast(&SNBXFileInterface::classInfo));
    ASSERT_NE(copyAdapter, nullptr);
    EXPECT_TRUE(copyAdapter->OwnsFile());
    EXPECT_NE(copyAdapter->GetFile(), memory);
    EXPECT_EQ(copy->GetPosition(), 0u);
    char out[7] = {};
    EXPECT_EQ(copy->Read(out, 6), 6u);
    EXPECT_STREQ(out, "abcdef");
    // Deleting through the interface pointer must reach the adapter's destructor, which in turn
    // deletes the duplicated base-library file.
    delete copy;
    EXPECT_EQ(memoryFilesDestroyed, 1);

    Lonely lonely;
    // lonely is on the stack, so the adapter must be told not to own it.
    SNBXFileInterface noCopy(&lonely, false);
    EXPECT_EQ(noCopy.Duplicate(), nullptr);
}

TEST(NBXFileAdapter, StreamSideReadsTheBaseLibraryFile) {
    EMemoryFile memory;
    EXPECT_EQ(memory.Create(0), NBX_SUCCESS);
    // A four-byte count, low byte first (2), then two 16-bit units, 0x0041 and 0x0042: the text
    // "AB" in 8 bytes.
    const unsigned char serialised[] = {2, 0, 0, 0, 0x41, 0, 0x42, 0};
    EXPECT_EQ(memory.Write(serialised, sizeof serialised), sizeof serialised);
    EXPECT_EQ(memory.Seek(0, 0), 0u);
    SNBXFileInterface adapter(&memory, false);
    NBXObject* root = adapter.AsObject();
    EXPECT_STREQ(root->GetClassName(), "SNBXFileInterface");
    EXPECT_EQ(SNBXFileInterface::classInfo.base, &SFileInterface::classInfo);
    for (const NBXClassInfo* record :
         {&SNBXFileInterface::classInfo, &SFileInterface::classInfo,
          &SSystem::SFileOpener::classInfo, &SSystem::SObject::classInfo, &NBXObject::classInfo,
          &SInputStream::classInfo, &SOutputStream::classInfo})
        EXPECT_TRUE(root->IsKindOf(record)) << record->className;
    // The adapter holds a base-library file but is not one itself, so the cast to that class has
    // to fail.
    EXPECT_FALSE(root->IsKindOf(&NBXFileObject::classInfo));

    auto* input = static_cast<SInputStream*>(root->DynamicCast(&SInputStream::classInfo));
    ASSERT_EQ(input, static_cast<SInputStream*>(&adapter));
    // The input stream is a separate base inside the adapter at another address. DynamicCast
    // therefore has to adjust the pointer; reusing root's address would be wrong.
    EXPECT_NE(static_cast<void*>(input), static_cast<void*>(root));
    SString text;
    EXPECT_EQ(input->ReadString(text), NBX_SUCCESS);
    EXPECT_EQ(text.CompareWide(u"AB"), 0);

    // The runtime layer's own readers work over it as well.
    EXPECT_EQ(memory.Seek(0, 0), 0u);
    SSystem::SByteBuffer buffer;
    // ReadString had consumed the bytes, hence the rewind before this load, which expects all 8
    // again.
    EXPECT_EQ(buffer.LoadFile(&adapter), 8u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), serialised, 8), 0);
}

TEST(NBXFileAdapter, RawFileAndRelativeOpen) {
    // Declared first and so destroyed last, after the adapter that owns the open main.bin.
    ScratchFolder folder;
    const std::u16string main = (folder / u"main.bin");
    const std::u16string side = (folder / u"side.txt");
    {
        // The inner block ends the writer's life before side.txt is opened again for reading.
        ERawFile writer;
        ASSERT_EQ(writer.Open(side.c_str(), NBX_FILE_CREATE | NBX_FILE_WRITE), NBX_SUCCESS);
        EXPECT_EQ(writer.Write("side", 4), 4);
    }
    ERawFile* raw = new ERawFile;
    ASSERT_EQ(raw->Open(main.c_str(), NBX_FILE_CREATE | NBX_FILE_READ | NBX_FILE_WRITE),
              NBX_SUCCESS);
    SNBXFileInterface adapter(raw, true);
    EXPECT_EQ(adapter.Write("0123456789", 10), 10u);
    EXPECT_EQ(adapter.GetLength(), 10u);
    EXPECT_EQ(adapter.Seek(2, 0), 2u);
    EXPECT_EQ(adapter.GetPosition(), 2u);
    // The position is 2, so the file shrinks from 10 bytes to 2.
    EXPECT_EQ(adapter.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(adapter.GetLength(), 2u);

    // Only the bare name is given, so it must be resolved against the folder of main.bin, where
    // side.txt was written.
    SFileInterface* opened =
        adapter.OpenRelativeFile(u"side.txt", NBX_FILE_READ | NBX_FILE_SHARE_READ);
    ASSERT_NE(opened, nullptr);
    char out[5] = {};
    EXPECT_EQ(opened->Read(out, 4), 4u);
    EXPECT_STREQ(out, "side");
    EXPECT_TRUE(static_cast<SNBXFileInterface*>(opened)->OwnsFile());
    delete opened;
    // A failed open gives null, so there is nothing to delete.
    EXPECT_EQ(adapter.OpenRelativeFile(u"missing.txt", NBX_FILE_READ), nullptr);

    // The inherited file-system defaults: OpenFile is the global dispatch,
    // which (with no environment) opens the local path as given.
    SFileInterface* global = adapter.OpenFile(side.c_str(), 0x12);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->Read(out, 4), 4u);
    delete global;
}

}  // namespace
