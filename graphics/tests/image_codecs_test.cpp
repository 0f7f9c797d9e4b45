/*
 * Registers fake picture and sound codecs that write down each call, then checks which are tried,
 * in what order and from which stream position. Picture decoders are chosen by extension or MIME
 * type first, and after that all of them are tried in the order of registration. The fakes share
 * one log, so a test clears it before the calls it examines. Registered objects stay the test's
 * own and must be unregistered before they are deleted. The last test decodes real pictures with
 * the decoder that the registry has from the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "graphics/object/image_holder.h"
#include "graphics/object/smart_image.h"
#include "graphics/tests/support/tvq_file_writer.h"
#include "pixel/tests/support/test_picture.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/scratch_folder.h"

namespace {

using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSmartImage;

// The calls in the order they happened. Picture decoders add their name and starting position, as
// in "a@2"; sound decoders add what they opened and when they were deleted.
std::vector<std::string> gLog;

// A decoder that answers for one extension and MIME type, reads a few
// bytes (moving the stream) and succeeds only on data starting with its
// tag.
class FakeDecoder : public ZerovaGL::ZGLImageDecoderInterface {
public:
    // ext and mime are kept as pointers, so they must outlive the decoder; the tests pass
    // literals.
    FakeDecoder(std::string name, const char16_t* ext, const char16_t* mime, char tag)
        : name_(std::move(name)), ext_(ext), mime_(mime), tag_(tag) {}
    bool IsSupportedExtension(const char16_t* ext) override {
        return ZerovaGL::zglEqualsNoCase(ext, ext_);
    }
    bool IsSupportedMIMEType(const char16_t* mime) override {
        return ZerovaGL::zglEqualsNoCase(mime, mime_);
    }
    NBXError DecodeImage(ZGLImageObject* image, SSystem::SFileInterface* stream, u32) override {
        // Zeroed first, so that a short read leaves defined values for the tag and the size.
        char bytes[3] = {};
        const u32 got = stream->Read(bytes, 3);
        // The position after the read minus the bytes read is where the decoder started. This is
        // how the log proves that the stream was put back after a failed attempt.
        gLog.push_back(name_ + "@" + std::to_string(stream->GetPosition() - got));
        if (got < 1 || bytes[0] != tag_)
            return 1;
        // The byte after the tag is the width and the next one the height: 'B', 5, 3 makes a
        // picture of 5 x 3.
        return image->CreateImage(bytes[1], bytes[2], formatARGB, 32, 0, 1, 0);
    }

private:
    std::string name_;
    const char16_t* ext_;
    const char16_t* mime_;
    char tag_;
};

class FakeEncoder : public ZerovaGL::ZGLImageEncoderInterface {
public:
    // The result is returned after the bytes are written, so a failing encoder has already
    // produced output that must not reach its destination.
    explicit FakeEncoder(NBXError result) : result_(result) {}
    bool IsSupportedMIMEType(const char16_t* mime) override {
        return ZerovaGL::zglEqualsNoCase(mime, u"image/x-fake");
    }
    NBXError EncodeImage(SSystem::SFileInterface* stream, ZGLImageObject* image, const char16_t*,
                         int quality) override {
        // The quality is cut to its low byte: 0x100 is written as 0.
        const u8 bytes[3] = {'E', static_cast<u8>(image->GetImageWidth()),
                             static_cast<u8>(quality)};
        EXPECT_EQ(stream->Write(bytes, 3), 3u);
        return result_;
    }

private:
    NBXError result_;
};

// A stream that can only be read front to back.
class PipeStream : public SSystem::SMemoryReferenceFile {
public:
    bool IsSeekable() override { return false; }
};

// A stream that only takes writes.
class Sink : public SSystem::SMemoryReferenceFile {
public:
    bool IsSeekable() override { return false; }
    // Collects the bytes in data instead of the memory of the base class, so the sink needs no
    // Open.
    u32 Write(const void* b, u32 n) override {
        const u8* p = static_cast<const u8*>(b);
        data.insert(data.end(), p, p + n);
        return n;
    }
    std::vector<u8> data;
};

// Registers decoder a, then b, for the life of one test. The order matters, as the expected logs
// depend on it.
struct Registered {
    Registered() {
        a = new FakeDecoder("a", u"aaa", u"image/a", 'A');
        b = new FakeDecoder("b", u"bbb", u"image/b", 'B');
        EXPECT_TRUE(zglRegisterImageDecoder(a));
        EXPECT_TRUE(zglRegisterImageDecoder(b));
        // Drops what an earlier test left in the shared log.
        gLog.clear();
    }
    // Unregisters first, because the registry must not keep pointers to deleted decoders.
    ~Registered() {
        EXPECT_TRUE(zglUnregisterImageDecoder(a));
        EXPECT_TRUE(zglUnregisterImageDecoder(b));
        delete a;
        delete b;
    }
    FakeDecoder* a;
    FakeDecoder* b;
};

TEST(ImageCodecs, LookupsAndDecodingInOrder) {
    Registered r;
    // The lookups ignore case: the decoder was registered for "bbb".
    EXPECT_EQ(zglFindImageDecoderByExtension(u"BBB"), r.b);
    EXPECT_EQ(zglFindImageDecoderByMIMEType(u"image/a"), r.a);
    EXPECT_EQ(zglFindImageDecoderByExtension(u"ccc"), nullptr);
    EXPECT_NE(zglFindImageDecoderByExtension(u"TVQ"), nullptr);  // the codec library's own
    EXPECT_EQ(zglFindImageEncoder(u"image/x-tvq"), nullptr);     // it has no encoder

    // Every decoder is tried from the same position: the picture decoder,
    // then a, then b.
    u8 data[] = {'x', 'x', 'B', 5, 3};
    // The file refers to data without copying it, so the later changes to the array change what
    // the stream delivers.
    SSystem::SMemoryReferenceFile file;
    file.Open(data, sizeof data);
    EXPECT_EQ(file.Seek(2, SSystem::kSeekBegin), 2u);
    ZGLSmartImage image;
    ASSERT_EQ(zglDecodeImage(&image, &file, 0), 0);
    // a has moved the stream by three bytes before it fails, yet b starts at 2 again. The picture
    // decoder runs too but does not write to this log.
    EXPECT_EQ(gLog, (std::vector<std::string>{"a@2", "b@2"}));
    EXPECT_EQ(image.GetImageWidth(), 5);
    gLog.clear();
    // No decoder takes this tag. After the failure the stream stands where the caller had put it.
    data[2] = 'C';
    EXPECT_EQ(file.Seek(2, SSystem::kSeekBegin), 2u);
    EXPECT_EQ(zglDecodeImage(&image, &file, 0), 1);
    EXPECT_EQ(file.GetPosition(), 2u);
    // A stream that cannot seek is read into memory first.
    data[0] = 'A';
    data[1] = 4;
    PipeStream pipe;
    pipe.Open(data, sizeof data);
    gLog.clear();
    // The memory copy begins at 0, where 'A' now stands, followed by the width 4. a succeeds, so b
    // is never asked.
    ASSERT_EQ(zglDecodeImage(&image, &pipe, 0), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a@0"}));
    EXPECT_EQ(image.GetImageWidth(), 4);
}

TEST(ImageCodecs, ReadImageTriesTheTypeThenEveryDecoder) {
    Registered r;
    u8 data[] = {'A', 6, 2};
    SSystem::SMemoryReferenceFile file;
    file.Open(data, sizeof data);
    ZGLSmartImage image;
    // The MIME type's decoder b goes first and fails on the tag. Then the list is walked from its
    // start, where a succeeds.
    ASSERT_EQ(image.ReadImage(&file, u"image/b"), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"b@0", "a@0"}));
    EXPECT_EQ(image.GetImageWidth(), 6);
    // A holder makes its multi-frame image on demand.
    ZerovaGL::ZGLImage holder;
    // The decoding above has moved the stream; the holder must begin at the tag again.
    EXPECT_EQ(file.Seek(0, SSystem::kSeekBegin), 0u);
    ASSERT_EQ(holder.ReadImage(&file, nullptr), 0);
    EXPECT_EQ(holder.GetFrameCount(), 1);
}

void WriteFile(const std::u16string& path, const std::vector<u8>& bytes) {
    SSystem::SFileInterface* f = SSystem::SFileOpener::GlobalOpenFile(
        path.c_str(), SSystem::kOpenCreate | SSystem::kOpenWrite);
    // The ASSERT macros return from the function at once, which is why this helper returns void.
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Write(bytes.data(), static_cast<u32>(bytes.size())), bytes.size());
    // The stream goes before the tests open the same path for reading.
    delete f;
}

TEST(ImageCodecs, LoadImageFileTriesExtensionThenTypeThenAll) {
    Registered r;
    const nbx_test::ScratchFolder scratch(u"nbx_graphics");
    const std::u16string path = scratch / u"picture.bbb";
    WriteFile(path, {'A', 9, 9});
    ZGLSmartImage image;
    // The extension leads to b, which fails, then the MIME type to a, which succeeds. The walk
    // through the whole list is not reached.
    ASSERT_EQ(image.LoadImageFile(path.c_str(), u"image/a"), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"b@0", "a@0"}));
    gLog.clear();
    WriteFile(path, {'Q', 9, 9});
    // Without a type the walk follows the extension's decoder directly. b is asked twice, since
    // the walk does not skip a decoder that has already failed.
    EXPECT_EQ(image.LoadImageFile(path.c_str(), nullptr), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"b@0", "a@0", "b@0"}));
    gLog.clear();
    // A file that cannot be opened fails before any decoder is asked.
    EXPECT_EQ(image.LoadImageFile(u"/no/such/dir/picture.aaa", nullptr), 1);
    EXPECT_TRUE(gLog.empty());
}

TEST(ImageCodecs, EncodingGoesThroughMemoryForStreams) {
    auto* good = new FakeEncoder(0);
    ASSERT_TRUE(zglRegisterImageEncoder(good));
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(7, 1, formatARGB, 32, 0, 1, 0), 0);
    Sink sink;
    // The sink cannot seek, so the encoder writes to memory and the result is passed on once it
    // has succeeded.
    ASSERT_EQ(zglEncodeImage(&sink, &image, u"image/x-fake", 0x100), 0);
    EXPECT_EQ(sink.data, (std::vector<u8>{'E', 7, 0}));
    EXPECT_EQ(zglEncodeImage(&sink, &image, nullptr, 0x100), 1);  // no default encoder
    // Both fakes answer for the same MIME type, so the first has to leave before the failing one
    // is registered.
    ASSERT_TRUE(zglUnregisterImageEncoder(good));
    delete good;
    auto* bad = new FakeEncoder(5);
    ASSERT_TRUE(zglRegisterImageEncoder(bad));
    Sink untouched;
    // The encoder's own error, 5, comes back unchanged. Its three bytes stay in the memory copy,
    // and the sink receives nothing.
    EXPECT_EQ(zglEncodeImage(&untouched, &image, u"image/x-fake", 1), 5);
    EXPECT_TRUE(untouched.data.empty());
    // Saving with a failing encoder leaves no file behind; without an
    // encoder (the default type) no file is made at all.
    const nbx_test::ScratchFolder scratch(u"nbx_graphics");
    const std::u16string path = scratch / u"saved.fake";
    EXPECT_EQ(image.SaveImageFile(path.c_str(), u"image/x-fake", 1), 5);
    EXPECT_FALSE(SSystem::SFileOpener::GlobalOpenFile(path.c_str(), SSystem::kOpenRead));
    EXPECT_EQ(image.SaveImageFile(path.c_str(), nullptr, 0x100), 1);
    EXPECT_FALSE(SSystem::SFileOpener::GlobalOpenFile(path.c_str(), SSystem::kOpenRead));
    ASSERT_TRUE(zglUnregisterImageEncoder(bad));
    delete bad;
}

// Sound factories: which one opens what.
class FakeSoundDecoder : public ZerovaGL::ZGLSoundDecoderInterface {
public:
    FakeSoundDecoder(std::string name, bool opens) : name_(std::move(name)), opens_(opens) {}
    // The entry shows when a decoder that failed to open is dropped, namely before the next one is
    // tried.
    ~FakeSoundDecoder() override { gLog.push_back(name_ + " deleted"); }
    NBXError OpenFile(const char16_t*, u32) override {
        gLog.push_back(name_ + " file");
        return opens_ ? 0 : 1;
    }
    // Reads a byte before it answers, so a decoder that refuses leaves the stream moved and the
    // caller has to put it back.
    NBXError OpenStream(SSystem::SFileInterface* stream, u32) override {
        u8 b;
        EXPECT_EQ(stream->Read(&b, 1), 1u);
        gLog.push_back(name_ + " stream");
        return opens_ ? 0 : 1;
    }

private:
    std::string name_;
    bool opens_;
};

class FakeSoundFactory : public ZerovaGL::ZGLSoundDecoderFactory {
public:
    FakeSoundFactory(std::string name, const char16_t* ext, bool opens)
        : name_(std::move(name)), ext_(ext), opens_(opens) {}
    bool IsSupportedExtension(const char16_t* ext) override {
        return ZerovaGL::zglEqualsNoCase(ext, ext_);
    }
    // Each call makes a new decoder that belongs to the caller; the factory keeps no hold on it.
    ZerovaGL::ZGLSoundDecoderInterface* CreateDecoder() override {
        return new FakeSoundDecoder(name_, opens_);
    }

private:
    std::string name_;
    const char16_t* ext_;
    bool opens_;
};

TEST(ImageCodecs, SoundDecoders) {
    // No factory is registered yet, so there is nothing to open the file with.
    EXPECT_EQ(zglOpenSoundDecoderFile(u"x.wav", 0), nullptr);
    // Registered first, so it is also first in the walk through the factories. The other one
    // answers for the empty extension, not for "wav".
    auto* refuses = new FakeSoundFactory("kwa", u"kwa", false);
    auto* opens = new FakeSoundFactory("wav", u"", true);
    ASSERT_TRUE(zglRegisterSoundDecoderFactory(refuses));
    ASSERT_TRUE(zglRegisterSoundDecoderFactory(opens));
    gLog.clear();
    // The extension's factory first; a failed decoder is dropped.
    ZerovaGL::ZGLSoundDecoderInterface* d = zglOpenSoundDecoderFile(u"music\\a.KWA", 0);
    ASSERT_NE(d, nullptr);
    // The extension KWA, matched without regard to case, leads to the first decoder, which fails.
    // The walk then asks the same factory again before it reaches the one that opens.
    EXPECT_EQ(gLog, (std::vector<std::string>{"kwa file", "kwa deleted", "kwa file", "kwa deleted",
                                              "wav file"}));
    delete d;
    // A dot in a folder name is no extension: the empty one is looked up.
    gLog.clear();
    d = zglOpenSoundDecoderFile(u"my.music/track", 0);
    ASSERT_NE(d, nullptr);
    // The empty extension finds its factory at once, so kwa is not asked.
    EXPECT_EQ(gLog, (std::vector<std::string>{"wav file"}));
    delete d;
    // Streams: each factory from the same position.
    u8 bytes[4] = {};
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes, 4);
    EXPECT_EQ(file.Seek(1, SSystem::kSeekBegin), 1u);
    gLog.clear();
    d = zglOpenSoundDecoder(&file, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string>{"kwa stream", "kwa deleted", "wav stream"}));
    // The start position 1 plus the one byte read by the decoder that succeeded; the byte read by
    // the refusing one has been taken back.
    EXPECT_EQ(file.GetPosition(), 2u);
    delete d;
    // Only creates the decoder and opens nothing, so a factory whose decoders refuse to open still
    // delivers one.
    ZerovaGL::ZGLSoundDecoderInterface* made = zglCreateSoundDecoderByExtension(u"kwa");
    ASSERT_NE(made, nullptr);
    delete made;
    ASSERT_TRUE(zglUnregisterSoundDecoderFactory(refuses));
    ASSERT_TRUE(zglUnregisterSoundDecoderFactory(opens));
    delete refuses;
    delete opens;
}

// A picture of the codec library's format, written by the codec tests'
// encoder, loads through the registry's default decoder.
TEST(ImageCodecs, LoadsTheCodecLibrarysPictures) {
    const nbx_test::ScratchFolder scratch(u"nbx_graphics");
    const i32 w = 13, h = 9;
    std::vector<std::vector<u8>> planes(3, std::vector<u8>(w * h));
    for (i32 i = 0; i < w * h; ++i) {
        // The planes follow different patterns, so exchanged channels show up. The values wrap at
        // 256: for i = 100, 300 is stored as 44.
        planes[0][i] = static_cast<u8>(i * 3);
        planes[1][i] = static_cast<u8>(i * 5 + 1);
        planes[2][i] = static_cast<u8>(255 - i);
    }
    // The sign of the height in the file must not matter: both files load as a picture of height 9
    // with the same line on top.
    for (i32 height : {h, -h}) {
        const std::vector<u8> file = graphics_test::LosslessPicture(formatRGB, w, height, planes);
        const std::u16string path = scratch / u"picture.tvq";
        WriteFile(path, file);
        ZGLSmartImage image;
        ASSERT_EQ(image.LoadImageFile(path.c_str(), nullptr), 0) << height;
        ZGLImageBufferInfo info;
        ASSERT_EQ(image.GetImageInfo(&info), 0);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.depth, 24u);
        const ZGLImageBuffer* b = image.GetBuffer();
        // Plane c is byte c of each 3-byte pixel. The planes have no padding, while the picture's
        // lines may, hence y * w on one side and pitchLine on the other.
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(b->pixels[y * b->pitchLine + x * 3 + c], planes[c][y * w + x])
                        << height << " " << x << "," << y;
    }
    // A grey picture and a palette picture.
    std::vector<std::vector<u8>> grey(1, std::vector<u8>(16));
    for (int i = 0; i < 16; ++i)
        grey[0][i] = static_cast<u8>(i * 16);
    const std::vector<u8> greyFile = graphics_test::LosslessPicture(formatGray, 4, 4, grey);
    SSystem::SMemoryReferenceFile stream;
    // Open takes a pointer that is not const. The file is just read, and greyFile has to stay
    // alive as long as the stream uses it.
    stream.Open(const_cast<u8*>(greyFile.data()), static_cast<u32>(greyFile.size()));
    ZGLSmartImage g;
    // The MIME type is matched without regard to case here as well.
    ASSERT_EQ(g.ReadImage(&stream, u"IMAGE/X-TVQ"), 0);
    EXPECT_EQ(g.GetBuffer()->format, formatGray);
    EXPECT_EQ(g.GetBuffer()->pixels[g.GetBuffer()->pitchLine + 2], 6 * 16);
    // With a palette given, the single plane holds indices instead of grey values, and the picture
    // must come back as a palette picture.
    const std::vector<u8> indexed =
        graphics_test::LosslessPicture(formatRGB, 4, 4, grey, {0xFF000000, 0xFF112233});
    stream.Open(const_cast<u8*>(indexed.data()), static_cast<u32>(indexed.size()));
    // The stream object is used again, so its position is set to the start of the new data.
    EXPECT_EQ(stream.Seek(0, SSystem::kSeekBegin), 0u);
    ZGLSmartImage p;
    ASSERT_EQ(p.ReadImage(&stream, nullptr), 0);
    EXPECT_EQ(p.GetBuffer()->format, formatRGB | formatFlagPalette);
    u32 entries[2];
    // The return value is the number of entries copied, here both of them.
    ASSERT_EQ(p.GetPaletteTable(entries, 2), 2);
    EXPECT_EQ(entries[1], 0xFF112233u);
    // A damaged file decodes nothing.
    std::vector<u8> cut(greyFile.begin(), greyFile.end() - 20);
    stream.Open(cut.data(), static_cast<u32>(cut.size()));
    EXPECT_EQ(stream.Seek(0, SSystem::kSeekBegin), 0u);
    ZGLSmartImage none;
    EXPECT_EQ(none.ReadImage(&stream, nullptr), 1);
}

}  // namespace
