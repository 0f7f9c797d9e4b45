/*
 * Drives the PSD reader and the layer composition built on it with documents that a writer from
 * the test support serialises in memory. Most reader tests fill a psd::Document, turn it into
 * bytes with psd::Write, open those through Opened, and compare records and pixels with values
 * worked out from the samples that went in. Opening and decoding pixels fail separately, so
 * several tests first assert that the open succeeded and then expect ReadLayerImage to return 1.
 * The composition tests pass a file to ReadPsdFile and check layer order, group nesting and opaque
 * bounds.
 */
#include "graphics/psd/psd_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/object/smart_image.h"
#include "graphics/psd/image_composition.h"
#include "graphics/tests/support/psd_samples.h"
#include "graphics/tests/support/psd_writer.h"
#include "runtime/file/memory_reference_file.h"

namespace {

namespace psd = graphics_test::psd;
using psd::Bytes;
using psd::PlainLayer;
using psd::Ramp;
using psd::Sample;
using psd::Tree;
using ZerovaGL::ZGLImageComposition;
using ZerovaGL::ZGLSmartImage;

// A document held in memory and a reader opened on it.
struct Opened {
    explicit Opened(Bytes b) : bytes(std::move(b)) {
        // Uses the member, because the move has left the parameter empty. The outcome of the open
        // is kept in result, so a test can expect a refusal as well as a success.
        file.Open(bytes.data(), static_cast<u32>(bytes.size()));
        result = reader.Open(&file);
    }
    // Declared first so that it is destroyed last: the file below is opened on a pointer into this
    // buffer.
    Bytes bytes;
    SSystem::SMemoryReferenceFile file;
    PSD::FileReader reader;
    NBXError result;
};

// A header byte of 0xFE is -2 as a signed value and repeats the next byte 1 - (-2) = 3 times; a
// header of 0x02 copies the next 2 + 1 = 3 bytes as they are. The return value is the number of
// bytes written.
TEST(PsdReader, PackBits) {
    const u8 run[] = {0xFE, 0x41};
    const u8 literal[] = {0x02, 0x61, 0x62, 0x63};
    u8 out[8] = {};
    EXPECT_EQ(psdUnpackBits(out, 8, run, 2), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(psdUnpackBits(out, 8, literal, 4), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x61, 0x62, 0x63}));
    // The writer packs the same examples the same way.
    EXPECT_EQ(psd::PackBits({0x41, 0x41, 0x41}), (Bytes{0xFE, 0x41}));
    EXPECT_EQ(psd::PackBits({0x61, 0x62, 0x63}), (Bytes{0x02, 0x61, 0x62, 0x63}));
    // Counts are cut at the destination and at the end of the source.
    EXPECT_EQ(psdUnpackBits(out, 2, run, 2), 2u);
    // With a source length of 3 the header still asks for three literal bytes but only two follow
    // it, so two come out.
    EXPECT_EQ(psdUnpackBits(out, 8, literal, 3), 2u);
    const u8 lone[] = {0x05};
    EXPECT_EQ(psdUnpackBits(out, 8, lone, 1), 0u);
    // A round trip through the writer's packer.
    Bytes row = Ramp(300, 0, 0);
    // The first 100 bytes stay equal and form a long run. From there on neighbours differ by 7,
    // which leaves 200 bytes without a repeat, more than the 128 one literal packet can hold, so
    // the packer has to split them.
    for (u32 i = 100; i < 300; ++i)
        row[i] = static_cast<u8>(i * 7);
    const Bytes packed = psd::PackBits(row);
    Bytes back(300);
    EXPECT_EQ(psdUnpackBits(back.data(), 300, packed.data(), static_cast<u32>(packed.size())),
              300u);
    EXPECT_EQ(back, row);
}

TEST(PsdReader, LayerRecordsAndPixels) {
    Opened o(psd::Write(Sample()));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.reader.GetWidth(), 8u);
    EXPECT_EQ(o.reader.GetColourModeData().GetLength(), 3u);
    ASSERT_EQ(o.reader.GetLayerCount(), 3u);
    PSDLayerInfo info;
    ASSERT_EQ(o.reader.GetLayerInfo(&info, 0), 0);
    EXPECT_EQ(info.left, 2);
    EXPECT_EQ(info.top, 1);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.maskWidth, 4);  // no mask: the layer's rectangle
    EXPECT_EQ(info.channelCount, 4u);
    EXPECT_EQ(info.channels[0].id, -1);
    EXPECT_EQ(info.blendKey, ZerovaGL::blendMultiply);
    EXPECT_EQ(info.transparency, 256 - 129);
    EXPECT_EQ(info.flags, 2);
    EXPECT_EQ(info.kind, layerNormal);
    EXPECT_EQ(info.name, SSystem::SString(u"A"));
    // Index 3 is one past the last of the three layers and is refused.
    EXPECT_EQ(o.reader.GetLayerInfo(&info, 3), 1);

    // Channels -1, 0, 1, 2: straight ARGB, transparency in the alpha byte.
    ZGLSmartImage a;
    ASSERT_EQ(o.reader.ReadLayerImage(&a, 0), 0);
    const ZGLImageBuffer* b = a.GetBuffer();
    EXPECT_EQ(b->format, formatARGB | formatFlagNoProductOfAlpha);
    EXPECT_EQ(b->width, 4);
    for (u32 i = 0; i < 12; ++i) {
        // Rows are reached through pitchLine, not width * 4. The bytes run blue, green, red,
        // alpha: i = 5 is row 1, column 1, and must read 105, 60, 15, 255.
        const u8* p = b->pixels + (i / 4) * b->pitchLine + (i % 4) * 4;
        EXPECT_EQ(p[0], 90 + 3 * i);
        EXPECT_EQ(p[1], 50 + 2 * i);
        EXPECT_EQ(p[2], 10 + i);
        EXPECT_EQ(p[3], 255);
    }

    // The user mask multiplies into alpha inside its rectangle and clears
    // it outside.
    ASSERT_EQ(o.reader.GetLayerInfo(&info, 1), 0);
    EXPECT_EQ(info.name, SSystem::SString(u"マスク"));
    EXPECT_EQ(info.maskLeft, 1);
    EXPECT_EQ(info.maskWidth, 2);
    ZGLSmartImage m;
    ASSERT_EQ(o.reader.ReadLayerImage(&m, 1), 0);
    b = m.GetBuffer();
    // Captures b by reference, so it reads whichever buffer b points to at the time of the call;
    // here that is the masked layer's.
    auto alpha = [&](int x, int y) { return b->pixels[y * b->pitchLine + x * 4 + 3]; };
    EXPECT_EQ(alpha(1, 1), 255);
    // 255 * 128 is 32640, and the shift by 8 leaves 127.
    EXPECT_EQ(alpha(2, 1), (255 * 128) >> 8);
    EXPECT_EQ(alpha(1, 2), 0);
    EXPECT_EQ(alpha(2, 2), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(3, 3), 0);
    EXPECT_EQ(b->pixels[3 * b->pitchLine + 3 * 4 + 2], 16);  // red survives

    ASSERT_EQ(o.reader.GetLayerInfo(&info, 2), 0);
    EXPECT_EQ(info.name, SSystem::SString(u"あ"));
    ZGLSmartImage rgb;
    ASSERT_EQ(o.reader.ReadLayerImage(&rgb, 2), 0);
    EXPECT_EQ(rgb.GetBuffer()->format, formatRGB);
    EXPECT_EQ(rgb.GetBuffer()->pixels[0], 7);
    EXPECT_EQ(rgb.GetBuffer()->pixels[2], 9);

    // The merged picture: channel j to byte 2 - j, the fourth to alpha.
    ZGLSmartImage merged;
    ASSERT_EQ(o.reader.ReadLayerImage(&merged, -1), 0);
    b = merged.GetBuffer();
    EXPECT_EQ(b->format, formatARGB);
    EXPECT_EQ(b->width, 8);
    // The last pixel, sample 5 * 8 + 7 = 47 of each plane. The expected 47, 147 and 247 land in
    // bytes 2, 1 and 0.
    const u8* p = b->pixels + 5 * b->pitchLine + 7 * 4;
    EXPECT_EQ(p[0], 247);
    EXPECT_EQ(p[1], 147);
    EXPECT_EQ(p[2], 47);
    EXPECT_EQ(p[3], 128);
    // Valid indices run from -1, the merged picture, to the layer count minus one, so 3 and -2 are
    // the nearest values outside on either side.
    EXPECT_EQ(o.reader.ReadLayerImage(&merged, 3), 1);
    EXPECT_EQ(o.reader.ReadLayerImage(&merged, -2), 1);
}

TEST(PsdReader, GreyIndexedAndPackedMerged) {
    psd::Document grey;
    grey.mode = 1;
    grey.channels = 2;
    grey.width = 3;
    grey.height = 2;
    // Ramp takes a count, a first value and a step. The rectangle is given as top, left, bottom,
    // right, so this layer is two rows of three pixels and needs six samples per channel.
    grey.layers = {PlainLayer(0, 0, 2, 3, {{0, Ramp(6, 40, 1), true}, {-1, Ramp(6, 200, 0)}}),
                   PlainLayer(0, 0, 1, 2, {{0, {5, 6}}})};
    grey.merged = {Ramp(6, 10, 10), Ramp(6, 127, 0)};
    grey.mergedPacked = true;
    Opened o(psd::Write(grey));
    ASSERT_EQ(o.result, 0);
    ZGLSmartImage image;
    ASSERT_EQ(o.reader.ReadLayerImage(&image, 0), 0);
    const ZGLImageBuffer* b = image.GetBuffer();
    EXPECT_EQ(b->format, formatARGB | formatFlagNoProductOfAlpha);
    // Column 2 of row 1 is sample 1 * 3 + 2 = 5, hence 40 + 5.
    EXPECT_EQ(b->pixels[b->pitchLine + 2 * 4 + 0], 45);  // grey copied into every colour byte
    EXPECT_EQ(b->pixels[b->pitchLine + 2 * 4 + 1], 45);
    EXPECT_EQ(b->pixels[b->pitchLine + 2 * 4 + 3], 200);
    ASSERT_EQ(o.reader.ReadLayerImage(&image, 1), 0);
    // Without a transparency channel the grey layer stays at one byte per pixel.
    EXPECT_EQ(image.GetBuffer()->format, formatGray);
    EXPECT_EQ(image.GetBuffer()->pixels[1], 6);
    ASSERT_EQ(o.reader.ReadLayerImage(&image, -1), 0);
    b = image.GetBuffer();
    EXPECT_EQ(b->format, formatGray);
    // Sample 4 of the first plane is 10 + 4 * 10 = 50. The second plane holds 127 throughout,
    // which counts as 128 of 256, so the result is 25.
    EXPECT_EQ(b->pixels[b->pitchLine + 1], (50 * 128) >> 8);  // the second plane multiplies

    psd::Document indexed;
    indexed.mode = 2;
    indexed.channels = 1;
    indexed.width = 2;
    indexed.height = 1;
    // An indexed document carries its palette here: 256 entries of three bytes.
    indexed.colourModeData = Bytes(768, 9);
    indexed.layers = {PlainLayer(0, 0, 1, 2, {{0, {3, 4}}, {-1, {0, 0}}})};
    indexed.merged = {{7, 8}};
    Opened i(psd::Write(indexed));
    ASSERT_EQ(i.result, 0);
    EXPECT_EQ(i.reader.GetColourModeData().GetLength(), 768u);
    ASSERT_EQ(i.reader.ReadLayerImage(&image, 0), 0);
    EXPECT_EQ(image.GetBuffer()->format, formatARGB | formatFlagPalette);
    // The zero-filled transparency plane leaves both the format and the index untouched.
    EXPECT_EQ(image.GetBuffer()->pixels[1], 4);  // only the first channel
    ASSERT_EQ(i.reader.ReadLayerImage(&image, -1), 0);
    EXPECT_EQ(image.GetBuffer()->pixels[0], 7);

    // Grey and indexed documents of another depth are refused.
    for (psd::Document d : {grey, indexed}) {
        d.depth = 16;
        Opened deep(psd::Write(d));
        // The open accepts the depth; the refusal comes only when pixels are asked for.
        ASSERT_EQ(deep.result, 0);
        EXPECT_EQ(deep.reader.ReadLayerImage(&image, 0), 1);
        EXPECT_EQ(deep.reader.ReadLayerImage(&image, -1), 1);
    }
}

TEST(PsdReader, LayerCounts) {
    // A negative count counts as its magnitude.
    psd::Document d;
    d.merged = {Ramp(16, 0, 1), Ramp(16, 0, 1), Ramp(16, 0, 1)};
    d.layers = {PlainLayer(0, 0, 1, 1, {{0, {1}}}), PlainLayer(0, 0, 1, 1, {{0, {2}}}),
                PlainLayer(0, 0, 1, 1, {{0, {3}}})};
    d.negativeCount = true;
    Opened o(psd::Write(d));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.reader.GetLayerCount(), 3u);
    // -32768 stays 32768 layers.
    psd::Document many;
    many.merged = d.merged;
    // Empty rectangles without channels keep this many layers small. The count is a signed 16-bit
    // field, and -32768 has no positive counterpart in 16 bits, so its magnitude has to be taken
    // in a wider type.
    many.layers.assign(32768, PlainLayer(0, 0, 0, 0, {}));
    many.negativeCount = true;
    Opened m(psd::Write(many));
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(m.reader.GetLayerCount(), 32768u);
    // No layer section at all.
    psd::Document none;
    none.merged = d.merged;
    none.layerSection = false;
    Opened n(psd::Write(none));
    ASSERT_EQ(n.result, 0);
    EXPECT_EQ(n.reader.GetLayerCount(), 0u);
}

TEST(PsdReader, HostileFieldsAreRefused) {
    const Bytes good = psd::Write(Sample());
    // A colour-mode length beyond the file.
    Bytes bad = good;
    // The fixed header is 26 bytes long, so this is the high byte of the big-endian colour-mode
    // length, which becomes more than 2 GB.
    bad[26] = 0x7F;
    EXPECT_EQ(Opened(bad).result, 1);
    // A bad signature.
    bad = good;
    bad[0] = 'X';
    EXPECT_EQ(Opened(bad).result, 1);
    // An inverted layer rectangle.
    psd::Document d = Sample();
    // Top 1 and bottom 4 change places, giving a height of -3, which the open itself refuses.
    std::swap(d.layers[0].top, d.layers[0].bottom);
    EXPECT_EQ(Opened(psd::Write(d)).result, 1);
    // More than 24 channels.
    d = Sample();
    d.layers[2].channels.assign(25, {0, {1}});
    EXPECT_EQ(Opened(psd::Write(d)).result, 1);
    // A rectangle far larger than its channel data could fill.
    d = Sample();
    d.layers[2].bottom = 30000;
    d.layers[2].right = 30000;
    Opened huge(psd::Write(d));
    // The rectangle is well formed, so the open accepts it. The read must refuse it, and the null
    // buffer below shows that the image was left without pixels.
    ASSERT_EQ(huge.result, 0);
    ZGLSmartImage image;
    EXPECT_EQ(huge.reader.ReadLayerImage(&image, 2), 1);
    EXPECT_EQ(image.GetBuffer(), nullptr);
    // Every truncation fails somewhere: opening, a layer or the merged
    // picture.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        Opened t(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        bool failed = t.result != 0;
        // The cast matters: compared with an unsigned count, the starting -1 would turn into a
        // huge number and the loop would end before reading anything. The merged picture is tried
        // first, then each layer until one fails.
        for (int i = -1; !failed && i < static_cast<int>(t.reader.GetLayerCount()); ++i) {
            ZGLSmartImage target;
            failed = t.reader.ReadLayerImage(&target, i) != 0;
        }
        EXPECT_TRUE(failed) << cut;
    }
}

TEST(PsdReader, UnknownCompressionFails) {
    psd::Document d = Sample();
    // Compression is stored per channel and looked at only when the layer is read. The open
    // therefore succeeds, layer 2 fails, and layer 0 still decodes afterwards with the same
    // reader.
    d.layers[2].channels[1].compression = 7;
    Opened o(psd::Write(d));
    ASSERT_EQ(o.result, 0);
    ZGLSmartImage image;
    EXPECT_EQ(o.reader.ReadLayerImage(&image, 2), 1);
    EXPECT_EQ(o.reader.ReadLayerImage(&image, 0), 0);
}

// Joins the layer names in index order without a separator, so one comparison checks both names
// and order.
std::u16string Names(ZGLImageComposition& c) {
    std::u16string s;
    for (u32 i = 0; i < c.GetLayerCount(); ++i)
        s += c.GetLayer(i)->name.GetText();
    return s;
}

TEST(ImageComposition, LayerTree) {
    const Bytes bytes = psd::Write(Tree());
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
    ZGLImageComposition c;
    ASSERT_EQ(c.ReadPsdFile(&file), 0);
    // The composition's order is the reverse of the document's, with the last stored layer at
    // index 0. G opens the group and the marker named < closes it, so C and B belong to G while A
    // stays at the top level.
    EXPECT_EQ(Names(c), u"GCB<A");
    ASSERT_EQ(c.GetTreeCount(), 2u);
    ZGLImageComposition::Layer* g = c.GetTreeEntry(0);
    EXPECT_EQ(g->name, SSystem::SString(u"G"));
    EXPECT_EQ(g->kind, layerGroup);
    EXPECT_FALSE(g->visible);
    EXPECT_EQ(c.GetTreeEntry(1)->name, SSystem::SString(u"A"));
    // The end marker has G as its parent, yet it is not counted among the children.
    ASSERT_EQ(g->GetChildCount(), 2u);
    EXPECT_EQ(g->GetChild(0)->name, SSystem::SString(u"C"));
    EXPECT_EQ(g->GetChild(0)->kind, layerBackground);
    EXPECT_EQ(g->GetChild(1)->parentGroup, g);
    EXPECT_EQ(c.GetLayer(3)->kind, layerEndOfGroup);
    EXPECT_EQ(c.GetLayer(3)->parentGroup, g);
    EXPECT_EQ(c.GetLayer(4)->parentGroup, nullptr);

    // A at (10, 20) with its only opaque pixel at (3, 4).
    ZGLImageComposition::Layer* a = c.GetLayer(4);
    ZGLRect r;
    ASSERT_TRUE(a->LayerSizeOf(&r, 0));
    // The bounds are the pixel's place in the layer plus the layer's position, 10 + 3 and 20 + 4.
    // The rectangle is inclusive, so a single pixel has equal left and right edges.
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right, 13);
    EXPECT_EQ(r.bottom, 24);
    // A pixel counts only when it is above the threshold; full alpha is not above 255, so nothing
    // is found.
    EXPECT_FALSE(a->LayerSizeOf(&r, 255));
    // Three colour bytes summed against the threshold.
    ZGLImageComposition::Layer* rgbLayer = c.GetLayer(1);
    ASSERT_TRUE(rgbLayer->LayerSizeOf(&r, 2));
    EXPECT_FALSE(rgbLayer->LayerSizeOf(&r, 3));
}

TEST(ImageComposition, StrayEndMarkersAndFailures) {
    psd::Document d = Tree();
    // An end marker with no open group (the divider above A, read before
    // any group) is ignored.
    d.layers.push_back(d.layers[1]);
    // The marker was appended last in the document, so it becomes layer 0. It stays in the layer
    // list, which grows to six, but gets no parent and adds no tree entry.
    const Bytes bytes = psd::Write(d);
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
    ZGLImageComposition c;
    ASSERT_EQ(c.ReadPsdFile(&file), 0);
    EXPECT_EQ(c.GetLayerCount(), 6u);
    EXPECT_EQ(c.GetTreeCount(), 2u);
    EXPECT_EQ(c.GetLayer(0)->parentGroup, nullptr);
    // A file that is no document, and one that cannot be opened.
    const u8 junk[8] = {'n', 'o', 't', ' ', 'p', 's', 'd', 0};
    file.Open(const_cast<u8*>(junk), 8);
    EXPECT_EQ(file.Seek(0, SSystem::kSeekBegin), 0u);
    EXPECT_EQ(c.ReadPsdFile(&file), 1);
    EXPECT_EQ(c.GetLayerCount(), 6u);  // what was read stays
    EXPECT_EQ(c.LoadPsdFile(u"no_such_document.psd"), 1);
}

}  // namespace
