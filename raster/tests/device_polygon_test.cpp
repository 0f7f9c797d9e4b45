/*
 * Checks a polygon device through its table of entries: tests call the setters, then compare
 * return codes, getters and the fields left in the device. A unique_ptr owns the device and its
 * deleter calls Destroy, while the image part from GetImageDevice lives inside the device and goes
 * with it. AttachTarget supplies the clip, the tables and the choice between the x87 and SSE
 * transform, so tests that depend on these set the processor word and attach first. CopyState
 * hands one device's frame state to a second one, which borrows the light arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/tests/support/polygon_fixture.h"
#include "raster/tests/support/processor_word.h"

namespace {

using raster_test::ProcessorWord;

// A descriptor over a caller's 32-bit pixels.
using Image = raster_test::PixelImage;

// unique_ptr skips the deleter for null, so a failed creation does not reach Destroy; for a real
// device a non-zero result fails the test that owned it.
struct DeviceDeleter {
    void operator()(E3DPolygonDevice* device) const {
        EXPECT_EQ(device->entries.Destroy(device), 0);
    }
};
using Device = std::unique_ptr<E3DPolygonDevice, DeviceDeleter>;

Device NewDevice() {
    Device device(e3dCreatePolygonDevice());
    EXPECT_NE(device, nullptr);
    return device;
}

const E3DProjection kProjection{160.0f, 120.0f, 256.0f};

// Reads the clip back through the embedded part's GetTarget, not from the device's fields, so the
// getter is covered too. Right and bottom are inclusive: an unclipped 10 x 8 target gives 0, 0, 9,
// 7.
ZGLRect ClipOf(E3DPolygonDevice* device) {
    E3DImageDevice* part = device->entries.GetImageDevice(device);
    E3DTargetRecord record{};
    EXPECT_EQ(part->entries.GetTarget(part, &record), 0);
    return {record.left, record.top, record.right, record.bottom};
}

TEST(PolygonDeviceTarget, ClipRectangleIsOrderedAndClampedIntoTheTarget) {
    struct Case {
        bool given;
        ZGLRect clip;
        ZGLRect expected;
    };
    const Case cases[] = {
        {false, {}, {0, 0, 9, 7}},
        {true, {7, 6, 2, 1}, {2, 1, 7, 6}},      // given as right, bottom, left, top
        {true, {-5, 3, 20, 100}, {0, 3, 9, 7}},  // partly outside
        {true, {12, -4, 10, -1}, {9, 0, 9, 0}},  // wholly outside: the last valid column
    };
    Image target(10, 8);
    Device device = NewDevice();
    // The cases share one device, so each attach must replace the clip of the one before. A null
    // clip means the whole target.
    for (const Case& c : cases) {
        EXPECT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor,
                                               c.given ? &c.clip : nullptr, nullptr, &kProjection),
                  0);
        const ZGLRect clip = ClipOf(device.get());
        EXPECT_EQ(clip.left, c.expected.left);
        EXPECT_EQ(clip.top, c.expected.top);
        EXPECT_EQ(clip.right, c.expected.right);
        EXPECT_EQ(clip.bottom, c.expected.bottom);
    }
}

// An attach fails for a null target or for a depth image of another size, here 9 rows against 8.
// Either returns 1, and the table pointers of this new device are still null afterwards.
TEST(PolygonDeviceTarget, RefusedTargetsLeaveNoTables) {
    Image target(10, 8);
    Image depth(10, 9);
    Device device = NewDevice();
    EXPECT_EQ(device->entries.AttachTarget(device.get(), nullptr, nullptr, nullptr, &kProjection),
              1);
    EXPECT_EQ(device->imageDevice.edgeTable, nullptr);
    EXPECT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor, nullptr,
                                           &depth.descriptor, &kProjection),
              1);
    EXPECT_EQ(device->imageDevice.edgeTable, nullptr);
    EXPECT_EQ(device->imageDevice.spanBuffer, nullptr);
    EXPECT_EQ(device->scratchDepth, nullptr);

    Image sameSize(10, 8);
    EXPECT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor, nullptr,
                                           &sameSize.descriptor, &kProjection),
              0);
    EXPECT_NE(device->imageDevice.edgeTable, nullptr);
    EXPECT_EQ(device->imageDevice.edgeTable->firstRow, kE3DEmptySpanList);
    // Aligned SSE loads and stores need addresses that are multiples of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device->imageDevice.spanBuffer) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device->pixelNormals) % 16, 0u);
}

TEST(PolygonDeviceTarget, FreshEntriesReportNothingPrepared) {
    Device device = NewDevice();
    E3DImageDevice* part = device->entries.GetImageDevice(device.get());
    EXPECT_EQ(part->entries.ExecutePaint(part), 1);
    EXPECT_EQ(part->entries.ExecuteDrawImage(part), -1);
    EXPECT_EQ(device->entries.DrawPrepared(device.get()), 1);
    EXPECT_EQ(device->zNear, 1.0f);
    EXPECT_EQ(device->zFar, 4294967296.0f);
    EXPECT_EQ(device->materialMask & 0x70u, 0u);
    // The embedded part neither attaches nor destroys on its own.
    Image target(4, 4);
    EXPECT_EQ(part->entries.AttachTarget(part, &target.descriptor, nullptr, nullptr), 0);
    EXPECT_EQ(part->target, nullptr);
    // The part is memory of the device, which the deleter still destroys at the end of the test,
    // so this call must release nothing.
    EXPECT_EQ(part->entries.Destroy(part), 0);
}

TEST(PolygonDeviceTarget, PaintFlagsKeepTwoBitsAndOriginMovesTheProjection) {
    Image target(10, 8);
    Device device = NewDevice();
    E3DImageDevice* part = device->entries.GetImageDevice(device.get());
    EXPECT_EQ(part->entries.SetPaintFlags(part, 0xFF), 0x30u);
    EXPECT_EQ(part->entries.GetPaintFlags(part), 0x30u);
    const E3DPoint origin{5, -3};
    EXPECT_EQ(part->entries.SetOrigin(part, &origin), 0);
    ASSERT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor, nullptr, nullptr,
                                           &kProjection),
              0);
    // The origin was set before the attach, which adds it to the given centre: 160 + 5 and 120 -
    // 3.
    EXPECT_EQ(device->projection.centreX, 165.0f);
    EXPECT_EQ(device->projection.centreY, 117.0f);
    const E3DProjection* given = device->entries.GetProjection(device.get());
    EXPECT_EQ(given->centreX, 160.0f);
    const E3DPoint moved{-10, 10};
    // A new origin is applied to the centre as given, not to the shifted one: 160 - 10 = 150,
    // where adding to the old shift would give 155. That is why the given projection is kept
    // apart.
    EXPECT_EQ(part->entries.SetOrigin(part, &moved), 0);
    EXPECT_EQ(device->projection.centreX, 150.0f);
    EXPECT_EQ(device->projection.centreY, 130.0f);
    E3DPoint read{};
    EXPECT_EQ(part->entries.GetOrigin(part, &read), 0);
    EXPECT_EQ(read.x, -10);
    EXPECT_EQ(read.y, 10);
}

TEST(PolygonDeviceTarget, StandAloneImageDeviceAttachesItself) {
    // Unlike the embedded part, a separate image device takes a target itself. No unique_ptr holds
    // it here, so the test has to call Destroy.
    E3DImageDevice* part = e3dCreateImageDevice();
    ASSERT_NE(part, nullptr);
    Image target(6, 5);
    const ZGLRect clip{4, 4, 1, 1};
    EXPECT_EQ(part->entries.AttachTarget(part, &target.descriptor, &clip, nullptr), 0);
    EXPECT_EQ(part->left, 1);
    EXPECT_EQ(part->bottom, 4);
    const E3DPoint origin{2, 3};
    EXPECT_EQ(part->entries.SetOrigin(part, &origin), 0);
    EXPECT_EQ(part->originX, 2);
    EXPECT_EQ(part->entries.Destroy(part), 0);
}

// Fills the main device with flags, a depth range, lights and a view, then copies them to a worker
// that had no target attached. CopyState supplies the target and cuts the clip down to the band.
TEST(PolygonDeviceCopyState, BandCopiesTheFrameState) {
    Image target(10, 8);
    Device main = NewDevice();
    ASSERT_EQ(
        main->entries.AttachTarget(main.get(), &target.descriptor, nullptr, nullptr, &kProjection),
        0);
    main->entries.SetRenderFlags(main.get(), 2);
    EXPECT_EQ(main->entries.SetZClipRange(main.get(), 0.5f, 900.0f), 0);
    E3DLightEntry lights[4] = {};
    lights[0].type = kE3DLightDirectional;
    lights[0].value = 1;
    lights[0].vector[2] = 1;
    lights[1].type = kE3DLightAmbient;
    lights[1].colour[0] = 40;
    lights[2].type = kE3DLightSpot;
    lights[2].axis[2] = 2;
    lights[3].type = kE3DLightTint;
    lights[3].value = 4;
    EXPECT_EQ(main->entries.SetLightEntries(main.get(), nullptr, 4, lights), 0);
    E3DTexture environment{};
    const E3DViewExtra extra = {&environment, {1, 2, 3, 4, 5}};
    const E3DMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    EXPECT_EQ(main->entries.SetView(main.get(), &identity, &extra), 0);

    // Declared after main so that it is destroyed first: its light pointers lead into arrays that
    // main owns.
    Device worker = NewDevice();
    // Reaches past both sides of the target; cut to 0, 0, 9, 7 it becomes 0, 2, 9, 5.
    const ZGLRect band{-3, 2, 40, 5};
    EXPECT_EQ(worker->entries.CopyState(worker.get(), main.get(), &band), 0);
    const ZGLRect clip = ClipOf(worker.get());
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 2);
    EXPECT_EQ(clip.right, 9);
    EXPECT_EQ(clip.bottom, 5);
    EXPECT_EQ(worker->renderFlags, 2u);
    EXPECT_EQ(worker->zFar, 900.0f);
    EXPECT_EQ(worker->ambientSum[0], 40);
    EXPECT_EQ(worker->directionalCount, 1u);
    EXPECT_EQ(worker->directionalLights, main->directionalLights);
    EXPECT_EQ(worker->directionalBlock, nullptr);  // the main device owns the array
    ASSERT_EQ(worker->spotCount, 1u);
    EXPECT_EQ(worker->spotLights, main->spotLights);
    EXPECT_EQ(worker->spotLights[0].axis[2], 1.0f);  // made unit
    ASSERT_EQ(worker->tintCount, 1u);
    EXPECT_EQ(worker->tintLights, main->tintLights);
    EXPECT_EQ(worker->tintLights[0].factor, 0.25f);
    // The worker holds no block for these two either; otherwise both devices would release the
    // same memory.
    EXPECT_EQ(worker->spotBlock, nullptr);
    EXPECT_EQ(worker->tintBlock, nullptr);
    // The first three of the view's six words.
    EXPECT_EQ(worker->viewExtra.environment, &environment);
    EXPECT_EQ(worker->viewExtra.words[0], 1u);
    EXPECT_EQ(worker->viewExtra.words[1], 2u);
    // The source held 3 here, so the 0 shows that the copy ends after the pointer and two words.
    EXPECT_EQ(worker->viewExtra.words[2], 0u);
}

TEST(PolygonDeviceCopyState, BandOutsideTheClipCollapsesAndReturnsOne) {
    Image target(10, 8);
    Device main = NewDevice();
    const ZGLRect mainClip{0, 0, 5, 5};
    ASSERT_EQ(main->entries.AttachTarget(main.get(), &target.descriptor, &mainClip, nullptr,
                                         &kProjection),
              0);
    Device worker = NewDevice();
    // Lies right of and below main's clip of 0..5 yet inside the 10 x 8 target, so the clip and
    // not the image size empties it. Each axis then collapses on the band's own first coordinate,
    // 7 and 6, which keeps right from falling below left.
    const ZGLRect band{7, 6, 9, 7};
    EXPECT_EQ(worker->entries.CopyState(worker.get(), main.get(), &band), 1);
    const ZGLRect clip = ClipOf(worker.get());
    EXPECT_EQ(clip.left, 7);
    EXPECT_EQ(clip.right, 7);
    EXPECT_EQ(clip.top, 6);
    EXPECT_EQ(clip.bottom, 6);
}

TEST(PolygonDeviceRenderFlags, FlagsBuildTheMaterialMasks) {
    struct Case {
        bool sse2;
        u32 rayFlags;
        u32 flags;
        u32 stored;
        u32 mask;
        u32 forced;
    };
    const u32 all = ~u32{0};
    // Bits 0x70 are masked out unless rayFlags opens them: 0x31 opens all three, 0x10 only 0x20.
    // The forced bits are the 0x74 bits of the flags that survive the mask, so the last row keeps
    // 0x24. Without flag 2 that row loses 0x400 as well, which makes ~0x450.
    const Case cases[] = {
        {true, 0, 0x100, 0x100, all & ~0x470u, 0},
        {false, 0, 0x100, 0, all & ~0x470u, 0},     // 0x100 needs SSE2
        {true, 0, 0x2, 0x2, all & ~0x70u, 0},       // 2 keeps bilinear (0x400)
        {true, 0, 0x76, 0x76, all & ~0x70u, 0x04},  // no ray tracing: only 0x04 forced
        {true, 0x31, 0x76, 0x76, all, 0x74},
        {true, 0x10, 0x74, 0x74, all & ~0x450u, 0x24},
    };
    ProcessorWord word;
    for (const Case& c : cases) {
        // Sets the full word again in each round, since an earlier case may have taken SSE2 away.
        // The device is created afterwards so that it starts with the processor under test.
        word.Use(true);
        if (!c.sse2)
            vksDisableProcessorType(NBX_CPU_SSE2);
        Device device = NewDevice();
        // Has to be in place before SetRenderFlags, which computes the masks from it.
        device->rayFlags = c.rayFlags;
        device->entries.SetRenderFlags(device.get(), c.flags);
        EXPECT_EQ(device->entries.GetRenderFlags(device.get()), c.stored) << c.flags;
        EXPECT_EQ(device->materialMask, c.mask) << c.flags;
        EXPECT_EQ(device->forcedMaterialBits, c.forced) << c.flags;
    }
}

TEST(PolygonDeviceView, ViewStoresTheInverseAndASingularMatrixKeepsTheIdentity) {
    Device device = NewDevice();
    // A quarter turn about z with a scale of 2 on y.
    const E3DMatrix turn{{{0, -1, 0, 9}, {2, 0, 0, 9}, {0, 0, 1, 9}}};
    E3DTexture environment{};
    const E3DViewExtra extra = {&environment, {2, 3, 4, 5, 6}};
    EXPECT_EQ(device->entries.SetView(device.get(), &turn, &extra), 0);
    // The first two rows 0, -1, 0 and 2, 0, 0 give a determinant of 2, so the inverse starts with
    // 0, 0.5, 0 and -1, 0, 0. The 9s of the fourth column do not enter, and the fourth value of
    // each stored row is 0.
    const float expected[12] = {0, 0.5f, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(device->inverseView[i], expected[i]) << i;
    EXPECT_EQ(device->viewExtra.environment, &environment);
    EXPECT_EQ(device->viewExtra.words[4], 6u);

    // The second row is twice the first, so the determinant is 0. The call still returns 0 and
    // stores the identity as a fallback.
    const E3DMatrix flat{{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}}};
    EXPECT_EQ(device->entries.SetView(device.get(), &flat, nullptr), 0);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(device->inverseView, identity, sizeof(identity)), 0);
    EXPECT_EQ(device->viewExtra.environment, &environment);  // kept without new words
    EXPECT_EQ(device->viewExtra.words[4], 6u);

    // An inverse beyond the float range counts as singular too.
    EXPECT_EQ(device->entries.SetView(device.get(), &turn, nullptr), 0);
    // 1 / 1e-39 is 1e39, above the float maximum of about 3.4e38. The turn is set again just
    // before, so the identity found afterwards must come from this call and not from the flat
    // matrix.
    const E3DMatrix tiny{{{1e-39f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    EXPECT_EQ(device->entries.SetView(device.get(), &tiny, nullptr), 0);
    EXPECT_EQ(std::memcmp(device->inverseView, identity, sizeof(identity)), 0);
}

TEST(PolygonDeviceTransform, BothFormsTransformPointsAlike) {
    const E3DMatrix m{{{1, 2, 3, 0}, {0, 1, 0, 0}, {-1, 0, 2, 0}}};
    const float translation[3] = {10, 20, 30};
    alignas(16) const float source[8] = {1, 1, 1, 7, -2, 0.5f, 4, 7};
    // For 1, 1, 1 the rows give 6, 1 and 1, and with the translation 16, 21 and 31. Points lie
    // four floats apart, and the 7 in the fourth slot must not enter the result.
    const float expected[6] = {16, 21, 31, 21, 20.5f, 40};
    Image target(4, 4);
    ProcessorWord word;
    for (const bool sse : {false, true}) {
        word.Use(sse);
        Device device = NewDevice();
        ASSERT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor, nullptr, nullptr,
                                               &kProjection),
                  0);
        EXPECT_EQ(device->entries.SetModelTransform(device.get(), &m, translation, nullptr), 0);
        // x87 keeps rows, SSE keeps columns.
        EXPECT_EQ(device->modelTransform[1], sse ? 0.0f : 2.0f);
        EXPECT_EQ(device->modelTransform[2], sse ? -1.0f : 3.0f);
        alignas(16) float out[8];
        // The filler 99 shows which form writes the fourth float: x87 leaves it alone, SSE puts 0
        // there.
        std::fill(out, out + 8, 99.0f);
        EXPECT_EQ(device->entries.TransformPoints(device.get(), out, source, 2), 0);
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(out[p * 4 + i], expected[p * 3 + i]) << sse;
            EXPECT_EQ(out[p * 4 + 3], sse ? 0.0f : 99.0f);
        }
        // Without a translation it is 0.
        EXPECT_EQ(device->entries.SetModelTransform(device.get(), &m, nullptr, nullptr), 0);
        // out + 1 is off the 16-byte boundary, so the SSE form must cope with an unaligned
        // destination. The result 1 + 2 + 3 = 6 shows that no translation is left from the earlier
        // call.
        EXPECT_EQ(device->entries.TransformPoints(device.get(), out + 1, source, 1), 0);
        EXPECT_FLOAT_EQ(out[1], 6.0f);
    }
}

TEST(PolygonDeviceTransform, AttachTargetChoosesTheFormAgain) {
    Image target(4, 4);
    ProcessorWord word;
    word.Use(true);
    Device device = NewDevice();
    const E3DMatrix m{{{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}}};
    // The device was created with SSE on and is attached with it off. Element 1 is 2 when stored
    // by rows and would be 3 by columns, so it shows that the attach chose anew.
    word.Use(false);
    ASSERT_EQ(device->entries.AttachTarget(device.get(), &target.descriptor, nullptr, nullptr,
                                           &kProjection),
              0);
    EXPECT_EQ(device->entries.SetModelTransform(device.get(), &m, nullptr, nullptr), 0);
    EXPECT_EQ(device->modelTransform[1], 2.0f);  // rows: the x87 form
}

E3DLightEntry Light(u32 type, u8 r, u8 g, u8 b, float value, float x, float y, float z) {
    E3DLightEntry entry{};
    entry.type = type;
    entry.colour[0] = r;
    entry.colour[1] = g;
    entry.colour[2] = b;
    entry.value = value;
    entry.vector[0] = x;
    entry.vector[1] = y;
    entry.vector[2] = z;
    return entry;
}

TEST(PolygonDeviceLights, EntriesBuildAmbientFogAndLightRecords) {
    Device device = NewDevice();
    EXPECT_EQ(device->entries.SetLightEntries(device.get(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(device->directionalCount, 0u);
    EXPECT_EQ(device->pointCount, 0u);
    EXPECT_EQ(device->ambientSum[0], 0);
    EXPECT_EQ(device->fogFactor, 0.0f);
    EXPECT_EQ(device->ambientWeight[2], 256);

    E3DLightEntry fog = Light(kE3DLightFog, 1, 2, 3, 64, 0, 0, 0);
    fog.start = 5;
    const E3DLightEntry entries[] = {
        Light(kE3DLightAmbient, 10, 20, 30, 0, 0, 0, 0),
        Light(kE3DLightAmbient, 1, 2, 3, 0, 0, 0, 0),
        Light(kE3DLightWeightedAmbient, 255, 0, 9, 0, 0, 0, 0),
        Light(kE3DLightDirectional, 255, 128, 2, 2.0f, 0, 3, 4),
        Light(kE3DLightDirectional, 255, 255, 255, 1.0f, 0, 0, 0),  // no direction: skipped
        Light(kE3DLightPoint | 0x100, 7, 8, 9, 50, 1, 2, 3),
        fog,
    };
    EXPECT_EQ(device->entries.SetLightEntries(device.get(), nullptr, 7, entries), 0);
    // A weighted ambient light adds its colour plus one here, 255 as 256, 0 as 1 and 9 as 10, on
    // top of the plain ambient sums.
    EXPECT_EQ(device->ambientSum[0], 10 + 1 + 256);
    EXPECT_EQ(device->ambientSum[1], 20 + 2 + 1);
    EXPECT_EQ(device->ambientSum[2], 30 + 3 + 10);
    // 256 / 64, the entry's value being the fog length.
    EXPECT_EQ(device->fogFactor, 4.0f);
    EXPECT_EQ(device->fogStart, 5.0f);
    EXPECT_EQ(device->fogColour[2], 3);

    ASSERT_EQ(device->directionalCount, 1u);
    const E3DDirectionalLight& d = device->directionalLights[0];
    EXPECT_EQ(d.direction[0], 0);
    EXPECT_EQ(d.direction[1], 154);  // 3/5 x 256 = 153.6
    EXPECT_EQ(d.direction[2], 205);  // 4/5 x 256 = 204.8
    EXPECT_EQ(d.colour[0], 510);     // 255 x 512 >> 8
    EXPECT_EQ(d.colour[1], 256);
    EXPECT_EQ(d.colour[2], 4);
    EXPECT_FLOAT_EQ(d.directionF[1], 153.6f);
    EXPECT_EQ(d.directionF[3], 0.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device->directionalLights) % 16, 0u);

    // High bits of the type do not hide a point light.
    ASSERT_EQ(device->pointCount, 1u);
    EXPECT_EQ(device->pointLights[0].colour[1], 8);
}

TEST(PolygonDeviceLights, BrightLightsSaturateAndFogOfLengthZeroIsInfinite) {
    Device device = NewDevice();
    const E3DLightEntry entries[] = {
        Light(kE3DLightDirectional, 255, 0, 0, 1000.0f, 1, 0, 0),
        Light(kE3DLightDirectional, 255, 0, 0, -1.0f, 1, 0, 0),
        Light(kE3DLightFog, 0, 0, 0, 0, 0, 0, 0),
        Light(kE3DLightPoint, 7, 8, 9, 50, 1, 2, 3),
    };
    EXPECT_EQ(device->entries.SetLightEntries(device.get(), nullptr, 4, entries), 0);
    ASSERT_EQ(device->directionalCount, 2u);
    // 255 x 256000 >> 8 is 255000, cut to the largest signed 16-bit value. A negative brightness
    // is cut to 0, yet that light still counts.
    EXPECT_EQ(device->directionalLights[0].colour[0], 0x7FFF);
    EXPECT_EQ(device->directionalLights[1].colour[0], 0);
    EXPECT_TRUE(std::isinf(device->fogFactor));
    ASSERT_EQ(device->pointCount, 1u);
    const E3DPointLight& p = device->pointLights[0];
    EXPECT_EQ(p.position[2], 3.0f);
    EXPECT_EQ(p.range, 50.0f);
    EXPECT_EQ(p.colour[0], 7);
    EXPECT_EQ(p.colour[2], 9);
}

}  // namespace
