// Meshes as scripts and models hand them to the polygon-device render
// context (positions, texture coordinates, colours and indices of any
// value, lists and strips, transformations, lights, environment images and
// materials of any value), collected and drawn at Flush into a view port of
// a small target: every call ends with a result code, an index past the
// vertices refuses the list, and nothing outside the view port changes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/fuzz/fuzz_input.h"
#include "render3d/material.h"
#include "render3d/polygon/standard_render_context.h"
#include "testing/fuzz_check.h"

using namespace ZerovaGL;
using nbx_test::Check;

namespace {

using render3d_fuzz::Input;

// Each run repaints the target and depth images, attaches them to the context with kView as the
// view port, sets all state from the input, submits one mesh and flushes it. The target is
// detached before its pixels are read back. The fixture is static, so images and context carry
// over from run to run, and whatever a run depends on has to be set again in that run.
constexpr i32 kWidth = 24;
constexpr i32 kHeight = 20;
constexpr u32 kCanary = 0xA5A5A5A5;
// Columns 4 to 17 and rows 3 to 14 of the 24 by 20 target, which leaves a margin on every side
// where a stray write shows.
const Rect kView{4, 3, 14, 12};

struct Fixture {
    Fixture() {
        (void)target.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0);
        (void)depth.CreateImage(kWidth, kHeight, formatZ, 32, 0, 1, 0);
        (void)texture.CreateImage(4, 4, formatARGB, 32, 0, 1, 0);
    }
    // Rows are stepped by pitchLine because a line may take more bytes than its pixels. If the
    // lock gives null, the loop ends before its first row.
    void Fill(ZGLSmartImage& image, u32 value) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        for (i32 y = 0; p && y < info.height; ++y)
            for (i32 x = 0; x < info.width; ++x)
                std::memcpy(p + y * info.pitchLine + 4 * x, &value, 4);
        (void)image.UnlockBuffer(ZGLImageObject::lockWrite);
    }
    // A null lock counts as a change, so an image that can't be read fails the run instead of
    // passing unexamined.
    bool OutsideUnchanged(ZGLSmartImage& image) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        bool same = p != nullptr;
        for (i32 y = 0; same && y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x) {
                // The far edges are exclusive: 4 + 14 = 18, so column 17 is inside and column 18
                // must still hold the canary.
                const bool inside =
                    x >= kView.x && x < kView.x + kView.w && y >= kView.y && y < kView.y + kView.h;
                u32 v;
                std::memcpy(&v, p + y * info.pitchLine + 4 * x, 4);
                if (!inside && v != kCanary)
                    same = false;
            }
        (void)image.UnlockBuffer(ZGLImageObject::lockRead);
        return same;
    }
    ZGLSmartImage target;
    ZGLSmartImage depth;
    ZGLSmartImage texture;
    // One context for the whole run: its queue's threads are made once.
    ZGLStandardRenderContext context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    Input in(data, size);
    ZGLStandardRenderContext& context = fixture.context;
    // Earlier runs drew into these same images, so both are refilled before they are attached.
    fixture.Fill(fixture.target, kCanary);
    fixture.Fill(fixture.depth, kCanary);
    Check(context.AttachTargetImage(&fixture.target, &fixture.depth, &kView) == 0);
    context.SetShadingFlag(in.Word());
    // A byte of 0x20 reads as 32 / 4 = 8, which becomes 32 in the first two fields and 128 in the
    // third.
    const S3DProjectionScreen screen{in.Number() * 4, in.Number() * 4, in.Number() * 16};
    (void)context.SetProjectionScreen(&screen, 1.0);
    S3DLightEntry light;
    light.kind = static_cast<u8>(in.Byte() % 9);
    light.colour = in.Word();
    light.brightness = in.Number();
    light.attenuation = in.Number();
    for (float& f : light.position)
        f = in.Number() * 8;
    for (float& f : light.direction)
        f = in.Number();
    light.angle = in.Number();
    light.gradation = in.Number();
    context.SetLightEntries(&light, 1);
    // The texture, now and then, as the environment image too.
    context.SetEnvironmentMappingImage((in.Byte() & 1) ? &fixture.texture : nullptr, 0);

    S3DMaterial material;
    S3DSurfaceAttribute surface;
    surface.flagsShading = in.Word();
    surface.colorBase = {in.Word(), in.Word()};
    // 0 to 299, which runs past 256, the top of the scale in S3DAddTransparency.
    surface.transparency = static_cast<i32>(in.Word() % 300);
    material.SetSurfaceAttribute(surface);
    material.SetTexture(&fixture.texture, 0, textureMain, 1.0f, 0);
    material.EnableBackSurfaceAttribute(in.Byte() & 1);

    const S3DMatrix m = {{{in.Number(), in.Number(), in.Number()},
                          {in.Number(), in.Number(), in.Number()},
                          {in.Number(), in.Number(), in.Number()}}};
    // Exhausted input reads as zeros, and the 20 then still keeps the mesh away from z = 0.
    const S3DVector t = {in.Number() * 4, in.Number() * 4, 20 + in.Number() * 4};
    const S3DColor colour = {in.Word(), in.Word()};
    (void)context.SetMatrixTransformation(&m, &t, &colour, in.Word() % 300);

    const u32 vertexCount = in.Byte() % 12;
    const u32 triangleCount = in.Byte() % 10;
    const u8 arrays = in.Byte();
    // The strip call below takes vertexCount as its number of triangles, and a strip of n
    // triangles uses n + 2 vertices. With vertexCount 11 the arrays therefore need 13 entries.
    std::vector<float> positions(4 * std::size_t{vertexCount + 2});
    std::vector<float> normals(positions.size());
    std::vector<float> uvs(2 * std::size_t{vertexCount + 2});
    std::vector<S3DColor> colours(vertexCount + 2);
    for (float& f : positions)
        f = in.Number() * 8;
    for (float& f : normals)
        f = in.Number();
    for (float& f : uvs)
        f = in.Number();
    for (S3DColor& c : colours)
        c = {in.Word(), in.Word()};
    std::vector<u32> indices(3 * std::size_t{triangleCount});
    bool outOfRange = false;
    for (u32& i : indices) {
        const u8 b = in.Byte();
        // With vertexCount 5, a byte of 7 gives index 7 and sets outOfRange; 0xFF takes a whole
        // word as the index instead.
        i = b == 0xFF ? in.Word() : b % 13;  // now and then past the vertex count
        outOfRange = outOfRange || i >= vertexCount;
    }
    S3DRenderBufferInterface* buffer = context.GetRenderBufferInterface();
    const float* n = (arrays & 1) ? normals.data() : nullptr;
    const float* uv = (arrays & 2) ? uvs.data() : nullptr;
    const S3DColor* c = (arrays & 4) ? colours.data() : nullptr;
    NBXError result;
    if (arrays & 8) {
        result = buffer->AddTriangleStrip(&material, 0, vertexCount, positions.data(), n, uv, c);
    } else {
        result = buffer->AddIndexedTriangleList(&material, 0, triangleCount, vertexCount,
                                                positions.data(), n, uv, c, indices.data());
        // The arrays have two spare vertices, so an index of vertexCount or vertexCount + 1 would
        // still read valid memory; this check is what reveals a list wrongly accepted.
        if (outOfRange && triangleCount > 0)
            Check(result == 1);
    }
    Check(result == 0 || result == 1);
    // Flush must succeed even when the mesh was refused. The material and the vertex arrays are
    // locals that are still alive here, while the queued mesh is drawn.
    Check(context.Flush() == 0);
    Check(context.DetachTargetImage() == 0);
    Check(fixture.OutsideUnchanged(fixture.target));
    return 0;
}
