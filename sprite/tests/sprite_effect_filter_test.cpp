// The shading-off blur and the mesh warp: strengths and fades, tints, grids,
// pinning, effectors, warping the off-screen image, and their stored forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "raster/tests/support/recording_painter.h"
#include "render3d/render_context.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/filter/sprite_filter_mesh_warp.h"
#include "sprite/filter/sprite_filter_shading_off.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_effect_filter_test {
namespace {

using namespace ZerovaGL;
using sprite_test::MakeImage;
using sprite_test::PixelAt;
using sprite_test::SetPixel;

// A picture whose left half is white and right half black, both opaque.
std::unique_ptr<ZGLImage> HalfWhite(i32 width, i32 height) {
    // Starts from opaque black, so only the left columns need writing. With an odd width the
    // division rounds down: width 33 gives 16 white and 17 black columns.
    auto image = MakeImage(width, height, 0xFF000000);
    for (i32 y = 0; y < height; ++y) {
        for (i32 x = 0; x < width / 2; ++x)
            SetPixel(image.get(), x, y, 0xFFFFFFFF);
    }
    return image;
}

// Returns the pixels row by row, so pixel (x, y) is at index y * width + x. The vector is a copy:
// it stays usable after the image is gone, and two pictures can be compared with one EXPECT_EQ.
std::vector<u32> Pixels(ZGLImageObject* image) {
    const ZGLImageObject::Size size = image->GetImageSize();
    std::vector<u32> out;
    for (i32 y = 0; y < size.height; ++y) {
        for (i32 x = 0; x < size.width; ++x)
            out.push_back(PixelAt(image, x, y));
    }
    return out;
}

// Shifts 0, 8 and 16 pick the colour channels and 24 picks alpha. The result is a signed int so
// that callers can subtract two channels without wrapping.
int Channel(u32 pixel, int shift) {
    return static_cast<int>(pixel >> shift & 0xFF);
}

// The blurred picture for a strength: what the filter leaves in a 32 x 16
// half-white picture.
std::vector<u32> Shaded(i32 param1, u32 argbOverlay = 0, i32 param2 = 0) {
    // Each call builds a new context, picture and filter, so no reduced copy or setting from one
    // strength can leak into the next result.
    S3DRenderContext context;
    auto image = HalfWhite(32, 16);
    ZGLSpriteFilterShadingOff filter;
    filter.param1 = param1;
    filter.param2 = param2;
    filter.argbOverlay = argbOverlay;
    filter.Apply(&context, image.get());
    return Pixels(image.get());
}

TEST(ShadingOff, StrengthDecidesWhetherAndHowTheImageBlurs) {
    // The temporary image lives until the end of this statement, which is long enough because
    // Pixels copies the values out.
    const std::vector<u32> sharp = Pixels(HalfWhite(32, 16).get());
    // 7 x 32 < 256: nothing happens.
    EXPECT_EQ(sharp, Shaded(7));
    EXPECT_EQ(sharp, Shaded(0));
    EXPECT_EQ(sharp, Shaded(-5));

    // 128: deviation 4, the blurred copy replaces the picture.
    const std::vector<u32> strong = Shaded(128);
    // Row 8 is mid-height, and column 16 is the first black one, at index 8 * 32 + 16 = 272. A
    // blur has to leave it grey, neither near 0 nor near 255.
    const u32 edge = strong[8 * 32 + 16];
    EXPECT_GT(Channel(edge, 8), 0x10);
    EXPECT_LT(Channel(edge, 8), 0xF0);
    // Columns 13 and 18 are both the third pixel from the edge on their own side, white and black
    // in the sharp picture. White must have lost some light and black gained some.
    EXPECT_LT(Channel(strong[8 * 32 + 13], 8), 0xFF);  // the blur reaches across the edge
    EXPECT_GT(Channel(strong[8 * 32 + 18], 8), 0x00);

    // 64: deviation 2 at full strength; 8: the same blur drawn with
    // transparency 224 over the sharp picture.
    const std::vector<u32> full = Shaded(64);
    // 8 x 32 = 256 is the first strength that draws. Its blur has a coverage of 32 out of 256,
    // which leaves 224 for the sharp picture.
    const std::vector<u32> faint = Shaded(8);
    // Without this check the loop below would also pass if neither strength changed the picture,
    // since mixing the sharp picture with itself gives it back.
    EXPECT_NE(full, faint);
    for (size_t i = 0; i < sharp.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            // For a black pixel that the full blur lifts to 100, this gives (224 * 0 + 32 * 100) /
            // 256 = 12. The tolerance of 2 allows for rounding in the drawing steps.
            const int expected =
                (224 * Channel(sharp[i], shift) + 32 * Channel(full[i], shift)) / 256;
            ASSERT_LE(std::abs(Channel(faint[i], shift) - expected), 2)
                << "pixel " << i << " channel " << shift;
        }
    }
}

TEST(ShadingOff, ReducedCopiesHalveTwiceAndAreKept) {
    S3DRenderContext context;
    ZGLSpriteFilterShadingOff filter;
    filter.param1 = 128;
    // Odd sizes show that halving rounds up: 33 x 17 becomes 17 x 9, then 9 x 5. Rounding down
    // would give 16 x 8 and 8 x 4.
    auto image = HalfWhite(33, 17);
    filter.Apply(&context, image.get());
    ASSERT_NE(nullptr, filter.GetReducedImage(0));
    ASSERT_NE(nullptr, filter.GetReducedImage(1));
    EXPECT_EQ(17, filter.GetReducedImage(0)->GetImageWidth());
    EXPECT_EQ(9, filter.GetReducedImage(0)->GetImageHeight());
    EXPECT_EQ(9, filter.GetReducedImage(1)->GetImageWidth());
    EXPECT_EQ(5, filter.GetReducedImage(1)->GetImageHeight());
    // The pointer is compared, not the contents: a second Apply on a picture of the same size has
    // to reuse the copy it already holds. The filter keeps ownership, so the test must not delete
    // it.
    ZGLImageObject* kept = filter.GetReducedImage(1);
    filter.Apply(&context, image.get());
    EXPECT_EQ(kept, filter.GetReducedImage(1));
}

TEST(ShadingOff, TintAppliesEvenWhenNothingIsDrawnBack) {
    // Pictures this small have at least one side that halves away to almost nothing. The tint
    // still has to reach them, down to the last pixel checked below.
    struct Case {
        i32 width, height;
    } const cases[] = {{1, 1}, {3, 1}, {2, 7}};
    for (const Case& c : cases) {
        S3DRenderContext context;
        auto image = MakeImage(c.width, c.height, 0xFFFFFFFF);
        ZGLSpriteFilterShadingOff filter;
        filter.param1 = 128;
        filter.param2 = 128;
        filter.argbOverlay = 0xFF000000;
        filter.Apply(&context, image.get());
        // Half-transparent black over the white that stayed.
        const u32 pixel = PixelAt(image.get(), c.width - 1, c.height - 1);
        // Black with half coverage over white leaves 255 * 128 / 256 = 127.5, hence 0x80 with a
        // tolerance of 2. Alpha must stay at 0xFF, because the tint darkens the picture without
        // making it see-through.
        EXPECT_NEAR(0x80, Channel(pixel, 8), 2) << c.width << "x" << c.height;
        EXPECT_EQ(0xFF, Channel(pixel, 24));
    }
    // Over a blurred picture the tint darkens each pixel by half; param2 0
    // scales its channels to nothing.
    const std::vector<u32> plain = Shaded(128);
    // Passes param2 as the third argument, where it scales the overlay while the picture is
    // filtered. The next test uses the same field as a fade while drawing.
    const std::vector<u32> tinted = Shaded(128, 0xFF000000, 128);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(Channel(plain[i], 8) / 2.0, Channel(tinted[i], 8), 2) << i;
    EXPECT_EQ(plain, Shaded(128, 0xFF000000, 0));
}

// The fade both filters apply when they draw: param2 and the sprite's
// transparency as independent coverages.
TEST(SpriteEffectFilters, DrawingFadesByParam2) {
    // The two coverages multiply. For 64 and 64 each is 192, so 192 * 192 / 256 = 144 is drawn and
    // the transparency is 256 - 144 = 112. A negative param2 counts as 0, and 256 on either side
    // draws nothing.
    struct Case {
        i32 param2;
        i32 transparency;
        bool drawn;
        i32 drawnTransparency;
    } const cases[] = {
        {0, 40, true, 40},  {64, 64, true, 112}, {256, 0, false, 0},
        {-3, 77, true, 77}, {10, 256, false, 0}, {255, 0, true, 255},
    };
    const auto image = MakeImage(4, 4, 0xFFFFFFFF);
    for (const Case& c : cases) {
        ZGLSpriteFilterShadingOff shading;
        // Needed for the fade to take part: an inactive shading-off filter ignores param2, as the
        // end of this test shows.
        shading.active = 1;
        ZGLSpriteFilterMeshWarp warp;
        // One cell of the same size as the picture. ResetMesh has to come after the sizes, since
        // it computes the points from them, and without points the warp would draw nothing.
        warp.columns = 1;
        warp.rows = 1;
        warp.meshWidth = 4;
        warp.meshHeight = 4;
        warp.ResetMesh();
        // The casts give both list entries one pointer type, which the braced list needs for its
        // element type to be deduced.
        for (ZGLSpriteFilter* filter :
             {static_cast<ZGLSpriteFilter*>(&shading), static_cast<ZGLSpriteFilter*>(&warp)}) {
            SCOPED_TRACE(filter->GetClassName());
            filter->param2 = c.param2;
            raster_test::RecordingPainter painter;
            ZGLPaintParameter p;
            p.nTransparency = c.transparency;
            filter->Draw(&painter, &p, image.get());
            if (!c.drawn) {
                EXPECT_TRUE(painter.images.empty()) << c.param2;
                continue;
            }
            // A filter may draw in several calls, and each has to carry the same transparency. The
            // check for at least one call keeps the loop below from passing on an empty list.
            ASSERT_FALSE(painter.images.empty()) << c.param2;
            for (const raster_test::DrawImageCall& call : painter.images)
                EXPECT_EQ(c.drawnTransparency, call.param.nTransparency) << c.param2;
        }
    }
    // Inactive shading-off draws the picture as it is.
    ZGLSpriteFilterShadingOff idle;
    // This param2 would hide the picture completely if the filter were active. Here it must have
    // no effect, and the caller's transparency of 30 passes through unchanged.
    idle.param2 = 256;
    raster_test::RecordingPainter painter;
    ZGLPaintParameter p;
    p.nTransparency = 30;
    idle.Draw(&painter, &p, image.get());
    ASSERT_EQ(1u, painter.images.size());
    EXPECT_EQ(30, painter.images[0].param.nTransparency);
    EXPECT_FALSE(idle.IsActive());
}

TEST(ShadingOff, StoredFormRoundTripsAndShortReadsFail) {
    // Registration has to succeed before the record is loaded, because LoadRecord is given only
    // bytes and must create the object from them.
    ASSERT_EQ(0, zglRegisterSpriteClasses());
    ZGLSpriteFilterShadingOff filter;
    filter.param1 = 9;
    // Differs from the default of 32, so a reader that skipped this word would be noticed.
    filter.strengthScale = 48;
    filter.argbOverlay = 0x80FF0000;
    filter.active = 1;
    const sprite_test::Bytes record = sprite_test::SaveRecord(&filter);
    const auto read = sprite_test::LoadRecord(record);
    // The cast pointer only borrows the object; read still owns it and must outlive copy.
    auto* copy = SSystem::DynamicCast<ZGLSpriteFilterShadingOff>(read.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(9, copy->param1);
    EXPECT_EQ(48u, copy->strengthScale);
    EXPECT_EQ(0x80FF0000u, copy->argbOverlay);
    EXPECT_TRUE(copy->IsActive());
    std::unique_ptr<ZGLObject> duplicate(filter.Duplicate());
    // Comparing saved records checks every stored field of the duplicate at once, including ones
    // this test does not name.
    EXPECT_EQ(record, sprite_test::SaveRecord(duplicate.get()));
    // Only bit 0 of the stored active word counts.
    sprite_test::Bytes odd = record;
    // The active word is the last one and is stored low byte first, so its lowest byte is four
    // from the end. The value 2 is non-zero but has bit 0 clear.
    odd[odd.size() - 4] = 2;
    const auto inactive = sprite_test::LoadRecord(odd);
    ASSERT_NE(nullptr, inactive);
    EXPECT_FALSE(SSystem::DynamicCast<ZGLSpriteFilterShadingOff>(inactive.get())->IsActive());
    // Any of the three words cut short fails the read.
    nbx_test::MemoryFile data;
    ASSERT_EQ(0, filter.WriteObject(&data));
    const sprite_test::Bytes bytes = data.Bytes();
    // 32 bytes of the common filter part and three words of 4 bytes.
    ASSERT_EQ(44u, bytes.size());
    // The cuts fall before the first word, inside it, after two whole words, and one byte short of
    // the end.
    for (size_t length : {32u, 35u, 40u, 43u}) {
        nbx_test::MemoryFile cut(sprite_test::Bytes(bytes.begin(), bytes.begin() + length));
        ZGLSpriteFilterShadingOff target;
        EXPECT_EQ(1, target.ReadObject(&cut)) << length;
        // With 40 bytes the strengthScale word is complete, since only the active word comes last.
        // It still has to keep its default, so the fields may be set only once all three words
        // have been read.
        EXPECT_EQ(32u, target.strengthScale) << length;
    }
}

// Moves every destination point by (5, 5) and stays.
class ShiftEffector : public ZGLSpriteFilterMeshWarp::Effector {
public:
    // Returning false keeps the effector in the filter's list; the base effector, tested below,
    // leaves at its first tick.
    bool OnTimer(ZGLSprite*, ZGLSpriteFilterMeshWarp*, u32) override {
        ++ticks;
        return false;
    }
    void Apply(ZGLSpriteFilterMeshWarp*, float* destination, const float*, i32 columns,
               i32 rows) override {
        // A grid of columns x rows cells has one more point than cells in each direction, and each
        // point takes two floats. For 2 x 2 that is 2 * 3 * 3 = 18 values.
        for (i32 i = 0; i < 2 * (columns + 1) * (rows + 1); ++i)
            destination[i] += 5;
    }
    ZGLObject* Duplicate() override { return new ShiftEffector; }
    int ticks = 0;
};

// A 2 x 2 grid over 100 x 50.
void MakeGrid(ZGLSpriteFilterMeshWarp& warp) {
    // Sets only the sizes. The points appear later, when ResetMesh or the first OnTimer computes
    // them, so tests that use the meshes directly must call one of these first.
    warp.meshWidth = 100;
    warp.meshHeight = 50;
    warp.columns = 2;
    warp.rows = 2;
}

// Nine points as x, y pairs, row by row, in steps of 50 and 25. The only inner point is the fifth,
// (50, 25), at indexes 8 and 9.
const std::vector<float> kGrid2x2 = {0,  0,   50, 0, 100, 0,  0,  25,  50,
                                     25, 100, 25, 0, 50,  50, 50, 100, 50};

TEST(MeshWarp, ResetMeshSpreadsARegularGrid) {
    ZGLSpriteFilterMeshWarp warp;
    warp.ResetMesh();  // no grid: nothing
    EXPECT_TRUE(warp.sourceMesh.empty());
    MakeGrid(warp);
    warp.ResetMesh();
    EXPECT_EQ(kGrid2x2, warp.sourceMesh);
    EXPECT_EQ(kGrid2x2, warp.destinationMesh);
    // An explicit source keeps its points; the destination copies them.
    warp.explicitSource = 1;
    // 18 values fit the 2 x 2 grid. Equal points could not come from a regular grid, so they prove
    // that the source was not recomputed.
    warp.sourceMesh.assign(18, 7.0f);
    warp.ResetMesh();
    EXPECT_EQ(std::vector<float>(18, 7.0f), warp.destinationMesh);
}

TEST(MeshWarp, TicksRunEffectorsAndPinTheEdges) {
    struct Case {
        u8 pinEdges;
        std::vector<float> destination;
    } const cases[] = {
        {1, {0, 0, 50, 0, 100, 0, 0, 25, 55, 30, 100, 25, 0, 50, 50, 50, 100, 50}},
        {0, {5, 5, 55, 5, 105, 5, 5, 30, 55, 30, 105, 30, 5, 55, 55, 55, 105, 55}},
    };
    for (const Case& c : cases) {
        ZGLSpriteFilterMeshWarp warp;
        MakeGrid(warp);
        warp.pinEdges = c.pinEdges;
        // The pointer is kept to read ticks after the timer call. That relies on ShiftEffector
        // staying in the list.
        auto* shift = new ShiftEffector;
        warp.AddEffector(shift);
        // No ResetMesh comes first, so this tick has to build the grid itself before the effector
        // moves it. Pinned, only the inner point goes from (50, 25) to (55, 30).
        warp.OnTimer(nullptr, 16);
        EXPECT_EQ(1, shift->ticks);
        EXPECT_EQ(c.destination, warp.destinationMesh) << int{c.pinEdges};
        EXPECT_EQ(kGrid2x2, warp.sourceMesh);
    }
    // A base effector and a null entry leave at the first tick and change
    // nothing.
    ZGLSpriteFilterMeshWarp warp;
    MakeGrid(warp);
    warp.AddEffector(new ZGLSpriteFilterMeshWarp::Effector);
    warp.AddEffector(nullptr);
    warp.OnTimer(nullptr, 16);
    EXPECT_EQ(0u, warp.GetEffectorCount());
    EXPECT_EQ(kGrid2x2, warp.destinationMesh);
}

TEST(MeshWarp, TicksAskForTheRightRepaint) {
    for (u8 asMesh : {1, 0}) {
        sprite_test::ProbeSprite parent;
        sprite_test::ProbeSprite sprite;
        parent.AddChild(&sprite);
        // Drops whatever AddChild may have recorded, so that the checks below see only requests
        // made by the filter.
        parent.calls.clear();
        ZGLSpriteFilterMeshWarp warp;
        MakeGrid(warp);
        warp.drawAsMesh = asMesh;
        warp.OnTimer(&sprite, 16);  // no effectors: no repaint
        EXPECT_TRUE(sprite.calls.empty());
        EXPECT_TRUE(parent.calls.empty());
        warp.AddEffector(new ShiftEffector);
        warp.OnTimer(&sprite, 16);
        // Drawn as a mesh, the filter asks through the parent and leaves the sprite's own content
        // alone. Otherwise the warp is part of the sprite's image, so the sprite itself must be
        // repainted in full.
        if (asMesh) {
            EXPECT_TRUE(sprite.calls.empty());
            EXPECT_FALSE(parent.calls.empty());
        } else {
            ASSERT_FALSE(sprite.calls.empty());
            EXPECT_TRUE(sprite.calls[0].everything);
        }
        // Both sprites are locals and the child is destroyed first, so it is unlinked while both
        // still exist.
        parent.DetachChild(&sprite);
    }
}

TEST(MeshWarp, NewFilterDrawsAnEmptyMesh) {
    ZGLSpriteFilterMeshWarp warp;
    EXPECT_TRUE(warp.IsActive());
    warp.OnTimer(nullptr, 10);
    EXPECT_TRUE(warp.destinationMesh.empty());
    const auto image = MakeImage(4, 4, 0xFFFFFFFF);
    raster_test::RecordingPainter painter;
    const ZGLPaintParameter p;
    warp.Draw(&painter, &p, image.get());
    EXPECT_TRUE(painter.images.empty());
    // These values must be replaced by drawRect, which is why the height becomes 8. The null
    // sprite shows that the answer needs no sprite.
    Rect rect = {1, 2, 3, 4};
    warp.drawRect = {5, 6, 7, 8};
    EXPECT_TRUE(warp.GetDrawRect(&rect, nullptr));
    EXPECT_EQ(8, rect.h);
    // Meshes that do not hold the grid's points draw as an empty grid.
    warp.columns = 3;
    warp.rows = 3;
    // A 3 x 3 grid needs 16 points, or 32 floats, and only 4 floats are given. Draw must compare
    // the sizes before it indexes the mesh.
    warp.destinationMesh.assign(4, 0.0f);
    warp.Draw(&painter, &p, image.get());
    EXPECT_TRUE(painter.images.empty());
}

TEST(MeshWarp, ApplyWarpsTheImageAndClearsWhatIsLeft) {
    S3DRenderContext context;
    auto image = MakeImage(8, 8, 0xFF00FF00);
    ZGLSpriteFilterMeshWarp warp;
    warp.drawAsMesh = 0;
    warp.meshWidth = 8;
    warp.meshHeight = 8;
    warp.columns = 1;
    warp.rows = 1;
    warp.pinEdges = 0;
    // Fills the source with the picture's four corners. Only the destination is replaced
    // afterwards, so the whole picture maps onto columns 0 to 3 and columns 4 to 7 must end up
    // transparent.
    warp.ResetMesh();
    // The whole picture squeezed into the left half.
    warp.destinationMesh = {0, 0, 4, 0, 0, 8, 4, 8};
    warp.Apply(&context, image.get());
    EXPECT_EQ(0xFF00FF00u, PixelAt(image.get(), 1, 4));
    EXPECT_EQ(0u, PixelAt(image.get(), 6, 4));
    EXPECT_EQ(0u, PixelAt(image.get(), 7, 0));
    // Drawn as a mesh, Apply leaves the picture alone.
    auto untouched = MakeImage(8, 8, 0xFF00FF00);
    warp.drawAsMesh = 1;
    warp.Apply(&context, untouched.get());
    EXPECT_EQ(0xFF00FF00u, PixelAt(untouched.get(), 6, 4));
}

TEST(MeshWarp, StoredFormKeepsMeshesAndEffectors) {
    ASSERT_EQ(0, zglRegisterSpriteClasses());
    ZGLSpriteFilterMeshWarp warp;
    MakeGrid(warp);
    warp.explicitSource = 1;
    warp.pinEdges = 0;
    warp.drawRect = {1, 2, 30, 40};
    warp.ResetMesh();
    // Index 8 is the x of the middle point, moved from 50 to 60. Source and destination now
    // differ, so mixing them up in the stored form would show.
    warp.destinationMesh[8] = 60;
    warp.AddEffector(new ZGLSpriteFilterMeshWarp::Effector);
    // The null sits between two real effectors to check that its position survives saving and
    // loading and is not skipped.
    warp.AddEffector(nullptr);
    warp.AddEffector(new ZGLSpriteFilterMeshWarp::Effector);
    const sprite_test::Bytes record = sprite_test::SaveRecord(&warp);
    const auto read = sprite_test::LoadRecord(record);
    auto* copy = SSystem::DynamicCast<ZGLSpriteFilterMeshWarp>(read.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(warp.sourceMesh, copy->sourceMesh);
    EXPECT_EQ(warp.destinationMesh, copy->destinationMesh);
    EXPECT_EQ(1, copy->explicitSource);
    EXPECT_EQ(0, copy->pinEdges);
    EXPECT_EQ(1, copy->drawAsMesh);
    EXPECT_EQ(40, copy->drawRect.h);
    ASSERT_EQ(3u, copy->GetEffectorCount());
    EXPECT_NE(nullptr, copy->GetEffectorAt(0));
    EXPECT_EQ(nullptr, copy->GetEffectorAt(1));
    EXPECT_EQ(record, sprite_test::SaveRecord(copy));

    // A copy takes the meshes; its parameters start again; effectors that
    // cannot be copied leave null entries.
    warp.param1 = 5;
    std::unique_ptr<ZGLObject> duplicate(warp.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteFilterMeshWarp>(duplicate.get());
    ASSERT_NE(nullptr, twin);
    EXPECT_EQ(0, twin->param1);
    EXPECT_EQ(warp.destinationMesh, twin->destinationMesh);
    // The count stays 3 although the entries are null, so the positions in the list match the
    // original's.
    EXPECT_EQ(3u, twin->GetEffectorCount());
    EXPECT_EQ(nullptr, twin->GetEffectorAt(0));
}

// The stored form of a filter: the 32-byte filter part, then the warp's.
sprite_test::Bytes WarpData(u32 flags, i32 columns, i32 rows, const std::vector<float>& source,
                            const std::vector<float>& destination) {
    // A default base filter writes the common part, so this helper doesn't repeat its layout by
    // hand.
    ZGLSpriteFilter base;
    nbx_test::MemoryFile file;
    EXPECT_EQ(0, base.WriteObject(&file));
    sprite_stream::Writer w(&file);
    w.U32(flags);
    for (i32 value : {100, 50, columns, rows, 0, 0, 0, 0})
        w.I32(value);
    // Bit 0 of the flags says that a source mesh is stored. Counts are in points, hence half the
    // number of floats.
    if (flags & 1) {
        w.U32(static_cast<u32>(source.size() / 2));
        for (float value : source)
            w.F32(value);
    }
    w.U32(static_cast<u32>(destination.size() / 2));
    for (float value : destination)
        w.F32(value);
    w.U32(0);
    return file.Bytes();
}

TEST(MeshWarp, StoredMeshesThatMissTheGridStartAgain) {
    struct Case {
        const char* name;
        u32 flags;
        i32 columns, rows;
        std::vector<float> source, destination;
        // A mesh that misses its grid is not a read error: each case returns 0 and the mesh is
        // rebuilt or, for a grid that is too large, left empty. The limit is 256 * 256 = 65536
        // points, so 255 x 255 cells fit and 256 x 255 would need 65792.
        int result;
        i32 readColumns;
        std::vector<float> readDestination;
    } const cases[] = {
        {"too few points", 6, 2, 2, {}, {1, 1, 2, 2}, 0, 2, kGrid2x2},
        {"too many points", 6, 2, 2, {}, std::vector<float>(40, 3.0f), 0, 2, kGrid2x2},
        {"explicit source short",
         7,
         2,
         2,
         {1, 1},
         std::vector<float>(18, 3.0f),
         0,
         2,
         [] {
             // The single stored source point is kept and the other eight are filled with zeros.
             // The destination is then copied from that source, although its own 18 stored values
             // would have fitted.
             std::vector<float> v(18, 0.0f);
             v[0] = v[1] = 1;
             return v;
         }()},
        {"negative columns", 6, -4, 2, {}, {1, 2}, 0, 0, {1, 2}},
        {"a fitting mesh stays",
         6,
         1,
         1,
         {},
         {9, 9, 8, 8, 7, 7, 6, 6},
         0,
         1,
         {9, 9, 8, 8, 7, 7, 6, 6}},
        {"the largest grid", 6, 255, 255, {}, {}, 0, 255, std::vector<float>(2 * 65536, -1.0f)},
        {"a grid past the largest", 6, 256, 255, {}, {}, 0, 256, {}},
        {"huge grid", 6, 1 << 20, 1 << 20, {}, {}, 0, 1 << 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nbx_test::MemoryFile file(WarpData(c.flags, c.columns, c.rows, c.source, c.destination));
        ZGLSpriteFilterMeshWarp warp;
        ASSERT_EQ(c.result, warp.ReadObject(&file));
        EXPECT_EQ(c.readColumns, warp.columns);
        // The -1 values only mark the largest grid, whose points are spot-checked instead of being
        // listed.
        if (c.readDestination.size() == 2 * 65536 && c.readDestination[0] == -1.0f) {
            // (a regular grid over 100 x 50 in 255 steps)
            ASSERT_EQ(c.readDestination.size(), warp.destinationMesh.size());
            // Index 2 * 255 is the x of the last point in the first row, at the full width; the
            // last float is the y of the bottom right point, at the full height.
            EXPECT_EQ(100.0f, warp.destinationMesh[2 * 255]);
            EXPECT_EQ(50.0f, warp.destinationMesh.back());
        } else {
            EXPECT_EQ(c.readDestination, warp.destinationMesh);
        }
        // Whatever was read draws within the meshes.
        const auto image = MakeImage(4, 4, 0xFFFFFFFF);
        raster_test::RecordingPainter painter;
        const ZGLPaintParameter p;
        warp.Draw(&painter, &p, image.get());
        warp.OnTimer(nullptr, 1);
    }
    // A point count the stream cannot hold fails.
    sprite_test::Bytes bytes = WarpData(6, 1, 1, {}, {});
    // With an empty destination mesh its point count is the second word from the end, followed by
    // one zero word. 0x40000000 points of 8 bytes need 2^33 bytes, which wraps to 0 in 32 bits, so
    // the count must be refused without relying on a 32-bit product.
    nbxStoreLE32(&bytes[bytes.size() - 8], 0x40000000);
    nbx_test::MemoryFile file(bytes);
    ZGLSpriteFilterMeshWarp warp;
    EXPECT_EQ(1, warp.ReadObject(&file));
}

}  // namespace
}  // namespace sprite_effect_filter_test
