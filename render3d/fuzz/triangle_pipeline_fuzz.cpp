// Meshes as models and scripts pass them (positions, texture coordinates,
// colours and indices of any value, lights and fog of any value) lit by
// the vertex shader and drawn by the software rasteriser into a small
// target: every call ends, and nothing outside the clip rectangle of the
// target or the z-buffer changes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render3d/fuzz/fuzz_input.h"
#include "render3d/material.h"
#include "render3d/render_records.h"
#include "render3d/shading/rendering_shader.h"
#include "render3d/software/pixel_stages.h"
#include "render3d/software/triangle_pipeline.h"
#include "testing/fuzz_check.h"

using namespace ZerovaGL;
using nbx_test::Check;

namespace {

using render3d_fuzz::Input;

// A mesh, lights, fog and a surface are read, and ShadeVertices turns them into lit colours. The
// rasteriser is then driven by hand: S3DChoosePipeline picks the stages, S3DSetupTriangle prepares
// a record for one triangle, and S3DDrawNextRow is called until no row is left. Target and job
// hold plain pointers into local vectors, which must not be resized while drawing. The final
// comparison of the border runs even when no pipeline was chosen.
constexpr i32 kWidth = 24;
constexpr i32 kHeight = 20;
constexpr u32 kCanary = 0xA5A5A5A5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const u64 shadingFlags = (u64{in.Word()} | (u64{in.Byte()} << 32)) & ~u64{0xFF00000000};
    const u32 vertexCount = in.Byte() % 16;
    const u32 triangleCount = in.Byte() % 12;
    std::vector<float> positions(4 * std::size_t{vertexCount});
    std::vector<float> normals(4 * std::size_t{vertexCount});
    std::vector<float> uv(2 * std::size_t{vertexCount});
    std::vector<S3DColor> colours(vertexCount);
    std::vector<S3DColor> lit(vertexCount);
    for (float& f : positions)
        f = in.Number() * 8;
    for (u32 v = 0; v < vertexCount; ++v)
        positions[v * 4 + 2] += 40.0f;  // mostly in front of the eye
    for (float& f : normals)
        f = in.Number() * 8;
    for (float& f : uv)
        f = in.Number() * 8;
    for (S3DColor& c : colours)
        c = {in.Word(), in.Word()};
    std::vector<u32> indices(3 * std::size_t{triangleCount});
    for (u32& i : indices) {
        const u8 b = in.Byte();
        // vertexCount is at most 15, so results of 15 and 16 are out of range for every mesh. The
        // list isn't filtered before it reaches S3DSetupTriangle.
        i = b == 0xFF ? in.Word() : b % 17;  // now and then past the vertex count
    }

    // Lighting with lights and fog of any value.
    S3DRenderingShader shader;
    // With no lights data() may be null, and SetLights then gets a count of 0.
    std::vector<S3DLightEntry> lights(in.Byte() % 5);
    for (S3DLightEntry& e : lights) {
        const u8 kinds[] = {1, 2, 4, 6, 8, 3};
        e.kind = kinds[in.Byte() % 6];
        e.colour = in.Word();
        e.brightness = in.Number() * 8;
        e.attenuation = in.Number() * 8;
        for (float& f : e.position)
            f = in.Number() * 8;
        for (float& f : e.direction)
            f = in.Number() * 8;
        e.angle = in.Number() * 8;
        e.gradation = in.Number() * 8;
    }
    shader.SetLights(lights.data(), static_cast<u32>(lights.size()));
    shader.SetFog(in.Word(), in.Number() * 8, in.Number() * 8);
    shader.EnableFog(in.Byte() & 1);
    S3DSurfaceAttribute surface;
    surface.flagsShading = shadingFlags;
    surface.colorBase = {in.Word(), in.Word()};
    surface.colorShade = {in.Word(), in.Word()};
    // Raw words, so these can be negative or far beyond any sensible strength.
    surface.ambient = static_cast<i32>(in.Word());
    surface.diffusion = static_cast<i32>(in.Word());
    surface.specular = static_cast<i32>(in.Word());
    surface.transparency = static_cast<i32>(in.Word());
    surface.deepness = static_cast<i32>(in.Word());
    // Bit 1 gives the shader vertex colours, 2 attaches the z-buffer, 4 hands the lit colours to
    // the job and 8 turns on the texture.
    const u8 which = in.Byte();
    shader.ShadeVertices(lit.data(), surface, normals.data(), positions.data(),
                         (which & 1) ? colours.data() : nullptr, vertexCount);

    // A target with a canary border around the clip rectangle.
    std::vector<u32> pixels(kWidth * kHeight, kCanary);
    // 1e30 is both the starting depth and the canary for the border.
    std::vector<float> depth(kWidth * kHeight, 1e30f);
    S3DSoftwareRasterTarget target;
    target.targetBase = reinterpret_cast<u8*>(pixels.data());
    target.targetPitch = kWidth * 4;
    if (which & 2) {
        target.depthBase = reinterpret_cast<u8*>(depth.data());
        target.depthPitch = kWidth * 4;
    }
    // All four bounds are inclusive: columns 2 to 21 and rows 3 to 18 may change, leaving two
    // columns on either side, three rows above and one below.
    target.clip = {2, 3, kWidth - 3, kHeight - 2};
    target.centerX = static_cast<float>(in.Byte() % kWidth);
    target.centerY = static_cast<float>(in.Byte() % kHeight);
    target.focalLength = in.Number() * 8;
    target.nearClip = in.Number() * 8;

    S3DMaterial material;
    S3DSurfaceAttribute materialSurface;
    // The material has no texture image, so texture_mapping is taken out here and the texture
    // stages are filled in by hand further down.
    materialSurface.flagsShading = shadingFlags & ~texture_mapping;
    material.SetSurfaceAttribute(materialSurface);
    S3DSoftwareJob job;
    job.triangleCount = triangleCount;
    job.material = &material;
    // 0 to 257, one step past 256.
    job.opacity = in.Byte() % 258;
    job.positions = positions.data();
    job.normals = normals.data();
    job.textureCoordinates = uv.data();
    job.colours = (which & 4) ? lit.data() : nullptr;
    job.indices = indices.data();
    // Indices may be any value, so this count is what tells the setup which of them are usable.
    job.vertexCount = vertexCount;

    S3DSoftwarePixelPipeline pipeline;
    S3DSoftwareTextureLock lock;
    if (S3DChoosePipeline(pipeline, lock, job, target.depthBase != nullptr)) {
        // A texture of any power-of-two size up to 8 x 8, for every stage.
        std::vector<u32> texels(64);
        for (u32& t : texels)
            t = in.Word();
        if (which & 8) {
            pipeline.materialFlags |= texture_mapping;
            pipeline.texture = S3DTextureStageFor(shadingFlags);
            // Each side is 1, 2, 4 or 8, so the 64 texels cover even the largest texture. The
            // description must be complete before the next statement, which picks the format stage
            // from its formatFlags.
            pipeline.textureDescription = {in.Word(), 1 << (in.Byte() % 4), 1 << (in.Byte() % 4),
                                           32, reinterpret_cast<const u8*>(texels.data())};
            pipeline.format = S3DFormatStageFor(pipeline.textureDescription.formatFlags);
            if (job.colours)
                pipeline.colour = S3DColourStage();
        }
        S3DSoftwareTriangleSetup record;
        S3DSoftwareSpanContext context;
        // Must come before the first row is drawn; the full target width is more than the 20
        // columns the clip rectangle lets through.
        context.SizeSpans(kWidth);
        // Also tries t = triangleCount, one past the last triangle; for an empty mesh that is the
        // only one tried.
        for (u32 t = 0; t < triangleCount + 1; ++t) {
            if (!S3DSetupTriangle(record, pipeline, target, job, t))
                continue;
            while (S3DDrawNextRow(record, context)) {
            }
            // The same record is set up again for the next triangle, so it must no longer hold any
            // rows once drawing has ended.
            Check(record.holdsRows.load() == 0);
        }
    }

    for (i32 y = 0; y < kHeight; ++y)
        for (i32 x = 0; x < kWidth; ++x) {
            const bool inside = x >= target.clip.left && x <= target.clip.right &&
                                y >= target.clip.top && y <= target.clip.bottom;
            // The depth comparison is made even without an attached z-buffer, when the array must
            // simply be untouched.
            if (!inside) {
                Check(pixels[y * kWidth + x] == kCanary);
                Check(depth[y * kWidth + x] == 1e30f);
            }
        }
    return 0;
}
