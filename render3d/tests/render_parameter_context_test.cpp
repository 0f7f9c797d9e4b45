/*
 * Exercises the state a render parameter context keeps: the transformation stack, the target and
 * its view port, lights and shadow maps, and the copying of all this to a second context. Setters
 * are called on a TestParameterContext and the outcome is read back through getters or directly
 * from its fields. The stack tests also run with new entries refused, to show that a failed call
 * changes nothing. The drawing test sends meshes and triangles through the context and inspects
 * the list of image drawings they turn into. Most calls answer 0 for success, and the tests pin
 * the other codes too.
 */
#include "render3d/render_parameter_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "render3d/tests/support/recording_context.h"
#include "render3d/tests/support/refused_entries.h"
#include "render3d/tests/support/test_parameter_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;
using testing::RefusedEntries;
using testing::TestParameterContext;

// Stored column by column as a11, a21, a12, a22, a13, a23, so the translation is in the last two
// places.
constexpr ZGLAffine kIdentity = {1, 0, 0, 1, 0, 0};

// Transparency runs from 0 (opaque) to 256 (invisible), and composing multiplies what shows
// through: 128 on 128 leaves half of a half, 256 - 128 x 128 / 256 = 192.
TEST(ParameterContextStack, TransparencyComposesAndClamps) {
    struct Case {
        const char* name;
        u32 first;  // by SetTransformation
        u32 added;  // by AddTransformation
        i32 expected;
    } cases[] = {
        {"300 makes invisible", 0, 300, 256},
        {"128 on 128", 128, 128, 192},
        {"0 on 0", 0, 0, 0},
        {"256 on 0", 0, 256, 256},
        {"a stored 1000 composes as 256", 1000, 0, 256},
        {"a stored 1000 with 128 added", 1000, 128, 256},
    };
    for (const Case& c : cases) {
        TestParameterContext context;
        ASSERT_EQ(context.SetTransformation(&kIdentity, c.first), 0);
        // SetTransformation stores the value as given, so 1000 reads back as 1000; it is cut to
        // 256 when something is composed onto it.
        EXPECT_EQ(context.CurrentTransparency(), static_cast<i32>(c.first)) << c.name;
        ASSERT_EQ(context.AddTransformation(&kIdentity, c.added), 0);
        EXPECT_EQ(context.CurrentTransparency(), c.expected) << c.name;
    }
    // The matrix path clamps what it stores; it composes the same way.
    TestParameterContext context;
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector zero = {0, 0, 0};
    // Unlike the affine setter, this one already limits the value on storing: 1000 reads back as
    // 256 before anything is added.
    ASSERT_EQ(context.SetMatrixTransformation(&identity, &zero, nullptr, 1000), 0);
    S3DMatrix m;
    S3DVector t;
    u32 transparency = 0;
    ASSERT_EQ(context.GetMatrixTransformation(&m, &t, nullptr, &transparency), 0);
    EXPECT_EQ(transparency, 256u);
    // Adding 128 to an invisible entry leaves it at 256, as no further fading can bring it back or
    // push it past the limit.
    ASSERT_EQ(context.AddMatrixTransformation(&identity, &zero, nullptr, 128), 0);
    ASSERT_EQ(context.GetMatrixTransformation(&m, &t, nullptr, &transparency), 0);
    EXPECT_EQ(transparency, 256u);
}

TEST(ParameterContextStack, ComposeTransparencyCountsLargeValuesAsInvisible) {
    TestParameterContext context;
    EXPECT_EQ(context.ComposeTransparency(100), 100u);  // no top
    EXPECT_EQ(context.ComposeTransparency(300), 256u);
    ASSERT_EQ(context.SetTransformation(&kIdentity, 128), 0);
    EXPECT_EQ(context.ComposeTransparency(128), 192u);
    EXPECT_EQ(context.ComposeTransparency(256), 256u);
    // The raw 1000 on the top must count as 256 here too; used unlimited, it would make the
    // visible share negative.
    ASSERT_EQ(context.SetTransformation(&kIdentity, 1000), 0);
    EXPECT_EQ(context.ComposeTransparency(0), 256u);
}

TEST(ParameterContextStack, AffinesAndMatricesComposeOnOneStack) {
    TestParameterContext context;
    ZGLAffine out;
    // An empty stack answers 1 but still writes the identity, so a caller that ignores the code
    // gets a usable affine.
    EXPECT_EQ(context.CurrentAffine(&out), 1);
    EXPECT_EQ(std::memcmp(&out, &kIdentity, sizeof out), 0);
    EXPECT_EQ(context.PopTransformation(), 1);

    const ZGLAffine p = {2, 0, 0, 3, 10, 20};
    const ZGLAffine a = {1, 1, -1, 1, 5, 7};
    ASSERT_EQ(context.SetTransformation(&p, 0), 0);
    // The added affine acts first and the one already on the stack second. In the other order the
    // translation would become (1*10 - 1*20 + 5, 1*10 + 1*20 + 7) = (-5, 37) rather than (20, 41).
    ASSERT_EQ(context.AddTransformation(&a, 0), 0);
    ASSERT_EQ(context.CurrentAffine(&out), 0);
    // x' = P(A x): a11 2, a21 3, a12 -2, a22 3, a13 2*5+10, a23 3*7+20.
    const float expected[6] = {2, 3, -2, 3, 20, 41};
    // All values are small whole numbers that floats hold exactly, so a bytewise comparison is
    // valid.
    EXPECT_EQ(std::memcmp(&out, expected, sizeof out), 0);

    // Matrices: T = T + M v, then M = M m; the colour composes.
    const S3DMatrix scale = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DMatrix turn = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const S3DVector t1 = {1, 2, 3}, t2 = {10, 0, 0};
    const S3DColor half = {0x7F7F7F, 0x101010};
    // The matrix goes into the entry that already holds the affine. The two are kept side by side,
    // and setting one leaves the other alone.
    ASSERT_EQ(context.SetMatrixTransformation(&scale, &t1, nullptr, 0), 0);
    ASSERT_EQ(context.PushTransformation(), 0);
    // The new offset is scaled by the old matrix before it is added: T = (1, 2, 3) + 2 x (10, 0,
    // 0) = (21, 2, 3). Composing the other way round would give x = 8.
    ASSERT_EQ(context.AddMatrixTransformation(&turn, &t2, &half, 0), 0);
    S3DMatrix m;
    S3DVector t;
    S3DColor colour;
    ASSERT_EQ(context.GetMatrixTransformation(&m, &t, &colour, nullptr), 0);
    EXPECT_DOUBLE_EQ(t.x, 21);
    EXPECT_DOUBLE_EQ(t.y, 2);
    EXPECT_DOUBLE_EQ(m.m[0][1], -2);
    EXPECT_DOUBLE_EQ(m.m[1][0], 2);
    // No colour was given to the first entry, so the composed colour must equal the added one: a
    // default S3DColor changes nothing when composed.
    EXPECT_EQ(colour, half);
    S3DColor current;
    // The answer tells whether the top entry carries a colour. It is true for the pushed entry,
    // which had one added, and false again once that entry is popped.
    EXPECT_TRUE(context.GetCurrentColor(&current));
    // The pushed copy kept the affine; popping brings back the first.
    ASSERT_EQ(context.CurrentAffine(&out), 0);
    EXPECT_EQ(std::memcmp(&out, expected, sizeof out), 0);
    ASSERT_EQ(context.PopTransformation(), 0);
    ASSERT_EQ(context.GetMatrixTransformation(&m, &t, &colour, nullptr), 0);
    EXPECT_DOUBLE_EQ(t.x, 1);
    EXPECT_FALSE(context.GetCurrentColor(&current));
    ASSERT_EQ(context.ResetTransformation(), 0);
    // With the stack empty this still answers 0 and gives identity, zero offset and default
    // colour, whereas CurrentAffine answers 1 in the same state.
    ASSERT_EQ(context.GetMatrixTransformation(&m, &t, &colour, nullptr), 0);
    EXPECT_DOUBLE_EQ(m.m[0][0], 1);
    EXPECT_DOUBLE_EQ(t.x, 0);
    EXPECT_EQ(colour, S3DColor{});
    EXPECT_EQ(context.CurrentAffine(&out), 1);
}

// An operation that needs a new entry when none can be had answers 1 and
// leaves the stack as it was; composing onto a top needs none, and popped
// entries are taken again before any new one.
TEST(ParameterContextStack, RefusedEntriesLeaveTheStackAsItWas) {
    const ZGLAffine p = {2, 0, 0, 3, 10, 20};
    const ZGLAffine a = {1, 1, -1, 1, 5, 7};
    const S3DMatrix scale = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector t = {1, 2, 3};
    TestParameterContext context;
    {
        // New stack entries are refused while this object lives, so the closing brace of the block
        // restores normal behaviour.
        RefusedEntries refused;
        EXPECT_EQ(context.SetTransformation(&p, 5), 1);
        // On an empty stack an add has no top to compose onto and needs an entry of its own, which
        // is why it fails here and succeeds further down.
        EXPECT_EQ(context.AddTransformation(&p, 5), 1);
        EXPECT_EQ(context.SetMatrixTransformation(&scale, &t, nullptr, 5), 1);
        EXPECT_EQ(context.AddMatrixTransformation(&scale, &t, nullptr, 5), 1);
        EXPECT_EQ(context.PushTransformation(), 1);
    }
    ZGLAffine out;
    EXPECT_EQ(context.CurrentAffine(&out), 1);
    EXPECT_EQ(context.CurrentTransparency(), 0);
    EXPECT_EQ(context.PopTransformation(), 1);

    ASSERT_EQ(context.SetTransformation(&p, 0), 0);
    {
        RefusedEntries refused;
        EXPECT_EQ(context.AddTransformation(&a, 128), 0);
        EXPECT_EQ(context.AddMatrixTransformation(&scale, &t, nullptr, 0), 0);
        // A push needs a second entry even though a top exists. The two pops at the end of this
        // part show that the failed push added nothing: the first succeeds and the second finds
        // the stack empty.
        EXPECT_EQ(context.PushTransformation(), 1);
    }
    ASSERT_EQ(context.CurrentAffine(&out), 0);
    const float composed[6] = {2, 3, -2, 3, 20, 41};
    EXPECT_EQ(std::memcmp(&out, composed, sizeof out), 0);
    // The affine add brought 128 and the matrix add 0; composing with 0 keeps the value.
    EXPECT_EQ(context.CurrentTransparency(), 128);
    S3DMatrix m;
    S3DVector v;
    // The entry was made by the affine setter, so its matrix was still the identity with no
    // offset, and the composed result is exactly the added scale and offset. Outputs that are not
    // wanted may be null.
    ASSERT_EQ(context.GetMatrixTransformation(&m, &v, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(m.m[1][1], 2);
    EXPECT_DOUBLE_EQ(v.z, 3);
    EXPECT_EQ(context.PopTransformation(), 0);
    EXPECT_EQ(context.PopTransformation(), 1);

    // Two entries made and popped: pushing to that depth takes them again.
    ASSERT_EQ(context.PushTransformation(), 0);
    ASSERT_EQ(context.PushTransformation(), 0);
    // Reset empties the stack but keeps its entries for reuse. Two are then available, so with new
    // ones refused the first two pushes succeed and the third fails.
    ASSERT_EQ(context.ResetTransformation(), 0);
    {
        RefusedEntries refused;
        EXPECT_EQ(context.PushTransformation(), 0);
        EXPECT_EQ(context.PushTransformation(), 0);
        EXPECT_EQ(context.PushTransformation(), 1);
    }
    EXPECT_EQ(context.PopTransformation(), 0);
    EXPECT_EQ(context.PopTransformation(), 0);
    EXPECT_EQ(context.PopTransformation(), 1);
}

// The view port is the overlap of image and rectangle. At (600, 400) with size 100 x 100, only 640
// - 600 = 40 columns and 480 - 400 = 80 rows remain; from (-10, -20) with size 50 x 50, the part
// left of and above the image is cut, leaving 40 x 30. Without overlap all four values become 0.
TEST(ParameterContextTarget, ViewPortIsTheImageCutByTheRectangle) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(640, 480, formatARGB, 32, 0, 1, 0), 0);
    struct Case {
        bool withImage;
        bool withRect;
        Rect rect;
        Rect expected;
    } cases[] = {
        {true, false, {}, {0, 0, 640, 480}},
        {true, true, {600, 400, 100, 100}, {600, 400, 40, 80}},
        {true, true, {-10, -20, 50, 50}, {0, 0, 40, 30}},
        {true, true, {700, 0, 10, 10}, {0, 0, 0, 0}},
        {false, true, {5, 6, 7, 8}, {5, 6, 7, 8}},
        {false, false, {}, {1, 2, 3, 4}},  // stays as before
    };
    for (const Case& c : cases) {
        TestParameterContext context;
        const Rect before = {1, 2, 3, 4};
        // A rectangle without an image is taken as it stands. This gives the view port a known
        // value, so the last case can show that attaching neither leaves it untouched.
        ASSERT_EQ(context.AttachTargetImage(nullptr, nullptr, &before), 0);
        EXPECT_EQ(context.AttachTargetImage(c.withImage ? &image : nullptr, nullptr,
                                            c.withRect ? &c.rect : nullptr),
                  0);
        Rect view;
        ASSERT_EQ(context.GetViewPort(&view), 0);
        EXPECT_EQ(view.x, c.expected.x);
        EXPECT_EQ(view.y, c.expected.y);
        EXPECT_EQ(view.w, c.expected.w);
        EXPECT_EQ(view.h, c.expected.h);
        EXPECT_EQ(context.GetTargetImage(), c.withImage ? &image : nullptr);
    }
}

// Counts its own destruction through the pointer, so the counter must outlive whatever owns the
// object.
class Owned : public NBXObject {
public:
    explicit Owned(int* count) : count(count) {}
    ~Owned() override { ++*count; }
    int* count;
};

TEST(ParameterContextTarget, DetachAndDestructionDeleteOwnedObjects) {
    // Declared outside the block because the context's destructor, run at the closing brace,
    // deletes the last object and still writes to it.
    int deleted = 0;
    {
        TestParameterContext context;
        context.GetRenderBufferInterface()->AddOwnedObject(new Owned(&deleted));
        // Objects handed over through the buffer interface and through the context itself meet the
        // same end: both are deleted by the detach.
        context.AddOwnedObject(new Owned(&deleted));
        ZGLImageObject* images[2] = {nullptr, nullptr};
        ASSERT_EQ(context.SetShaderTextures(images, 2), 0);
        context.stereoPairSet = true;
        ASSERT_EQ(context.DetachTargetImage(), 0);
        EXPECT_EQ(deleted, 2);
        // A start value that no correct answer here would give, so a call that fails to write the
        // count is noticed.
        u32 count = 9;
        context.GetShaderTextures(&count);
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(context.stereoPairSet);
        // Added after the detach, so only the destructor is left to delete it; the total then goes
        // from 2 to 3.
        context.AddOwnedObject(new Owned(&deleted));
    }
    EXPECT_EQ(deleted, 3);
}

// Sets just kind and colour; everything else keeps the defaults of S3DLightEntry.
S3DLightEntry Light(u8 kind, u32 colour) {
    S3DLightEntry entry;
    entry.kind = kind;
    entry.colour = colour;
    return entry;
}

TEST(ParameterContextLights, EntriesSortByKindAndAmbientSaturates) {
    TestParameterContext context;
    ZGLSmartImage shadow;
    S3DShadowView view = {};
    // Put in place before the lights to show that SetLightEntries empties the shadow map list.
    ASSERT_EQ(context.SetShadowMap(1, &shadow, &view, nullptr), 0);
    const S3DLightEntry entries[] = {
        Light(kLightAmbient, 0xFFC0C0C0),
        Light(kLightDirectional, 1),
        Light(kLightSpot, 2),
        Light(kLightAmbient, 0x00C0C0C0),
        Light(3, 3),  // unknown kind: dropped
        Light(kLightTint, 4),
        Light(kLightPoint, 5),
    };
    context.SetLightEntries(entries, 7);
    // The two ambient colours add up per channel: C0 + C0 = 180 exceeds a byte and stops at FF
    // instead of carrying into the next channel. The top byte of the first colour is dropped.
    EXPECT_EQ(context.ambientColour, 0x00FFFFFFu);
    EXPECT_EQ(context.shadowMaps.GetLength(), 0u);
    ASSERT_EQ(context.directionalLights.GetLength(), 1u);
    // The index is the light's position in the array passed in, not in its own list, so it stays
    // usable as a reference to the caller's entry.
    EXPECT_EQ(context.directionalLights[0].index, 1u);
    // Spot and point lights share this list in input order: the spot from position 2, then the
    // point light from position 6.
    ASSERT_EQ(context.pointLights.GetLength(), 2u);
    EXPECT_EQ(context.pointLights[0].index, 2u);
    EXPECT_EQ(context.pointLights[1].index, 6u);
    ASSERT_EQ(context.tintLights.GetLength(), 1u);
    EXPECT_EQ(context.tintLights[0].colour, 4u);
}

TEST(ParameterContextLights, ShadowMapsAreKeptByIdAndRemovedTogether) {
    TestParameterContext context;
    ZGLSmartImage a, b, c;
    S3DShadowView view = {};
    view.nearDistance = 7;
    ASSERT_EQ(context.SetShadowMap(4, &a, &view, nullptr), 0);
    (void)context.SetShadowMap(4, &b, &view, nullptr);
    (void)context.SetShadowMap(5, &c, &view, &a);
    // A second map under id 4 is added beside the first instead of replacing it, so one id can own
    // several maps.
    ASSERT_EQ(context.shadowMaps.GetLength(), 3u);
    EXPECT_EQ(context.shadowMaps[1].image, &b);
    EXPECT_EQ(context.shadowMaps[2].depth, &a);
    EXPECT_EQ(context.shadowMaps[2].view.nearDistance, 7);
    (void)context.SetShadowMap(4, nullptr, nullptr, nullptr);
    // A null image removes every map with that id: both maps of 4 go and the one of 5 moves to the
    // front.
    ASSERT_EQ(context.shadowMaps.GetLength(), 1u);
    EXPECT_EQ(context.shadowMaps[0].id, 5);
}

// Nearly every setting gets a value unlike its default and its neighbours, so one that is skipped
// or swapped in the copy shows up as a mismatch.
TEST(ParameterContextCopy, SecondContextReadsTheSameState) {
    TestParameterContext source, target;
    ZGLSmartImage env1, env2, shadow, stereo;
    // Fog is read before any SetFog: it starts at the clip range.
    source.SetZClipRange(2, 500);
    source.SetPaintFlags(0x1234);
    source.SetShadingFlag(0x5678);
    const S3DRayTracingParameter ray = {0x6, 5, 6, 7, 8};
    source.SetRayTracingParameter(&ray);
    source.SetEnvironmentMappingImage(&env1, 0x5);
    // Flag 0x100 selects the second environment image. The flags are kept whole, with that bit, as
    // the checks on the target show.
    source.SetEnvironmentMappingImage(&env2, 0x107);
    const float env[12] = {0, 2, 0, 9, -3, 0, 0, 9, 0, 0, 0.5f, 9};
    source.SetEnvironmentMappingMatrix(env);
    source.SetOffsetBorderColor(0xABCDEF);
    source.SetOffsetBorderCoefficient(0.25f, 3);
    const S3DProjectionScreen screen = {100, 50, 300};
    ASSERT_EQ(source.SetProjectionScreen(&screen, 1.5), 0);
    S3DMatrix camera;
    S3DVector position;
    const S3DVector eye = {1, 2, 3}, at = {4, 0, 9}, up = {0, 1, 0};
    // Fills both the matrix and the position. The view direction (3, -2, 6) lies along no axis, so
    // a transposed matrix would not pass unnoticed.
    camera.LookAt(&position, &at, &eye, &up);
    source.SetCamera(&camera, &position);
    source.SetParallax(3, 2, 1);
    // The ambient light sits between the others on purpose: it ends up in no list, yet the point
    // and tint lights must keep indices 2 and 3 after the copy.
    S3DLightEntry lights[] = {Light(kLightDirectional, 1), Light(kLightAmbient, 0x203040),
                              Light(kLightPoint, 2), Light(kLightTint, 3)};
    lights[2].brightness = 4;
    source.SetLightEntries(lights, 4);
    S3DShadowView view = {};
    view.farDistance = 99;
    // Must follow SetLightEntries, which would otherwise drop the shadow map. The copy has to
    // respect the same order for the target to end up with one.
    ASSERT_EQ(source.SetShadowMap(2, &shadow, &view, nullptr), 0);
    source.EnableFog(true);
    // The target has a stereo pair: the copied view selects it.
    target.stereoPairSet = true;
    target.stereoImages[1] = &stereo;
    // The source has no stereo pair, so this merely stores the number. On the target the copied
    // number picks stereoImages[1] as the target image.
    ASSERT_EQ(source.SelectParallaxView(1), 0);

    source.CopyParametersTo(&target);

    EXPECT_EQ(target.GetPaintFlags(), 0x1234u);
    EXPECT_EQ(target.GetShadingFlag(), 0x5678u);
    EXPECT_EQ(std::memcmp(&target.rayTracing, &ray, sizeof ray), 0);
    EXPECT_EQ(target.environmentImage1, &env1);
    EXPECT_EQ(target.environmentFlags1, 0x5u);
    EXPECT_EQ(target.environmentImage2, &env2);
    EXPECT_EQ(target.environmentFlags2, 0x107u);
    // Compared with the source's matrix, not with the twelve input floats: what matters is that
    // both contexts agree, and a small tolerance is allowed for it.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(target.environmentMatrix[i][j], source.environmentMatrix[i][j], 1e-6);
    }
    EXPECT_EQ(target.offsetBorderColour, 0xABCDEFu);
    EXPECT_EQ(target.offsetBorderCoefficients[0], 0.25f);
    EXPECT_EQ(target.offsetBorderCoefficients[1], 3.0f);
    S3DProjectionScreen s;
    double scale;
    ASSERT_EQ(target.GetProjectionScreen(&s, &scale), 0);
    EXPECT_EQ(std::memcmp(&s, &screen, sizeof s), 0);
    EXPECT_EQ(scale, 1.5);
    // Matches the screen's first value, so the copy must bring this field into line as well as the
    // screen record.
    EXPECT_EQ(target.baseCenterX, 100);
    S3DMatrix m;
    S3DVector p;
    target.GetCamera(&m, &p);
    EXPECT_EQ(std::memcmp(&m, &camera, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&p, &position, sizeof p), 0);
    EXPECT_EQ(target.parallax.x, 3);
    EXPECT_EQ(target.parallax.y, 2);
    EXPECT_EQ(target.parallax.z, 1);
    EXPECT_EQ(target.zClipNear, 2);
    EXPECT_EQ(target.zClipFar, 500);
    // Lights at their old positions, the ambient one where it was.
    EXPECT_EQ(target.ambientColour, 0x203040u);
    ASSERT_EQ(target.pointLights.GetLength(), 1u);
    EXPECT_EQ(target.pointLights[0].index, 2u);
    EXPECT_EQ(target.pointLights[0].brightness, 4);
    EXPECT_EQ(target.tintLights[0].index, 3u);
    ASSERT_EQ(target.shadowMaps.GetLength(), 1u);
    EXPECT_EQ(target.shadowMaps[0].id, 2);
    EXPECT_EQ(target.shadowMaps[0].view.farDistance, 99);
    EXPECT_TRUE(target.fogEnabled);
    EXPECT_EQ(target.fogNear, 10);  // never set: the clip range's start value
    EXPECT_EQ(target.fogFar, 100000);
    EXPECT_EQ(target.CurrentParallaxView(), 1);
    EXPECT_EQ(target.GetTargetImage(), &stereo);
}

// Without a pair the number is not checked against the two views: 5 is accepted and kept, and no
// image gets attached.
TEST(ParameterContextCopy, ParallaxViewWithoutPairOnlyStores) {
    TestParameterContext context;
    EXPECT_EQ(context.SelectParallaxView(5), 0);
    EXPECT_EQ(context.CurrentParallaxView(), 5);
    EXPECT_EQ(context.GetTargetImage(), nullptr);
}

TEST(ParameterContextCasting, OwnRecordThenTheInterfaceRule) {
    TestParameterContext context;
    ZGLPaintContextInterface* self = &context;
    EXPECT_EQ(self->DynamicCast(&S3DRenderParameterContext::classInfo), self);
    EXPECT_EQ(self->DynamicCast(&S3DRenderContextInterface::classInfo), self);
    // The buffer interface is a separate base of the context, so the cast must return the address
    // of that part, which can differ from the address of self.
    EXPECT_EQ(self->DynamicCast(&S3DRenderBufferInterface::classInfo),
              static_cast<S3DRenderBufferInterface*>(&context));
    EXPECT_EQ(self->DynamicCast(&S3DVertexBufferInterface::classInfo), nullptr);
    // Asked through the buffer interface, the object still reports the context's class name; the
    // test subclass brings no name of its own.
    EXPECT_STREQ(context.GetRenderBufferInterface()->GetClassName(),
                 "ZerovaGL::S3DRenderParameterContext");
    EXPECT_EQ(context.GetRenderBufferInterface()->SetTaggedData(u"x", 0, nullptr, 0), 1);
    EXPECT_EQ(context.SetCustomShader(nullptr), 1);
    // Ending the 3D renderer flushes exactly once, as counted by the test context.
    EXPECT_EQ(context.End3DRenderer(0), 0);
    EXPECT_EQ(context.flushes, 1);
}

TEST(ParameterContextDrawing, MeshCellsBecomeTrianglesThroughDrawImage) {
    TestParameterContext context;
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(20, 10, formatARGB, 32, 0, 1, 0), 0);
    // A 2 x 1 mesh over the whole image, moved by (100, 200) and doubled.
    const float dst[] = {100, 200, 120, 200, 140, 200, 100, 220, 120, 220, 140, 220};
    ZGLPaintParameter param;
    param.nFlags = 0x4;
    param.nTransparency = 17;
    // Without an image the mesh is refused with code 3 before anything is drawn.
    EXPECT_EQ(context.DrawMesh(dst, nullptr, 2, 1, &param, nullptr, nullptr), 3);
    EXPECT_TRUE(context.drawn.empty());
    ASSERT_EQ(context.DrawMesh(dst, nullptr, 2, 1, &param, &image, nullptr), 0);
    ASSERT_EQ(context.drawn.size(), 4u);
    // The caller's 0x4 stays on each triangle, and 0x300 is added to all but the last of the mesh.
    const u32 flags[4] = {0x304, 0x304, 0x304, 0x4};
    for (size_t k = 0; k < 4; ++k) {
        const auto& d = context.drawn[k];
        EXPECT_EQ(d.parameter.nFlags, flags[k]) << k;
        EXPECT_EQ(d.parameter.nTransparency, 17);
        EXPECT_EQ(d.parameter.countVertex, 3u);
        EXPECT_EQ(d.image, &image);
        // The affine maps source pixels onto the mesh: doubled and moved.
        EXPECT_FLOAT_EQ(d.affine.a11, 2);
        EXPECT_FLOAT_EQ(d.affine.a22, 2);
        EXPECT_NEAR(d.affine.a12, 0, 1e-6);
        EXPECT_NEAR(d.affine.a13, 100, 1e-4);
        EXPECT_NEAR(d.affine.a23, 200, 1e-4);
    }
    // Cell order and corners: second triangle of the first cell.
    const std::vector<float> second = {120, 200, 100, 220, 120, 220};
    EXPECT_EQ(context.drawn[1].points, second);

    // Empties the record so that the count and index below refer to the single triangle alone.
    context.drawn.clear();
    param.pAffine = &kIdentity;  // replaced by the mapping
    const float triangleDst[6] = {0, 0, 30, 0, 0, 30};
    const float triangleSrc[6] = {0, 0, 10, 0, 0, 10};
    ASSERT_EQ(context.DrawImageTriangle(triangleDst, triangleSrc, &param, &image), 0);
    ASSERT_EQ(context.drawn.size(), 1u);
    // The source legs are 10 long and the target legs 30, hence a scale of 3. A lone triangle is
    // also the last one, so its flags stay 0x4.
    EXPECT_FLOAT_EQ(context.drawn[0].affine.a11, 3);
    EXPECT_EQ(context.drawn[0].parameter.nFlags, 0x4u);
    EXPECT_EQ(context.drawn[0].points, std::vector<float>(triangleDst, triangleDst + 6));
}

}  // namespace
}  // namespace ZerovaGL
