/*
 * Builds small media files in memory and checks what opening them leaves in the media object. Open
 * reads the records inside "Header", notes each accepted one as a bit in recordFlags, and then
 * enters "Stream", whose records the caller walks by descending and ascending. The tests cover
 * complete files, missing, short or oversized records, text encodings, palettes read on request,
 * and a second Open on the same object. As several failures still leave flags set, the result and
 * the flags are checked together.
 */
#include "codec/media/media_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "codec/tests/media_file_writer.h"
#include "runtime/file/memory_reference_file.h"

namespace media_file_test {
namespace {

using namespace media_test;
using TAVIK::ZGLMediaFile;

// A media file over bytes held by the test.
struct Opened {
    // The file refers to the bytes held here and not to the argument, so this object has to
    // outlive the media file's use of it, and `bytes` must not be resized after construction.
    explicit Opened(Bytes b) : bytes(std::move(b)) {
        file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    }
    [[nodiscard]] NBXError Open(ZGLMediaFile& media) { return media.Open(&file, false); }
    Bytes bytes;
    SSystem::SMemoryReferenceFile file;
};

// The identifiers of the stream records, read as a player does.
std::vector<std::string> StreamRecords(ZGLMediaFile& media) {
    std::vector<std::string> ids;
    // A null name takes the next record whatever its identifier. Each one has to be left with
    // AscendChunk before the next can be entered; the loop ends when no further record is found.
    while (media.DescendChunk(nullptr) == 0) {
        // An identifier is 8 bytes, taken by length because it need not end with a zero.
        ids.emplace_back(media.GetCurrentChunk()->id, 8);
        EXPECT_EQ(media.AscendChunk(), NBX_SUCCESS);
    }
    return ids;
}

TEST(MediaFile, ReadsEveryHeaderRecordAndEntersTheStream) {
    Bytes utf16 = {0xFF, 0xFE, 0x30, 0x30, 0x42, 0x30, 'x'};  // "\u3030\u3042", odd byte dropped
    // A sequence entry has 8 bytes, so 20 bytes make two entries and a remainder of 4.
    const Bytes seq = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Opened f(Container(Join({
        Chunk("Header",
              Join({Chunk("FileHdr", FileHeader(0x00020100)), Chunk("PrevwInf", ImageInfo(64, 48)),
                    Chunk("ImageInf", ImageInfo()), Chunk("unknown", Text("skipped")),
                    Chunk("SoundInf", SoundInfo()), Chunk("Sequence", seq),
                    Chunk("cpyright", utf16), Chunk("descript", Text("caf\xC3\xA9"))})),
        Chunk("Other", Text("between")),
        Chunk("Stream", Join({Chunk("ImageFrm", Text("key")), Chunk("DiffeFrm", Text("d")),
                              Chunk("SoundStm", Bytes(12, 0))})),
    })));
    ZGLMediaFile media;
    ASSERT_EQ(f.Open(media), 0);
    // Seven records are known here and set seven bits; "unknown" is skipped and sets none, and bit
    // 0x40 stays clear. The "Other" record between header and stream is passed over as well.
    EXPECT_EQ(media.recordFlags, 0xBFu);
    EXPECT_EQ(media.fileHeader.version, 0x00020100u);
    EXPECT_EQ(media.fileHeader.keyFrameInterval, 12u);
    EXPECT_EQ(media.fileHeader.frameCount, 300u);
    EXPECT_EQ(media.imageInfo.width, 640);
    EXPECT_EQ(media.imageInfo.height, -480);
    EXPECT_EQ(media.imageInfo.architecture, -4);
    EXPECT_EQ(media.imageInfo.format, 0x04000001u);
    EXPECT_EQ(media.previewInfo.width, 64);
    EXPECT_EQ(media.soundInfo.channelCount, 0x100F0E0Du);  // bytes 13..16
    // The test record counts its bytes up from 1, so a field's value tells its place: 0x25 to 0x28
    // are bytes 37 to 40, read with the lowest first.
    EXPECT_EQ(media.soundInfo.bitsPerSample, 0x28272625u);
    ASSERT_EQ(media.sequence.GetLength(), 2u);  // 20 bytes: the last 4 ignored
    EXPECT_EQ(media.sequence[1].bytes[0], 9);
    EXPECT_EQ(media.sequence[1].bytes[7], 16);
    EXPECT_EQ(std::u16string(media.copyright.GetText()), u"\u3030\u3042");
    EXPECT_EQ(std::u16string(media.description.GetText()), u"caf\u00E9");
    EXPECT_EQ(media.palette.GetLength(), 0u);

    // The window is the content of "Stream  ": its records in file order.
    EXPECT_EQ(StreamRecords(media), (std::vector<std::string>{"ImageFrm", "DiffeFrm", "SoundStm"}));
}

TEST(MediaFile, VersionsAndMissingRecords) {
    struct Case {
        const char* name;
        Bytes file;
        NBXError result;
        u32 flags;
    };
    // An empty stream record is enough for Open to succeed.
    const Bytes stream = Chunk("Stream", Bytes());
    const Case cases[] = {
        {"newest version",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", FileHeader(0x00020100)),
                                               Chunk("ImageInf", ImageInfo())})),
                         stream})),
         0, 0x05},
        {"newer version",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", FileHeader(0x00020101)),
                                               Chunk("ImageInf", ImageInfo())})),
                         stream})),
         1, 0x01},
        {"sound only",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)),
                                               Chunk("SoundInf", SoundInfo())})),
                         stream})),
         0, 0x09},
        {"neither image nor sound",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)),
                                               Chunk("cpyright", Text("c"))})),
                         stream})),
         1, 0x11},
        {"no stream",
         Container(Join({Chunk(
             "Header", Join({Chunk("FileHdr", FileHeader(1)), Chunk("ImageInf", ImageInfo())}))})),
         1, 0x05},
        {"short file header",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", Bytes(19, 0)),
                                               Chunk("ImageInf", ImageInfo())})),
                         stream})),
         1, 0},
        {"short image info",
         Container(Join({Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)),
                                               Chunk("ImageInf", Bytes(67, 1)),
                                               Chunk("SoundInf", SoundInfo())})),
                         stream})),
         0, 0x09},
        {"no file header",
         Container(Join({Chunk("Header", Join({Chunk("ImageInf", ImageInfo())})), stream})), 1, 0},
        {"no header", Container(stream), 1, 0},
        {"not a container", Bytes(100, 'x'), 1, 0},
        {"empty", Bytes(), 1, 0},
    };
    for (const Case& c : cases) {
        Opened f(c.file);
        // A new object for each case, so that the flags cannot come from the file before.
        ZGLMediaFile media;
        EXPECT_EQ(f.Open(media), c.result) << c.name;
        EXPECT_EQ(media.recordFlags, c.flags) << c.name;
    }
}

TEST(MediaFile, RecordsAheadOfTheFileHeaderAreNeverRead) {
    Opened f(Container(Join({
        Chunk("Header", Join({Chunk("descript", Text("early")), Chunk("FileHdr", FileHeader(1)),
                              Chunk("ImageInf", ImageInfo())})),
        Chunk("Stream", Bytes()),
    })));
    ZGLMediaFile media;
    ASSERT_EQ(f.Open(media), 0);
    // The search for "FileHdr" moves past the early text and does not come back, so the text is
    // neither flagged nor stored, though the file opens normally.
    EXPECT_EQ(media.recordFlags & ZGLMediaFile::kHasDescription, 0u);
    EXPECT_TRUE(media.description.IsNull());
}

TEST(MediaFile, TextForms) {
    struct Case {
        Bytes record;
        std::u16string text;
    } cases[] = {
        {{0xFF, 0xFE, 'a', 0}, u"a"},
        {Text("a"), u"a"},
        {{0xFF}, u"\uFFFD"},  // shorter than the mark: UTF-8, and a bad byte
        {{0xFF, 0xFE}, u""},
        {{0xFF, 0xFE, 'b'}, u""},
        {{}, u""},
        {Text("\xE3\x81\x82"), u"\u3042"},
    };
    for (const Case& c : cases) {
        Opened f(Container(Join({
            Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)), Chunk("ImageInf", ImageInfo()),
                                  Chunk("descript", c.record)})),
            Chunk("Stream", Bytes()),
        })));
        ZGLMediaFile media;
        // The old text makes the empty cases meaningful: a record that is present but holds no
        // text must replace it with an empty string, and its flag is still set. A lone 'b' after
        // the mark is half a unit and is dropped.
        EXPECT_NE(media.description.Assign(u"old"), nullptr);
        ASSERT_EQ(f.Open(media), 0);
        EXPECT_EQ(media.recordFlags & ZGLMediaFile::kHasDescription, ZGLMediaFile::kHasDescription);
        EXPECT_EQ(std::u16string(media.description.GetText()), c.text);
    }
}

TEST(MediaFile, ASecondOpenKeepsTextsButClearsFlagsAndTables) {
    Opened first(Container(Join({
        Chunk("Header",
              Join({Chunk("FileHdr", FileHeader(1)), Chunk("ImageInf", ImageInfo()),
                    Chunk("cpyright", Text("(c) one")), Chunk("Sequence", Bytes(16, 3))})),
        Chunk("Stream", Join({Chunk("Palette", Bytes(8, 0x11))})),
    })));
    Opened second(Container(Join({
        Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)), Chunk("SoundInf", SoundInfo())})),
        Chunk("Stream", Bytes()),
    })));
    ZGLMediaFile media;
    ASSERT_EQ(first.Open(media), 0);
    // Open does not read the palette, which lies in the stream: the caller enters its record and
    // then asks for it. 8 bytes are two entries of 4.
    ASSERT_EQ(media.DescendChunk("Palette"), 0);
    ASSERT_EQ(media.ReadPalette(), 0);
    EXPECT_EQ(media.palette.GetLength(), 2u);
    // Opened again while still inside the palette record of the first file, without ascending or
    // closing first.
    ASSERT_EQ(second.Open(media), 0);
    EXPECT_EQ(media.recordFlags, 0x09u);
    EXPECT_EQ(std::u16string(media.copyright.GetText()), u"(c) one");
    EXPECT_EQ(media.sequence.GetLength(), 0u);
    EXPECT_EQ(media.palette.GetLength(), 0u);
}

TEST(MediaFile, PaletteRecordsAreCutAt256Entries) {
    // 1100 bytes would be 275 entries; 256 are kept, the last of them from offset 255 * 4 = 1020.
    Bytes colours(1100);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<u8>(i);
    Opened f(Container(Join({
        Chunk("Header", Join({Chunk("FileHdr", FileHeader(1)), Chunk("ImageInf", ImageInfo())})),
        Chunk("Stream", Join({Chunk("Palette", colours), Chunk("Palette", Bytes(6, 0xAB))})),
    })));
    ZGLMediaFile media;
    ASSERT_EQ(f.Open(media), 0);
    ASSERT_EQ(media.DescendChunk(nullptr), 0);
    ASSERT_EQ(media.ReadPalette(), 0);
    ASSERT_EQ(media.palette.GetLength(), 256u);
    EXPECT_EQ(media.palette[0], 0x03020100u);
    EXPECT_EQ(media.palette[255], nbxLoadLE32(colours.data() + 1020));
    // Leaving the record moves past the bytes that were not read, so the next descent finds the
    // second palette. That one replaces the 256 entries instead of adding to them.
    ASSERT_EQ(media.AscendChunk(), 0);
    ASSERT_EQ(media.DescendChunk(nullptr), 0);
    ASSERT_EQ(media.ReadPalette(), 0);
    EXPECT_EQ(media.palette.GetLength(), 1u);  // 6 bytes: one whole entry
    EXPECT_EQ(media.palette[0], 0xABABABABu);
}

TEST(MediaFile, RecordLengthsAreBoundedByTheBytesPresent) {
    // A "Sequence" (and a text) claiming far more than the file holds: the
    // container refuses the record, nothing large is allocated, and the
    // records before it stay.
    Bytes header = Join({Chunk("FileHdr", FileHeader(1)), Chunk("ImageInf", ImageInfo())});
    Bytes huge = Chunk("Sequence", Bytes(8, 1));
    // A record starts with its 8-byte identifier, followed by a 64-bit length with the lowest byte
    // first, so offset 8 is the length. The 8 bytes of content stay as they are.
    nbxStoreLE64(huge.data() + 8, 0x7FFFFFFFFFFFFFF0ull);
    for (const char* id : {"Sequence", "descript"}) {
        // Both identifiers have exactly 8 characters and need no filling up, so the copy leaves
        // the length behind them alone.
        std::copy(id, id + 8, huge.begin());
        Bytes inner = Join({header, huge});
        Opened f(Container(Join({Chunk("Header", inner), Chunk("Stream", Bytes())})));
        ZGLMediaFile media;
        // The image record ahead of the oversized one is enough for success. The length of
        // "Header" itself is true, so the stream after it is still found.
        EXPECT_EQ(f.Open(media), 0) << id;
        EXPECT_EQ(media.recordFlags, 0x05u) << id;
        EXPECT_EQ(media.sequence.GetLength(), 0u);
    }

    // A "Header  " that claims more than the file: the container refuses it.
    Bytes cut = Container(Join({Chunk("Header", header), Chunk("Stream", Bytes())}));
    // The container has 64 bytes ahead of its first record, so 64 + 8 is the length of "Header".
    // With that refused no record inside is read, and the flags stay 0.
    nbxStoreLE64(cut.data() + 64 + 8, 1u << 30);
    Opened f(cut);
    ZGLMediaFile media;
    EXPECT_NE(f.Open(media), 0);
    EXPECT_EQ(media.recordFlags, 0u);
}

TEST(MediaFile, ClassRecord) {
    ZGLMediaFile media;
    EXPECT_STREQ(media.GetClassName(), "TAVIK::ZGLMediaFile");
    EXPECT_TRUE(media.IsKindOf(&SSystem::SChunkFile::classInfo));
    EXPECT_TRUE(media.IsKindOf(&SSystem::SFileInterface::classInfo));
    // The cast starts from a base class pointer and must lead back to the whole object.
    EXPECT_EQ(nbxCast<ZGLMediaFile>(static_cast<SSystem::SFileOpener*>(&media)), &media);
    // DynamicCast returns an untyped address, so the expected side is turned into a base pointer
    // first and then into void*; the comparison is of bare addresses, with no adjustment between
    // classes.
    EXPECT_EQ(media.DynamicCast(&SSystem::SChunkFile::classInfo),
              static_cast<void*>(static_cast<SSystem::SFileOpener*>(&media)));
}

}  // namespace
}  // namespace media_file_test
