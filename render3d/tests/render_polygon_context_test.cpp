// The polygon-device render context: 2-D paint with its rounding and
// blend rules, pictures of other depths, mesh submission (its faces and
// its refusal of bad indices), the capacity record and the factory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/system/processor.h"
#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/polygon/render_polygon_interface.h"
#include "render3d/polygon/standard_render_context.h"
#include "render3d/render_context.h"

namespace ZerovaGL {
namespace {

constexpr u32 kBackground = 0xFF000000;

struct Target {
    ZGLSmartImage image;
    ZGLSmartImage depth;
    explicit Target(i32 w = 32, i32 h = 32) {
        EXPECT_EQ(image.CreateImage(w, h, formatRGB, 32, 0, 1, 0), 0);
        EXPECT_EQ(depth.CreateImage(w, h, formatZ, 32, 0, 1, 0), 0);
        Fill(kBackground);
    }
    void Fill(u32 value) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        for (i32 y = 0; y < info.height; ++y)
            for (i32 x = 0; x < info.width; ++x)
                std::memcpy(p + y * info.pitchLine + 4 * x, &value, 4);
        EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    u32 At(i32 x, i32 y) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        u32 v = 0;
        std::memcpy(&v, p + y * info.pitchLine + 4 * x, 4);
        EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockRead), 0);
        return v;
    }
    // The columns and rows that differ from the background, as a box
    // {left, top, right, bottom}; all -1 when nothing was drawn.
    ZGLRect DrawnBox() {
        ZGLRect box{-1, -1, -1, -1};
        const ZGLImageObject::Size size = image.GetImageSize();
        for (i32 y = 0; y < size.height; ++y)
            for (i32 x = 0; x < size.width; ++x) {
                if ((At(x, y) & 0xFFFFFF) == (kBackground & 0xFFFFFF))
                    continue;
                if (box.left < 0 || x < box.left)
                    box.left = x;
                if (box.top < 0)
                    box.top = y;
                box.right = std::max(box.right, x);
                box.bottom = y;
            }
        return box;
    }
};

bool operator==(const ZGLRect& a, const ZGLRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PolygonContext, FillRectangleCoversItsPixelsInWholeAndFixedPointCoordinates) {
    struct Case {
        i32 x, y, w, h, flags;
        ZGLRect expected;
    } cases[] = {
        {10, 20, 5, 5, 0, {10, 20, 14, 24}},
        // 16.16: a fraction of 1/256 pixel or more rounds the left edge up.
        {10 * 65536 + 0x80, 20 * 65536, 5 * 65536, 5 * 65536, 0x40, {11, 20, 15, 24}},
        {10 * 65536 + 0x7F, 20 * 65536, 5 * 65536, 5 * 65536, 0x40, {10, 20, 14, 24}},
        // Partly outside: clipped to the target.
        {-3, 30, 5, 5, 0, {0, 30, 1, 31}},
    };
    for (const Case& c : cases) {
        Target target;
        ZGLStandardRenderContext context;
        ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        EXPECT_EQ(context.FillRectangle(c.x, c.y, c.w, c.h, 0xFF336699, 0, c.flags), 0);
        ASSERT_EQ(context.DetachTargetImage(), 0);
        EXPECT_TRUE(target.DrawnBox() == c.expected) << c.x << " " << c.flags;
        EXPECT_EQ(target.At(c.expected.left, c.expected.top), 0xFF336699u);
    }
}

TEST(PolygonContext, TranslationMovesAndTransparencyFadesFills) {
    Target target;
    ZGLStandardRenderContext context;
    ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    context.SetPaintFlags(u64{1} << 32);  // no blending: the faded colour is written as it is
    const ZGLAffine moved{1, 0, 0, 1, 3, 4};
    ASSERT_EQ(context.SetTransformation(&moved, 128), 0);
    EXPECT_EQ(context.FillRectangle(0, 0, 2, 2, 0xFF8040FF, 0, 0), 0);
    ASSERT_EQ(context.DetachTargetImage(), 0);
    EXPECT_TRUE(target.DrawnBox() == (ZGLRect{3, 4, 4, 5}));
    EXPECT_EQ(target.At(3, 4) & 0xFFFFFF, 0x40207Fu);
}

TEST(PolygonContext, WithoutTargetTheDrawingsReportFailure) {
    ZGLStandardRenderContext context;
    Rect view;
    EXPECT_EQ(context.GetViewPort(&view), 1);
    EXPECT_EQ(context.FillClearTarget(0, 0), 1);
    ZGLSmartImage source;
    ASSERT_EQ(source.CreateImage(4, 4, formatRGB, 32, 0, 1, 0), 0);
    ZGLPaintParameter p;
    EXPECT_EQ(context.DrawImage(&p, nullptr, nullptr), 1);
    const float points[6] = {0, 0, 4, 0, 0, 4};
    EXPECT_EQ(context.FillPolygon(points, 2, 0xFFFFFFFF, 0, 0), 3);
}

TEST(PolygonContext, ClearTouchesOnlyWhatItsFlagsName) {
    Target target;
    ZGLStandardRenderContext context;
    // Flags 2 without a depth image: nothing is cleared.
    ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    EXPECT_EQ(context.FillClearTarget(0xFFFFFFFF, 2), 0);
    ASSERT_EQ(context.DetachTargetImage(), 0);
    EXPECT_EQ(target.At(5, 5), kBackground);
    // Flags 0 with a depth image: colour and depth.
    ASSERT_EQ(context.AttachTargetImage(&target.image, &target.depth, nullptr), 0);
    Rect view;
    ASSERT_EQ(context.GetViewPort(&view), 0);
    EXPECT_EQ(view.w, 32);
    EXPECT_EQ(context.FillClearTarget(0xFF123456, 0), 0);
    ASSERT_EQ(context.DetachTargetImage(), 0);
    EXPECT_EQ(target.At(31, 31), 0xFF123456u);
    ZGLImageBufferInfo info;
    u8* p = target.depth.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    u32 depth;
    std::memcpy(&depth, p + 7 * info.pitchLine + 4 * 9, 4);
    EXPECT_EQ(target.depth.UnlockBuffer(ZGLImageObject::lockRead), 0);
    EXPECT_EQ(depth, 0x7F000000u);
}

// The image drawing the device is asked for.
E3DDrawImageParameters lastDrawing;
i32 (*realPrepare)(E3DImageDevice*, const E3DDrawImageParameters*) = nullptr;
i32 RecordPrepare(E3DImageDevice* device, const E3DDrawImageParameters* p) {
    lastDrawing = *p;
    return realPrepare(device, p);
}

TEST(PolygonContext, DrawImageBlendsPicturesWithAlphaUnlessToldNotTo) {
    Target target;
    ZGLSmartImage source;
    ASSERT_EQ(source.CreateImage(2, 2, formatARGB, 32, 0, 1, 0), 0);
    ZGLStandardRenderContext context;
    E3DImageDevice* part = &context.GetDevice()->imageDevice;
    realPrepare = part->entries.PrepareDrawImage;
    part->entries.PrepareDrawImage = RecordPrepare;
    ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    struct Case {
        u32 flags;
        i32 x;
        u32 drawFlags;
        i32 drawX;
    } cases[] = {
        {0, 3, 0x41, 3 << 16},
        {0x80000000u, 3, 0x80000040u, 3 << 16},
        {0x40, 0x18000, 0x41, 0x18000},  // already 16.16: kept
    };
    for (const Case& c : cases) {
        ZGLPaintParameter p;
        p.nFlags = c.flags;
        p.ptPaint = {c.x, 0};
        EXPECT_EQ(context.DrawImage(&p, &source, nullptr), 0);
        EXPECT_EQ(lastDrawing.drawFlags, c.drawFlags) << c.flags;
        EXPECT_EQ(lastDrawing.drawX, c.drawX) << c.flags;
        EXPECT_EQ(lastDrawing.opacity, 0u);
        EXPECT_EQ(lastDrawing.transform, nullptr);
    }
    // A transparency composes with the stack's; a scale passes as the
    // source steps, a translation moves the position.
    const ZGLAffine scaled{2, 0, 0, 2, 5, 0};
    ASSERT_EQ(context.SetTransformation(&scaled, 128), 0);
    ZGLPaintParameter p;
    p.nTransparency = 128;
    EXPECT_EQ(context.DrawImage(&p, &source, nullptr), 0);
    EXPECT_EQ(lastDrawing.opacity, 192u);
    EXPECT_EQ(lastDrawing.drawX, 5 << 16);
    EXPECT_NE(lastDrawing.transform, nullptr);
    ASSERT_EQ(context.DetachTargetImage(), 0);
}

TEST(PolygonContext, SixteenBitPicturesKeepTheirColours) {
    Target target;
    ZGLSmartImage source;
    ASSERT_EQ(source.CreateImage(2, 1, formatRGB, 16, 0, 1, 0), 0);
    ZGLImageBufferInfo info;
    u8* s = source.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    const u16 pixels[2] = {0xF800, 0x07E0};  // 5-6-5 red, green
    std::memcpy(s, pixels, 4);
    ASSERT_EQ(source.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    ZGLStandardRenderContext context;
    ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    ZGLPaintParameter p;
    p.ptPaint = {4, 6};
    EXPECT_EQ(context.DrawImage(&p, &source, nullptr), 0);
    ASSERT_EQ(context.DetachTargetImage(), 0);
    EXPECT_EQ(target.At(4, 6) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.At(5, 6) & 0xFFFFFF, 0x00FF00u);
}

TEST(PolygonContext, CapacityWords) {
    ZGLStandardRenderContext context;
    S3DRenderingCapacity capacity;
    capacity.features2 = 0xABAB;
    for (u32& v : capacity.values)
        v = 0xABABABAB;
    context.GetRenderingCapacity(&capacity);
    EXPECT_EQ(capacity.features, 2u);
    EXPECT_EQ(capacity.features2, 0u);
    const u32 values[8] = {275, 0, 0, 0x4000, 1, 0x10000, 0x10000, 3};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(capacity.values[i], values[i]) << i;
    for (int i = 8; i < 28; ++i)
        EXPECT_EQ(capacity.values[i], 0u) << i;
}

TEST(PolygonContext, StripFacesAlternateTheirWinding) {
    const u32 expected[3][3] = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}};
    for (u32 i = 0; i < 3; ++i) {
        u32 face[3];
        ZGLRenderPolygonInterface::StripFace(i, face);
        EXPECT_EQ(face[0], expected[i][0]);
        EXPECT_EQ(face[1], expected[i][1]);
        EXPECT_EQ(face[2], expected[i][2]);
    }
}

// A quad facing the camera at depth 100, covering the middle of the view.
struct Quad {
    float positions[16] = {-20, -20, 100, 0, 20, -20, 100, 0, 20, 20, 100, 0, -20, 20, 100, 0};
    u32 indices[6] = {0, 1, 2, 0, 2, 3};
};

TEST(PolygonContext, MeshesAreCheckedAndDrawnAtFlush) {
    Target target(64, 64);
    ZGLStandardRenderContext context;
    ASSERT_EQ(context.AttachTargetImage(&target.image, &target.depth, nullptr), 0);
    ASSERT_EQ(context.FillClearTarget(kBackground, 0), 0);
    const S3DProjectionScreen screen{32, 32, 64};
    ASSERT_EQ(context.SetProjectionScreen(&screen, 1.0), 0);
    S3DMaterial material;
    S3DSurfaceAttribute surface;
    surface.colorBase = {0, 0xFF00FF};  // multiplier 0, additive magenta
    surface.ambient = 256;
    material.SetSurfaceAttribute(surface);
    Quad quad;
    S3DRenderBufferInterface* buffer = context.GetRenderBufferInterface();

    // An index past the vertices: refused whole, nothing waits.
    u32 bad[6] = {0, 1, 2, 0, 2, 4};
    EXPECT_EQ(buffer->AddIndexedTriangleList(&material, 0, 2, 4, quad.positions, nullptr, nullptr,
                                             nullptr, bad),
              1);
    EXPECT_FALSE(context.HasPending3D());
    EXPECT_EQ(buffer->AddIndexedTriangleList(&material, 0, 2, 4, nullptr, nullptr, nullptr, nullptr,
                                             quad.indices),
              3);

    EXPECT_EQ(buffer->AddIndexedTriangleList(&material, 0, 2, 4, quad.positions, nullptr, nullptr,
                                             nullptr, quad.indices),
              0);
    EXPECT_TRUE(context.HasPending3D());
    EXPECT_EQ(target.At(32, 32), kBackground);  // nothing before Flush
    ASSERT_EQ(context.Flush(), 0);
    EXPECT_FALSE(context.HasPending3D());
    ASSERT_EQ(context.DetachTargetImage(), 0);
    // The quad spans 20 / 100 x 64 = 12.8 pixels either side of the centre.
    const ZGLRect box = target.DrawnBox();
    EXPECT_GE(box.left, 18);
    EXPECT_LE(box.left, 20);
    EXPECT_GE(box.right, 44);
    EXPECT_LE(box.right, 45);
    EXPECT_NE(target.At(32, 32) & 0xFFFFFF, kBackground & 0xFFFFFF);
}

TEST(PolygonContext, FactoryMakesTheStandardContextForTheStandardKinds) {
    for (u32 type : {0u, 1u, 4u, 7u}) {
        std::unique_ptr<S3DRenderContextInterface> context(
            S3DRenderContextInterface::CreateContext(type));
        ASSERT_NE(context, nullptr) << type;
        EXPECT_STREQ(context->GetClassName(), "ZerovaGL::ZGLStandardRenderContext");
        EXPECT_TRUE(context->IsKindOf(&ZGLRenderPolygonInterface::classInfo));
        EXPECT_TRUE(context->IsKindOf(&S3DRenderParameterContext::classInfo));
        EXPECT_NE(context->DynamicCast(&ZGLStandardRenderContext::classInfo), nullptr);
    }
    // The forwarding and hybrid contexts pass their work to one as well:
    // a cast to its class gives the inner context.
    S3DRenderContext forwarding;
    S3DHybridRenderContext hybrid;
    for (S3DRenderContextInterface* outer : {static_cast<S3DRenderContextInterface*>(&forwarding),
                                             static_cast<S3DRenderContextInterface*>(&hybrid)}) {
        void* inner = outer->DynamicCast(&ZGLStandardRenderContext::classInfo);
        ASSERT_NE(inner, nullptr);
        EXPECT_NE(inner, static_cast<void*>(outer));
    }
}

TEST(PolygonContext, LightsFogAndRayTracingReachBothDevices) {
    Target target;
    ZGLStandardRenderContext context;
    S3DLightEntry lights[5];
    lights[0].kind = kLightDirectional;
    lights[0].colour = 0xFFFFFF;
    lights[0].brightness = 1;
    lights[0].direction[2] = 1;
    lights[1].kind = kLightPoint;
    lights[1].colour = 0x808080;
    lights[1].brightness = 50;
    lights[1].position[0] = 10;
    lights[2].kind = kLightAmbient;
    lights[2].colour = 0x202020;
    lights[3].kind = kLightSpot;
    lights[3].brightness = 50;
    lights[3].position[0] = 20;
    lights[3].direction[0] = -3;
    lights[3].angle = 0.5f;
    lights[3].gradation = 0.25f;
    lights[4].kind = kLightTint;
    lights[4].brightness = 8;
    lights[4].position[0] = 30;
    lights[4].direction[1] = 1;
    context.SetLightEntries(lights, 5);
    context.SetFog(0x112233, 100, 356);
    context.EnableFog(true);
    // A camera moved 5 along x: the point light is 5 nearer in view space.
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector at{5, 0, 0};
    context.SetCamera(&identity, &at);
    // Lights given before the target stay through attaching it (which
    // clears the devices' own).
    ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    for (E3DPolygonDevice* device : {context.GetDevice(), context.GetQueue().device}) {
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->directionalCount, 1u);
        ASSERT_EQ(device->pointCount, 1u);
        EXPECT_EQ(device->pointLights[0].position[0], 5.0f);
        // Spot and tint lights reach the devices as such.
        ASSERT_EQ(device->spotCount, 1u);
        EXPECT_EQ(device->spotLights[0].point.position[0], 15.0f);
        EXPECT_EQ(device->spotLights[0].point.range, 50.0f);
        EXPECT_EQ(device->spotLights[0].axis[0], -1.0f);
        EXPECT_EQ(device->spotLights[0].angle, 0.5f);
        EXPECT_EQ(device->spotLights[0].gradation, 0.25f);
        ASSERT_EQ(device->tintCount, 1u);
        EXPECT_EQ(device->tintLights[0].position[0], 25.0f);
        EXPECT_EQ(device->tintLights[0].axis[1], 1.0f);
        EXPECT_EQ(device->tintLights[0].factor, 0.125f);
        EXPECT_EQ(device->fogFactor, 1.0f);  // 256 / (356 - 100)
        EXPECT_EQ(device->fogStart, 100.0f);
        EXPECT_NE(device->ambientSum[0], 0);
    }
    ASSERT_EQ(context.DetachTargetImage(), 0);
}

// A flat scene for the lighting tests: a black target, quads facing the eye
// at depth 100 (normals given), one material lit by ambient 64 unless a
// case says otherwise.
// The processor form the devices take when they are made: SSE (the whole
// feature word) or x87.
class DeviceForm {
public:
    explicit DeviceForm(bool sse) {
        vksEnableProcessorType(sse ? nbxDetectProcessorFeatures() : NBX_CPU_MMX);
    }
    ~DeviceForm() { vksEnableProcessorType(saved_); }
    DeviceForm(const DeviceForm&) = delete;
    DeviceForm& operator=(const DeviceForm&) = delete;

private:
    u32 saved_ = vksGetEnabledProcessorType();
};

struct LitScene {
    DeviceForm form;
    Target target{64, 64};
    ZGLStandardRenderContext context;
    S3DMaterial material;
    S3DSurfaceAttribute surface;
    explicit LitScene(bool sse) : form(sse) {
        target.Fill(0xFF000000);
        EXPECT_EQ(context.AttachTargetImage(&target.image, &target.depth, nullptr), 0);
        EXPECT_EQ(context.FillClearTarget(0xFF000000, 0), 0);
        const S3DProjectionScreen screen{32, 32, 64};
        EXPECT_EQ(context.SetProjectionScreen(&screen, 1.0), 0);
        surface.flagsShading = 1;
        surface.colorBase = {0, 0xFFFFFF};  // multiplier 0, additive white
        surface.ambient = 64;
        surface.diffusion = 256;
    }
    // The quad from (x0, y0) to (x1, y1) at depth 100.
    void Quad(float x0, float y0, float x1, float y1) {
        material.SetSurfaceAttribute(surface);
        // Four floats per vertex, as the context reads them.
        const float positions[16] = {x0, y0, 100, 0, x1, y0, 100, 0,
                                     x1, y1, 100, 0, x0, y1, 100, 0};
        const float normals[16] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
        const u32 indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(context.GetRenderBufferInterface()->AddIndexedTriangleList(
                      &material, 0, 2, 4, positions, normals, nullptr, nullptr, indices),
                  0);
    }
    // Draws what was submitted; the pixel at view point (x, y, 100).
    void Draw() {
        ASSERT_EQ(context.Flush(), 0);
        ASSERT_EQ(context.DetachTargetImage(), 0);
    }
    u32 At(float x, float y) {
        return target.At(32 + static_cast<i32>(x * 64 / 100), 32 + static_cast<i32>(y * 64 / 100)) &
               0xFFFFFF;
    }
};

S3DLightEntry LightAtTheEye(u8 kind, float brightness, float angle) {
    S3DLightEntry light;
    light.kind = kind;
    light.colour = 0xFFFFFF;
    light.brightness = brightness;
    light.attenuation = 1;
    light.direction[2] = 1;
    light.angle = angle;
    light.gradation = 0;
    return light;
}

// A white light at the eye, range 10000, lighting a quad on its axis and
// one beside it. Inside the spot's cone (cosine 0.99) the level is
// 64 + 252 = 316, which saturates the additive colour as the point light
// does everywhere; beside it (cosine 0.976) only the ambient 64 is left:
// 64 x 255 >> 8 = 63.
// Both forms give these pixels (the x87 form moves the multiplier's
// overflow into the additive colour instead of the level's).
TEST(PolygonContext, SpotLightsLightTheirConeWherePointLightsLightAll) {
    struct Case {
        u8 kind;
        u32 onAxis, beside;
    };
    for (bool sse : {false, true}) {
        for (const Case& c :
             {Case{kLightPoint, 0xFFFFFF, 0xFFFFFF}, Case{kLightSpot, 0xFFFFFF, 0x3F3F3F}}) {
            LitScene scene(sse);
            const S3DLightEntry light = LightAtTheEye(c.kind, 10000, 0.99f);
            scene.context.SetLightEntries(&light, 1);
            scene.Quad(-10, -10, 10, 10);
            scene.Quad(20, -10, 40, 10);
            scene.Draw();
            EXPECT_EQ(scene.At(0, 0), c.onAxis) << int{c.kind} << " " << sse;
            EXPECT_EQ(scene.At(30, 0), c.beside) << int{c.kind} << " " << sse;
            EXPECT_EQ(scene.At(-30, 0), 0u) << "nothing drawn there";
        }
    }
}

// A tint light behind the eye (at z = -1, along +z) blends by the depth:
// f = 100 / brightness, L = round(256 f). The quad's additive colour
// R C0 G 80 B 40 (lit 256, no diffusion) and the light's R 40 G 80 B C0
// give, at L = 128, (C0 + 40) / 2 = 80 in every channel; from f = 1 the
// light's colour alone; none on a material without tints.
TEST(PolygonContext, TintLightsBlendTowardTheirColour) {
    struct Case {
        float brightness;
        u64 materialFlags;
        u32 pixel;
    };
    for (bool sse : {false, true}) {
        for (const Case& c :
             {Case{200, 0, 0x808080}, Case{50, 0, 0x4080C0}, Case{200, 0x10000000, 0xC08040}}) {
            LitScene scene(sse);
            S3DLightEntry tint = LightAtTheEye(kLightTint, c.brightness, 0);
            tint.colour = 0x4080C0;
            tint.position[2] = -1;
            scene.context.SetLightEntries(&tint, 1);
            scene.surface.flagsShading |= c.materialFlags;
            scene.surface.colorBase = {0, 0xC08040};
            scene.surface.ambient = 256;
            scene.surface.diffusion = 0;
            scene.Quad(-20, -20, 20, 20);
            scene.Draw();
            EXPECT_EQ(scene.At(0, 0), c.pixel) << c.brightness << " " << sse;
            EXPECT_EQ(scene.At(-10, 10), c.pixel) << c.brightness << " " << sse;
        }
    }
}

// Environment image 1 is what materials with flag 0x4000 map: every vertex
// of a quad straight ahead looks the image up at its middle texel (x and y
// of V + 2 (V . n) n stay within 0.2 of 0), and at lit 256 the additive
// colour becomes E x (255 + 1) / 256 + 0x10 over a multiplier of 0;
// unmapped, the black target times 255 plus 0x10. The image stays through a
// new target. The x87 form maps no environment.
TEST(PolygonContext, EnvironmentImageOneIsMappedByFlag0x4000) {
    ZGLSmartImage environment;
    ASSERT_EQ(environment.CreateImage(3, 3, formatRGB, 32, 0, 1, 0), 0);
    {
        ZGLImageBufferInfo info;
        u8* p = environment.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        for (i32 y = 0; y < 3; ++y)
            for (i32 x = 0; x < 3; ++x) {
                const u32 texel = x == 1 && y == 1 ? 0x00336699u : 0x00FF0000u;
                std::memcpy(p + y * info.pitchLine + 4 * x, &texel, 4);
            }
        ASSERT_EQ(environment.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    struct Case {
        bool sse;
        u64 flags;
        u32 imageFlags;
        bool image;
        u32 pixel;
    };
    const Case cases[] = {
        {true, 0x4001, 0, true, 0x4376A9},     {true, 0x0001, 0, true, 0x101010},  // not mapped
        {true, 0x4001, 0x100, true, 0x101010},  // image 2 is not the environment
        {true, 0x4001, 0, false, 0x101010},    {false, 0x4001, 0, true, 0x101010},
    };
    for (const Case& c : cases) {
        LitScene scene(c.sse);
        scene.surface.flagsShading = c.flags;
        scene.surface.colorBase = {0xFFFFFF, 0x101010};
        scene.surface.ambient = 256;
        if (c.image)
            scene.context.SetEnvironmentMappingImage(&environment, c.imageFlags);
        // A new target clears the devices' view words: they come again.
        Target second(64, 64);
        second.Fill(0xFF000000);
        ASSERT_EQ(scene.context.AttachTargetImage(&second.image, &second.depth, nullptr), 0);
        ASSERT_EQ(scene.context.FillClearTarget(0xFF000000, 0), 0);
        scene.Quad(-20, -20, 20, 20);
        ASSERT_EQ(scene.context.Flush(), 0);
        ASSERT_EQ(scene.context.DetachTargetImage(), 0);
        EXPECT_EQ(second.At(32, 32) & 0xFFFFFF, c.pixel)
            << c.sse << " " << c.flags << " " << c.imageFlags;
    }
}

// Rays are traced by the SSE form of the device only: the queue takes the
// record when its device accepts it.
TEST(PolygonContext, TheQueueTakesTheRayTracingRecordWhereItsDeviceTracesRays) {
    const u32 saved = vksGetEnabledProcessorType();
    for (bool sse : {true, false}) {
        vksEnableProcessorType(sse ? nbxDetectProcessorFeatures() : NBX_CPU_MMX);
        Target target;
        ZGLStandardRenderContext context;
        ASSERT_EQ(context.AttachTargetImage(&target.image, nullptr, nullptr), 0);
        S3DRayTracingParameter ray;
        ray.flags = 0x11;
        ray.depth = 2;
        context.SetRayTracingParameter(&ray);
        EXPECT_EQ(context.GetQueue().rayTracing, sse ? 0x11 : 0);
        EXPECT_EQ(context.GetQueue().rayTracingParameter.depth, sse ? 2u : 0u);
        ASSERT_EQ(context.DetachTargetImage(), 0);
    }
    vksEnableProcessorType(saved);
}

}  // namespace
}  // namespace ZerovaGL
