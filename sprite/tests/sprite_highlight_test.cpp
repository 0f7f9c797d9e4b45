// Highlight sprites: the ripple's arithmetic, the grid rebuilt each tick,
// effectors coming and going, the lit surface rendered into the sprite's
// buffer, and the stored forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sprite/core/sprite_stream.h"
#include "sprite/highlight/sprite_highlight.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_highlight_test {
namespace {

using namespace ZerovaGL;
using sprite_test::PixelAt;
using WaveEffector = ZGLSpriteWaveHighlight::WaveEffector;

// A grid of (columns + 1) x (rows + 1) flat points, 16 bytes each.
std::vector<float> Flat(i32 columns, i32 rows, float step) {
    // Points run row by row, so point (k, j) sits at index j * (columns + 1) + k. Both loops
    // include their upper bound because a grid has one more point than cells each way: Flat(2, 2,
    // 10) gives 9 points, 36 floats, ending in 20, 20, 0, 0.
    std::vector<float> points;
    for (i32 j = 0; j <= rows; ++j) {
        for (i32 k = 0; k <= columns; ++k)
            points.insert(points.end(), {step * k, step * j, 0, 0});
    }
    return points;
}

// Each case puts one point through one ripple and checks its height. The expected signs show that
// the wave is subtracted from z: where the sine is -1 the point rises to 50, and where it is 1 the
// point drops to -50.
TEST(WaveEffector, RipplesFromTheSource) {
    struct Case {
        const char* name;
        double phase;
        // With repeat 1 the copies run from -1 to 1 step along both axes, hence nine. In the third
        // case stepY is 0, so three copies share each x. The middle three are at r = 0 with sine
        // 0, and the other six give 47.5 each, -285 in all.
        i32 repeat, stepX, stepY;
        float x, y;
        float z;
    } const cases[] = {
        // 50 sin(-pi / 2) = -50.
        {"at the source, 2 s in", 2.0, 0, 0, 0, 0, 0, 50.0f},
        // r = 100 over a wavelength of 400: a quarter wave, 50 sin(pi / 2).
        {"a quarter wave away", 0.0, 0, 0, 0, 100, 0, -50.0f},
        // Nine copies at x -100, 0, 100, three each: the outer two give 50
        // each, faded by 1 - 100 / 2000.
        {"repeated sources", 0.0, 1, 100, 0, 0, 0, -6 * 50.0f * 0.95f},
        // Sources past the fade radius count for nothing.
        {"beyond the fade", 0.0, 1, 3000, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveEffector wave;
        wave.phase = c.phase;
        wave.repeat = c.repeat;
        wave.repeatStepX = c.stepX;
        wave.repeatStepY = c.stepY;
        // The 7 marks the fourth float, which a ripple must leave as it found it.
        float point[4] = {c.x, c.y, 0, 7};
        // Zero columns and zero rows still mean one point, so the four floats are a whole grid.
        // The result is true even where the height comes out as 0: it does not depend on how far
        // the point moved.
        EXPECT_TRUE(wave.Apply(nullptr, point, 0, 0));
        EXPECT_NEAR(c.z, point[2], 1e-3);
        EXPECT_EQ(7, point[3]);
    }
}

// OnTimer takes milliseconds while the phase counts seconds. Four ticks of 500 make 2 s; sixteen
// more add a full period of 8 s, which brings the phase back to 2.
TEST(WaveEffector, PhaseWrapsWithThePeriod) {
    WaveEffector wave;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(wave.OnTimer(nullptr, 500));
    EXPECT_DOUBLE_EQ(2.0, wave.phase);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(wave.OnTimer(nullptr, 500));
    EXPECT_NEAR(2.0, wave.phase, 1e-9);
    // One long tick has to drop several periods at once: 32.5 less 4 * 8 leaves 0.5, where taking
    // off a single period would leave 24.5.
    wave.OnTimer(nullptr, 30500);  // 2 + 30.5 s: four periods and half a second
    EXPECT_NEAR(0.5, wave.phase, 1e-9);
}

// With no period or no speed there is no wavelength to measure distances by. Apply then returns
// false and must not write to the grid.
TEST(WaveEffector, DegenerateWavesLeaveThePointsAlone) {
    struct Case {
        double period, speed;
    } const cases[] = {{0, 50}, {8, 0}, {0, 0}};
    for (const Case& c : cases) {
        WaveEffector wave;
        wave.period = c.period;
        wave.speed = c.speed;
        wave.OnTimer(nullptr, 1000);
        std::vector<float> points = Flat(2, 2, 10);
        EXPECT_FALSE(wave.Apply(nullptr, points.data(), 2, 2));
        // The comparison is exact, over all 36 floats, so even a tiny change or a NaN would show.
        EXPECT_EQ(Flat(2, 2, 10), points) << c.period << " " << c.speed;
        // The tick above ran with the same values. With a period of 0 there is nothing to wrap by,
        // and a remainder by zero would turn the phase into NaN and spoil later ticks.
        EXPECT_TRUE(std::isfinite(wave.phase));
    }
}

TEST(WaveHighlight, TicksRebuildTheGridAndRunTheEffectors) {
    sprite_test::ProbeSprite parent;
    ZGLSpriteWaveHighlight wave;
    // The parent records the calls it receives, which is how the test sees whether a tick asked
    // for repainting.
    parent.AddChild(&wave);
    wave.meshWidth = 40;
    wave.meshHeight = 20;
    wave.columns = 2;
    wave.rows = 2;
    // Nine points of four floats for 2 x 2 cells. The 3 is a value the flat grid does not hold, so
    // it tells rewritten floats from untouched ones.
    wave.points.assign(4 * 9, 3.0f);
    // Without effectors the grid is flat and nothing asks for repainting;
    // the fourth float is left as it was.
    parent.calls.clear();
    wave.OnTimer(16);
    ASSERT_EQ(36u, wave.points.size());
    for (size_t i = 0; i < 9; ++i) {
        // A cell is 40 / 2 = 20 wide and 20 / 2 = 10 high. With three points to a row, i % 3 is
        // the column and i / 3 the row: point 5 lies at (40, 10).
        EXPECT_EQ(20.0f * static_cast<float>(i % 3), wave.points[4 * i]);
        EXPECT_EQ(10.0f * static_cast<float>(i / 3), wave.points[4 * i + 1]);
        EXPECT_EQ(0.0f, wave.points[4 * i + 2]);
        EXPECT_EQ(3.0f, wave.points[4 * i + 3]);
    }
    EXPECT_TRUE(parent.calls.empty());
    // A base effector leaves at its first tick without touching the grid.
    wave.AddEffector(new ZGLSpriteWaveHighlight::Effector);
    // A null effector is accepted and takes a place in the list; the next tick removes it along
    // with the base effector, so the count falls to 0.
    wave.AddEffector(nullptr);
    wave.OnTimer(16);
    EXPECT_EQ(0u, wave.GetEffectorCount());
    EXPECT_EQ(0.0f, wave.points[2]);
    EXPECT_TRUE(parent.calls.empty());
    // A ripple moves the points and repaints the sprite.
    auto* ripple = new WaveEffector;
    wave.AddEffector(ripple);
    wave.OnTimer(2000);
    EXPECT_NEAR(50.0f, wave.points[2], 1e-3);  // the source at (0, 0), 2 s in
    EXPECT_FALSE(parent.calls.empty());
    // The points grow with the grid and never shrink.
    wave.columns = 1;
    // One cell needs only 4 points, 16 floats, yet the array keeps its 36. The grid's size must
    // therefore be taken from columns and rows, not from points.size().
    wave.rows = 1;
    wave.OnTimer(16);
    EXPECT_EQ(36u, wave.points.size());
    // The wave is a local that was added without being handed over, so it is taken out of the
    // parent while both still exist.
    parent.DetachChild(&wave);
}

// A 64 x 64 buffered highlight over a 8 x 8 grid with a ripple from its
// centre.
struct LitScene {
    // A 64 x 64 mesh over 8 x 8 cells makes each cell 8 pixels wide. Speed 4 and period 8 give a
    // wavelength of 32, so one whole wave fits between the centre and the middle of each edge.
    LitScene() {
        EXPECT_EQ(0, wave.CreateBuffer(64, 64, formatARGB, 32, 0, false, false));
        wave.meshWidth = 64;
        wave.meshHeight = 64;
        wave.columns = 8;
        wave.rows = 8;
        auto* ripple = new WaveEffector;
        ripple->centerX = 32;
        ripple->centerY = 32;
        ripple->amplitude = 12;
        ripple->speed = 4;
        ripple->period = 8;
        wave.AddEffector(ripple);
    }
    // Ticks and updates twice: the grid built at one update is drawn at the
    // next.
    void Render() {
        // The second update draws the surface left by the first, so the picture shows the ripple
        // at 0.5 s although the phase has reached 1 s. A single round would leave nothing drawn.
        for (int i = 0; i < 2; ++i) {
            wave.OnTimer(500);
            wave.UpdateBuffer(-1);
        }
    }
    ZGLImageObject* Image() { return wave.GetBuffer()->GetImage(); }
    ZGLSpriteWaveHighlight wave;
};

// Colour (not alpha) of every fourth pixel in both directions.
std::vector<u32> Probe(ZGLImageObject* image) {
    // 16 x 16 samples, 256 in all, in row order, so two pictures can be compared sample by sample.
    // With alpha masked off, a black pixel counts as 0 whatever its alpha.
    std::vector<u32> out;
    for (i32 y = 0; y < 64; y += 4) {
        for (i32 x = 0; x < 64; x += 4)
            out.push_back(PixelAt(image, x, y) & 0xFFFFFF);
    }
    return out;
}

// The vector is taken by value because sorting reorders it. Sorting must come first, since
// std::unique merges only equal neighbours.
size_t Distinct(std::vector<u32> values) {
    std::sort(values.begin(), values.end());
    return static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin());
}

TEST(WaveHighlight, RendersALitSurfaceIntoItsBuffer) {
    struct Case {
        const char* name;
        double amplitude;
        i32 columns;
        bool shortPoints;
        bool surface;
    } const cases[] = {
        {"ripple", 12, 8, false, true},
        {"flat", 0, 8, false, true},
        {"no columns", 12, 0, false, false},
    };
    std::vector<u32> ripple, flat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LitScene scene;
        // The amplitude and the columns are changed before the first tick, so both rounds of
        // Render use the case's values.
        static_cast<WaveEffector*>(scene.wave.GetEffectorAt(0))->amplitude = c.amplitude;
        scene.wave.columns = c.columns;
        scene.Render();
        EXPECT_EQ(c.surface ? 1u : 0u, scene.wave.GetVertexBuffer().GetMeshCount());
        const std::vector<u32> pixels = Probe(scene.Image());
        const size_t lit =
            pixels.size() - static_cast<size_t>(std::count(pixels.begin(), pixels.end(), 0u));
        if (!c.surface) {
            EXPECT_EQ(0u, lit);
            // Leaving here also keeps the blank picture out of `ripple`: this case has amplitude
            // 12 too and would otherwise overwrite the one to be compared.
            continue;
        }
        // More than 64 of the 256 samples must have some colour. The flat surface has to pass as
        // well, so light alone, without a wave, must show.
        EXPECT_GT(lit, pixels.size() / 4);
        (c.amplitude != 0 ? ripple : flat) = pixels;
    }
    EXPECT_NE(ripple, flat);
    // Slopes turn parts of the surface to and from the light, so the ripple must show more
    // different colours than the level surface.
    EXPECT_GT(Distinct(ripple), Distinct(flat));
}

// The surface is built only from points that hold the whole grid.
TEST(MeshHighlight, GridNeedsAllItsPoints) {
    // A grid needs (columns + 1) * (rows + 1) points: 9 for 2 x 2, so 8 are too few, while 9 for a
    // 1 x 1 grid are more than enough. The last two cases mark the upper limit: 256 * 256 = 65536
    // points, with indexes up to 65535, are accepted, and 257 * 256 = 65792 are not, although all
    // are there.
    struct Case {
        i32 columns, rows;
        size_t points;
        u32 meshes;
    } const cases[] = {{2, 2, 9, 1}, {2, 2, 8, 0},         {0, 2, 9, 0},        {2, -1, 9, 0},
                       {1, 1, 9, 1}, {255, 255, 65536, 1}, {256, 255, 65792, 0}};
    for (const Case& c : cases) {
        ZGLSpriteMeshHighlight highlight;
        highlight.columns = c.columns;
        highlight.rows = c.rows;
        // Four floats to a point, all with the same value: the mesh count follows from the sizes,
        // not from where the points lie.
        highlight.points.assign(4 * c.points, 1.0f);
        highlight.UpdateBuffer(-1);
        EXPECT_EQ(c.meshes, highlight.GetVertexBuffer().GetMeshCount())
            << c.columns << "x" << c.rows << " " << c.points;
    }
}

TEST(MeshHighlight, MaterialIsPhongAndCopiesAreGouraud) {
    ZGLSpriteMeshHighlight highlight;
    highlight.lightVector[1] = -2;
    highlight.points = Flat(1, 1, 5);
    highlight.columns = 1;
    highlight.rows = 1;
    S3DSurfaceAttribute surface;
    highlight.GetMaterial().GetSurfaceAttribute(&surface);
    EXPECT_EQ(ZGLSpriteMeshHighlight::kPhongSurface, surface.flagsShading);
    EXPECT_EQ(256, surface.ambient);
    EXPECT_EQ(0, surface.diffusion);
    EXPECT_EQ(256, surface.specular);
    EXPECT_EQ(64, surface.specular_size);
    // Duplicate returns an object that the caller must delete. `copy` below is only a typed view
    // of it and must not outlive `duplicate`.
    std::unique_ptr<ZGLObject> duplicate(highlight.Duplicate());
    auto* copy = SSystem::DynamicCast<ZGLSpriteMeshHighlight>(duplicate.get());
    ASSERT_NE(nullptr, copy);
    copy->GetMaterial().GetSurfaceAttribute(&surface);
    // Only the shading kind changes in the copy; the specular size, points, light and grid size
    // carry over.
    EXPECT_EQ(ZGLSpriteMeshHighlight::kGouraudSurface, surface.flagsShading);
    EXPECT_EQ(64, surface.specular_size);
    EXPECT_EQ(highlight.points, copy->points);
    EXPECT_EQ(-2.0f, copy->lightVector[1]);
    EXPECT_EQ(1, copy->columns);
}

TEST(WaveHighlight, StoredFormsRoundTrip) {
    // The classes are registered first, so that reading can create the sprite and its effector
    // from the record.
    ASSERT_EQ(0, zglRegisterSpriteClasses());
    ZGLSpriteWaveHighlight wave;
    wave.meshWidth = 30;
    wave.meshHeight = 20;
    wave.columns = 1;
    wave.rows = 1;
    wave.lightVector[0] = 0.5f;
    wave.points = Flat(1, 1, 10);
    auto* ripple = new WaveEffector;
    ripple->centerX = 4;
    ripple->phase = 1.5;
    ripple->repeat = 2;
    ripple->fadeRadius = 10;
    wave.AddEffector(ripple);
    // No tick runs in this test, so the null effector stays in the list. It is stored as an empty
    // place, which keeps the indexes of the others when read back.
    wave.AddEffector(nullptr);
    const sprite_test::Bytes record = sprite_test::SaveRecord(&wave);
    const auto read = sprite_test::LoadRecord(record);
    auto* copy = SSystem::DynamicCast<ZGLSpriteWaveHighlight>(read.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(wave.points, copy->points);
    EXPECT_EQ(0.5f, copy->lightVector[0]);
    EXPECT_EQ(20, copy->meshHeight);
    ASSERT_EQ(2u, copy->GetEffectorCount());
    EXPECT_EQ(nullptr, copy->GetEffectorAt(1));
    auto* readRipple = SSystem::DynamicCast<WaveEffector>(copy->GetEffectorAt(0));
    ASSERT_NE(nullptr, readRipple);
    EXPECT_EQ(4.0, readRipple->centerX);
    EXPECT_EQ(1.5, readRipple->phase);
    // The repeat fields are not stored.
    EXPECT_EQ(0, readRipple->repeat);
    EXPECT_EQ(2000.0, readRipple->fadeRadius);
    // Storing the copy gives the same bytes although its repeat and fade radius differ from the
    // source's, since neither is part of the record.
    EXPECT_EQ(record, sprite_test::SaveRecord(copy));
    // A copy duplicates the ripple with all its fields.
    std::unique_ptr<ZGLObject> duplicate(wave.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteWaveHighlight>(duplicate.get());
    ASSERT_NE(nullptr, twin);
    ASSERT_EQ(2u, twin->GetEffectorCount());
    auto* twinRipple = SSystem::DynamicCast<WaveEffector>(twin->GetEffectorAt(0));
    ASSERT_NE(nullptr, twinRipple);
    EXPECT_EQ(2, twinRipple->repeat);
    EXPECT_EQ(10.0, twinRipple->fadeRadius);
}

// The highlight's data after the sprite's, as a reader meets it.
sprite_test::Bytes HighlightData(i32 columns, i32 rows, u32 count, u32 held) {
    // `count` is the number of points the record claims and `held` the number it really carries,
    // so a record can promise more than it has. The plain sprite's data goes first, because the
    // highlight's own fields follow it.
    ZGLSprite sprite;
    nbx_test::MemoryFile file;
    EXPECT_EQ(0, sprite.WriteObject(&file));
    sprite_stream::Writer w(&file);
    for (i32 value : {10, 10, columns, rows})
        w.I32(value);
    for (int i = 0; i < 3; ++i)
        w.F32(1.0f);
    w.U32(count);
    // Each float holds its own index, so the last float of four points is 15.
    for (u32 i = 0; i < 4 * held; ++i)
        w.F32(static_cast<float>(i));
    return file.Bytes();
}

// A failed read returns 1, leaves the points at their old size and the grid at 0 x 0. The huge
// count matters because 0x10000000 points of 16 bytes are 2^32 bytes, which wraps to 0 in 32 bits.
TEST(MeshHighlight, ReadingChecksCountsAndGrowsThePoints) {
    struct Case {
        const char* name;
        i32 columns, rows;
        u32 count, held;
        size_t before;
        int result;
        i32 readColumns, readRows;
        size_t after;
    } const cases[] = {
        {"whole", 1, 1, 4, 4, 0, 0, 1, 1, 16},
        {"never shrinks", 1, 1, 4, 4, 40, 0, 1, 1, 40},
        {"negative sizes read as 0", -3, -1, 0, 0, 0, 0, 0, 0, 0},
        {"count beyond the stream", 1, 1, 0x10000000, 4, 8, 1, 0, 0, 8},
        {"short points", 1, 1, 4, 3, 8, 1, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nbx_test::MemoryFile file(HighlightData(c.columns, c.rows, c.count, c.held));
        ZGLSpriteMeshHighlight highlight;
        highlight.points.assign(c.before, -1.0f);
        ASSERT_EQ(c.result, highlight.ReadObject(&file));
        EXPECT_EQ(c.after, highlight.points.size());
        EXPECT_EQ(c.readColumns, highlight.columns);
        EXPECT_EQ(c.readRows, highlight.rows);
        // The case with negative sizes succeeds with an empty array, where reading element 15
        // would be out of bounds.
        if (c.result == 0 && c.after > 0) {
            EXPECT_EQ(15.0f, highlight.points[15]);
        }
        // Floats past those in the record keep their old -1: reading overwrites the front of a
        // longer array and leaves the rest.
        if (c.after > 16) {
            EXPECT_EQ(-1.0f, highlight.points[16]);
        }
    }
}

}  // namespace
}  // namespace sprite_highlight_test
