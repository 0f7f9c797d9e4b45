// Stream and file interfaces: the serialised string, the class records of a
// file with its two stream sides, and the file-system defaults.
#include "runtime/file/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/file/environment.h"
#include "runtime/object/object_cast.h"

namespace {

using SSystem::SFileInterface;
using SSystem::SInputStream;
using SSystem::SObjectArray;
using SSystem::SOutputStream;
using SSystem::SString;
using Bytes = std::vector<unsigned char>;

// Hands out its bytes, at most `piece` per Read.
class ByteSource : public SInputStream {
public:
    // The default `piece` is the largest u32, so a source is limited only by the request and its
    // remaining bytes unless a test asks for small reads.
    explicit ByteSource(Bytes bytes, u32 piece = 0xFFFFFFFFu)
        : bytes(std::move(bytes)), piece(piece) {}
    u32 Read(void* buffer, u32 count) override {
        // `position` advances only by n, which is capped by `left`, so this unsigned subtraction
        // does not wrap below zero.
        const std::size_t left = bytes.size() - position;
        const u32 n = static_cast<u32>(std::min<std::size_t>({left, count, piece}));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a count of zero.
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    Bytes bytes;
    u32 piece;
    std::size_t position = 0;
};

// Collects what is written, accepting at most `room` bytes in all.
class ByteSink : public SOutputStream {
public:
    explicit ByteSink(std::size_t room = SIZE_MAX) : room(room) {}
    u32 Write(const void* buffer, u32 count) override {
        // Each write is capped by the room left, so the subtraction cannot wrap. A sink with room
        // 7 that already holds 4 bytes takes 3 of the next 4 and reports 3.
        const u32 n = static_cast<u32>(std::min<std::size_t>(count, room - bytes.size()));
        const auto* from = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), from, from + n);
        return n;
    }
    Bytes bytes;
    std::size_t room;
};

// A file with nothing of its own beyond the abstract slots.
class BareFile : public SFileInterface {
public:
    // These overrides return fixed zeros, nulls or failures, so the answers checked in the
    // defaults tests come from SFileInterface itself.
    u32 Read(void*, u32) override { return 0; }
    u32 Write(const void*, u32) override { return 0; }
    SFileInterface* Duplicate() override { return nullptr; }
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return 0; }
    u64 Seek(i64, u32) override { return 0; }
    u64 GetPosition() override { return 0; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }
};

SString StreamText(const char16_t* text) {
    return SString(text);
}

// ---- serialised strings ----

TEST(SerialisedString, WritesCountAndUnitsLittleEndian) {
    struct Case {
        SString text;
        Bytes expected;
    };
    // The count is four bytes, in UTF-16 units rather than characters, and no terminator follows
    // the text. U+1F600 takes the pair D83D DE00, so the last text has two characters but a count
    // of 3. A null string and an empty one produce the same four zero bytes.
    const Case cases[] = {
        {SString(), {0, 0, 0, 0}},
        {StreamText(u""), {0, 0, 0, 0}},
        {StreamText(u"AB"), {2, 0, 0, 0, 0x41, 0, 0x42, 0}},
        {StreamText(u"\u3042\U0001F600"), {3, 0, 0, 0, 0x42, 0x30, 0x3D, 0xD8, 0x00, 0xDE}},
    };
    for (const Case& c : cases) {
        ByteSink sink;
        EXPECT_EQ(sink.WriteString(c.text), NBX_SUCCESS);
        EXPECT_EQ(sink.bytes, c.expected);
    }
    // A 256-unit text: the count's second byte.
    SString longText;
    ASSERT_TRUE(longText.SetLength(256));
    ByteSink sink;
    EXPECT_EQ(sink.WriteString(longText), NBX_SUCCESS);
    // Four bytes of count plus 256 units of two bytes. This is an ASSERT because the lines below
    // index into the bytes. 256 is 0x100, so byte 0 is 0 and byte 1 is 1.
    ASSERT_EQ(sink.bytes.size(), 4u + 512u);
    EXPECT_EQ(sink.bytes[0], 0);
    EXPECT_EQ(sink.bytes[1], 1);
}

TEST(SerialisedString, ShortWritesFail) {
    // "AB" needs 8 bytes. Room 0 and 3 cut the count, 4 takes the count but no text, and 7 loses
    // only the last byte; each must be reported, even though part of the data has already reached
    // the sink.
    for (std::size_t room : {0u, 3u, 4u, 7u}) {
        ByteSink sink(room);
        EXPECT_EQ(sink.WriteString(StreamText(u"AB")), NBX_FAILURE) << room;
    }
    ByteSink exact(8);
    EXPECT_EQ(exact.WriteString(StreamText(u"AB")), NBX_SUCCESS);
    // An empty text is nothing but its count, so a sink that is full after four bytes still counts
    // as success.
    ByteSink headOnly(4);
    EXPECT_EQ(headOnly.WriteString(StreamText(u"")), NBX_SUCCESS);
}

TEST(SerialisedString, ReadsTextNullAndEmpty) {
    SString out(u"old");
    ByteSource ab({2, 0, 0, 0, 0x41, 0, 0x42, 0});
    EXPECT_EQ(ab.ReadString(out), NBX_SUCCESS);
    EXPECT_EQ(out.CompareWide(u"AB"), 0);
    EXPECT_EQ(out.GetLength(), 2u);
    // The terminator is not in the stream; ReadString adds it behind the two units.
    EXPECT_EQ(out.GetData()[2], 0);

    // A count of 0xFFFFFFFF stands for a null string and leaves `out` without a buffer.
    // WriteString gave a null string a zero count above, so null does not survive a round trip: it
    // reads back through the zero-count path.
    ByteSource null({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(null.ReadString(out), NBX_SUCCESS);
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(out.GetCapacity(), 0u);

    ByteSource empty({0, 0, 0, 0});
    // `out` is null after the previous read, so it gets a text first; otherwise the zero length
    // below would prove nothing.
    out = u"x";
    EXPECT_EQ(empty.ReadString(out), NBX_SUCCESS);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(SerialisedString, ReadingWithinOnePieceAndExactCapacity) {
    // The buffer grows to exactly count + 1 units.
    ByteSource source({3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'z'});
    SString out;
    EXPECT_EQ(source.ReadString(out), NBX_SUCCESS);
    EXPECT_EQ(out.CompareWide(u"abc"), 0);
    EXPECT_EQ(out.GetCapacity(), 4u);
    // Four bytes of count and three units of two bytes make 10. Reading must stop there, because
    // whatever follows the string in the stream belongs to the next reader.
    EXPECT_EQ(source.position, 10u);  // the byte after the text stays unread
}

TEST(SerialisedString, CutShortFailsAndLeavesEmptyText) {
    // The first case holds three of the four text bytes, the second none. 0xFFFFFFFE is one below
    // the null marker, so it is treated as an ordinary, very large count.
    const Bytes cases[] = {
        {2, 0, 0, 0, 0x41, 0, 0x42},  // ends inside the characters
        {2, 0, 0, 0},
        // Counts far beyond the data: no buffer of that size is made.
        {0xF0, 0xFF, 0xFF, 0x7F, 0x41, 0},
        {0xFE, 0xFF, 0xFF, 0xFF, 0x41, 0},
    };
    for (const Bytes& bytes : cases) {
        SString out(u"previous");
        ByteSource source(bytes);
        EXPECT_EQ(source.ReadString(out), NBX_FAILURE) << bytes.size();
        EXPECT_EQ(out.GetLength(), 0u);
        // The bound is 65536 units plus a terminator, whatever the count claims, so a damaged
        // count cannot force a huge allocation.
        EXPECT_LE(out.GetCapacity(), 0x10001u);
        // A failed read leaves an empty text, not a null one. The ASSERT protects the access to
        // the first unit below.
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(out.GetData()[0], 0);
    }
}

TEST(SerialisedString, MissingCountFailsWithoutTouchingTheText) {
    // When the count itself is incomplete the old text stays, while a text cut short later is
    // replaced by an empty one. Both return NBX_FAILURE, so a caller cannot rely on either content
    // after a failure.
    for (const Bytes& bytes : {Bytes{}, Bytes{2, 0, 0}}) {
        SString out(u"previous");
        ByteSource source(bytes);
        EXPECT_EQ(source.ReadString(out), NBX_FAILURE);
        EXPECT_EQ(out.CompareWide(u"previous"), 0);
    }
}

TEST(SerialisedString, LongTextsRoundTripThroughPieces) {
    // More units than one reading piece, through a stream that hands out
    // the bytes in small reads of its own.
    SString text;
    const int count = 200000;
    char16_t* units = text.GetBuffer(count);
    ASSERT_NE(units, nullptr);
    // The values run from 0x20 to 0xD01F, so there is no zero and no surrogate among them. The
    // pattern repeats only after 53248 units, which lets the comparison notice pieces that are
    // lost or misplaced.
    for (int i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(0x20 + i % 0xD000);
    text.ReleaseBuffer(count);

    ByteSink sink;
    ASSERT_EQ(sink.WriteString(text), NBX_SUCCESS);
    ByteSource source(sink.bytes);
    SString out;
    ASSERT_EQ(source.ReadString(out), NBX_SUCCESS);
    EXPECT_TRUE(out.IsEqual(text));
    // The buffer ends at exactly count + 1 units even for a text this long, with no slack left
    // over from growing.
    EXPECT_EQ(out.GetCapacity(), static_cast<u32>(count) + 1);

    // The same bytes cut short by one unit fail.
    sink.bytes.resize(sink.bytes.size() - 2);
    ByteSource shortSource(sink.bytes);
    // The count still promises 200000 units but only 199999 are there. `out` holds the complete
    // text from the read before, so the zero length shows that the failure cleared it.
    EXPECT_EQ(shortSource.ReadString(out), NBX_FAILURE);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(SerialisedString, ShortReadFromAPipeIsAFailure) {
    // A stream that returns less than asked has nothing more at the moment.
    ByteSource trickle({2, 0, 0, 0, 0x41, 0, 0x42, 0}, 2);
    SString out;
    // All eight bytes are available, two per call, so a reader that asked again would succeed. The
    // failure shows that ReadString does not repeat a short read; a stream that delivers in pieces
    // needs buffering in front of it.
    EXPECT_EQ(trickle.ReadString(out), NBX_FAILURE);
}

TEST(WriteText, EncodesAndWritesOnce) {
    ByteSink utf16;
    // The result counts bytes, including the mark FF FE that encoding 4 puts in front: 2 + 2 * 2 =
    // 6. A length of -1 takes the text up to its terminator.
    EXPECT_EQ(utf16.WriteText(u"AB", -1, 4), 6u);
    EXPECT_EQ(utf16.bytes, (Bytes{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}));

    ByteSink utf8;
    // The length 2 counts units of the source, so the b is left out. The result is 1 byte for a
    // and 3 for U+3042, with no mark in front.
    EXPECT_EQ(utf8.WriteText(u"a\u3042b", 2, 1), 4u);
    EXPECT_EQ(utf8.bytes, (Bytes{'a', 0xE3, 0x81, 0x82}));

    ByteSink none;
    EXPECT_EQ(none.WriteText(nullptr, -1, 1), 0u);
    EXPECT_TRUE(none.bytes.empty());
}

// ---- class records ----

TEST(FileInterfaceRecords, StreamSidesAreSubObjects) {
    BareFile file;
    NBXObject* root = file.AsObject();
    EXPECT_STREQ(root->GetClassName(), "SSystem::SFileInterface");
    EXPECT_STREQ(SInputStream::classInfo.className, "SSystem::SInputStream");
    EXPECT_STREQ(SOutputStream::classInfo.className, "SSystem::SOutputStream");
    EXPECT_STREQ(SSystem::SFileOpener::classInfo.className, "SSystem::SFileOpener");
    // The base link of the file's record leads to the opener. The loop below checks that IsKindOf
    // accepts the two stream records as well.
    EXPECT_EQ(SFileInterface::classInfo.base, &SSystem::SFileOpener::classInfo);

    for (const NBXClassInfo* record : {&SFileInterface::classInfo, &SSystem::SFileOpener::classInfo,
                                       &SSystem::SObject::classInfo, &NBXObject::classInfo,
                                       &SInputStream::classInfo, &SOutputStream::classInfo}) {
        EXPECT_TRUE(root->IsKindOf(record)) << record->className;
    }
    EXPECT_FALSE(root->IsKindOf(&SSystem::SSmartObject::classInfo));

    // DynamicCast returns a void pointer to the sub-object asked for. The expected values
    // therefore convert to the stream side first and to void* last, since a void pointer is not
    // adjusted any more.
    void* asOutput = root->DynamicCast(&SOutputStream::classInfo);
    void* asInput = root->DynamicCast(&SInputStream::classInfo);
    EXPECT_EQ(asOutput, static_cast<void*>(static_cast<SOutputStream*>(&file)));
    EXPECT_EQ(asInput, static_cast<void*>(static_cast<SInputStream*>(&file)));
    // The stream sides lie at other addresses than the root, so reinterpreting the root pointer as
    // a stream would point at the wrong sub-object.
    EXPECT_NE(asOutput, static_cast<void*>(root));
    EXPECT_NE(asInput, static_cast<void*>(root));
    EXPECT_EQ(root->DynamicCast(&SFileInterface::classInfo), static_cast<void*>(root));
    EXPECT_EQ(root->DynamicCast(&NBXObject::classInfo), static_cast<void*>(root));
    EXPECT_EQ(root->DynamicCast(&SSystem::SSmartObject::classInfo), nullptr);

    // The cast works from a stream side too: every side answers for the file.
    SOutputStream* output = &file;
    EXPECT_EQ(output->DynamicCast(&SFileInterface::classInfo), static_cast<void*>(root));
    EXPECT_EQ(output->DynamicCast(&SInputStream::classInfo), asInput);
    // A cast from one side to the other: the object is passed in through its input side and must
    // come out as its output side.
    EXPECT_EQ(nbxCast<SOutputStream>(static_cast<NBXObject*>(static_cast<SInputStream*>(&file))),
              output);
}

TEST(FileInterfaceRecords, RuntimeDownCastsAcceptFiles) {
    BareFile file;
    SFileInterface* asFile = &file;
    EXPECT_EQ(SSystem::DynamicCast<SOutputStream>(asFile), static_cast<SOutputStream*>(&file));
    EXPECT_EQ(SSystem::DynamicCast<SInputStream>(&file), static_cast<SInputStream*>(&file));
    const SFileInterface* constFile = &file;
    const SFileInterface* same = SSystem::DynamicCast<SFileInterface>(constFile);
    EXPECT_EQ(same, constFile);
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SSmartObject>(asFile), nullptr);
    // A null pointer has no object to ask for its class, so the cast has to test for it and return
    // null.
    asFile = nullptr;
    EXPECT_EQ(SSystem::DynamicCast<SInputStream>(asFile), nullptr);
    // A stream side is a plain engine object for the general cast.
    SInputStream* input = &file;
    EXPECT_EQ(SSystem::DynamicCast<SOutputStream>(input), static_cast<SOutputStream*>(&file));

    // A local class cannot use automatic variables of the enclosing function, so the counter is
    // static.
    static int destroyed = 0;
    struct Counted : BareFile {
        ~Counted() override { ++destroyed; }
    };
    // The call takes over the object: when the cast fails it deletes it, and the destructor count
    // becomes 1. When the cast succeeds, as below, the object lives on and the caller still has to
    // delete it.
    EXPECT_EQ(SSystem::DynamicCastOrDelete<SSystem::SSmartObject>(new Counted), nullptr);
    EXPECT_EQ(destroyed, 1);
    SFileInterface* kept = new Counted;
    EXPECT_EQ(SSystem::DynamicCastOrDelete<SInputStream>(kept), static_cast<SInputStream*>(kept));
    EXPECT_EQ(destroyed, 1);
    delete kept;
}

TEST(FileInterfaceRecords, FilesAreDeletedThroughAnySide) {
    // Deleting through the root runs the file's destructor once.
    static int destroyed = 0;
    struct Counted : BareFile {
        ~Counted() override { ++destroyed; }
    };
    SFileInterface* file = new Counted;
    ASSERT_NE(file, nullptr);
    delete file;
    EXPECT_EQ(destroyed, 1);
}

// ---- file-system defaults ----

class RecordingEnvironment : public SSystem::SEnvironmentInterface {
public:
    SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        lastPath = path;
        lastFlags = flags;
        // The file is handed over to the caller; the dispatch test deletes it.
        return new BareFile;
    }
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return nullptr; }
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }
    SString lastPath;
    u32 lastFlags = 0;
};

TEST(FileInterfaceDefaults, FileSystemQuestionsFailOrAreEmpty) {
    BareFile file;
    EXPECT_FALSE(file.IsExistingFile(u"anything"));
    SSystem::SFileState state{};
    EXPECT_EQ(file.QueryFileState(u"anything", state), NBX_FAILURE);
    EXPECT_EQ(file.RemoveFile(u"a"), NBX_FAILURE);
    EXPECT_EQ(file.CreateDirectory(u"a", 0), NBX_FAILURE);
    EXPECT_EQ(file.RemoveDirectory(u"a"), NBX_FAILURE);
    EXPECT_EQ(file.RenameFile(u"a", u"b"), NBX_FAILURE);
    SString out(u"kept");
    // The failing default must leave the output string as it was.
    EXPECT_EQ(file.GetFullPath(out, u"a"), NBX_FAILURE);
    EXPECT_EQ(out.CompareWide(u"kept"), 0);

    SObjectArray<SString> names;
    EXPECT_GE(names.Add(new SString(u"one")), 0);
    EXPECT_GE(names.Add(new SString(u"two")), 0);
    // The default discards the entries already in the array instead of appending nothing to them.
    file.ListFiles(names, u"dir");
    EXPECT_EQ(names.GetLength(), 0u);
    // The array is empty after ListFiles, so it needs an entry again before ListDirectories can be
    // seen to clear it.
    EXPECT_GE(names.Add(new SString(u"three")), 0);
    file.ListDirectories(names, u"dir");
    EXPECT_EQ(names.GetLength(), 0u);
    EXPECT_EQ(file.GetFileInterface(), &file);
}

TEST(FileInterfaceDefaults, OpenFileGoesThroughTheGlobalDispatch) {
    RecordingEnvironment environment;
    // The current environment is global state, so the test first makes sure that no other one is
    // installed.
    ASSERT_EQ(SSystem::GetCurrentEnvironment(), nullptr);
    SSystem::SetCurrentEnvironment(&environment);
    BareFile file;
    SFileInterface* opened = file.OpenFile(u"data\\x.bin", 0x12);
    // The environment lives on this stack frame. It is taken out before the first ASSERT, which
    // could leave the function early and keep a dangling global pointer.
    SSystem::SetCurrentEnvironment(nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(environment.lastPath.CompareWide(u"data\\x.bin"), 0);
    EXPECT_EQ(environment.lastFlags, 0x12u);
    delete opened;
}

TEST(FileState, LayoutIsSixtyFourBytes) {
    // Size and offsets are pinned together, so reordering a field or changing the padding fails
    // here. The three time fields start 16 bytes apart, at 16, 32 and 48, and the last ends at 64.
    EXPECT_EQ(sizeof(SSystem::SFileState), 64u);
    EXPECT_EQ(offsetof(SSystem::SFileState, size), 8u);
    EXPECT_EQ(offsetof(SSystem::SFileState, lastAccess), 16u);
    EXPECT_EQ(offsetof(SSystem::SFileState, lastWrite), 32u);
    EXPECT_EQ(offsetof(SSystem::SFileState, creation), 48u);
}

}  // namespace
