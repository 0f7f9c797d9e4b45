// The polygon device's geometry stages and row drawers with arbitrary
// primitives: raw float bits for positions, normals, texture coordinates,
// plane axes, lights of every kind, shadow maps and the view with its
// environment image (NaN, infinities, huge and tiny values included),
// any material words, face blocks with any counts and indices; then the
// same primitive through ordering, drawing set-up (sprites included) and
// the ray-traced preparation, packing and primary rays. Whatever the input,
// nothing is read or written outside the arrays given and the stages
// return.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/system/processor.h"
#include "raster/e3d_device.h"
#include "raster/fuzz/fuzz_words.h"
#include "testing/fuzz_check.h"

namespace {

using raster_fuzz::Reader;

// Drives one primitive through a polygon device twice: first by preparation, projection and direct
// calls to the row drawers, then through sorting, drawing set-up and the ray-traced calls. The
// device carries the target, lights, view and drawing state from step to step, so these are set
// before the primitive is prepared. Both passes take their entries with the same stack heap, which
// is destroyed only after the last use of an entry. A stage that returns null or an error skips
// the steps that depend on it. The enabled processor type is changed for the run and put back on
// each way out.
constexpr i32 kWidth = 40, kHeight = 30;

// Colour and depth images of equal size, 40 by 30 pixels of 4 bytes: 160 bytes a row, 4800 in all.
// The descriptors point into this object's own vectors, so it must stay alive while the device is
// attached to it.
struct Target {
    std::vector<u32> pixels = std::vector<u32>(kWidth * kHeight);
    std::vector<u32> depth = std::vector<u32>(kWidth * kHeight, 0x7F000000u);
    E3DImageDescriptor image{};
    E3DImageDescriptor depthImage{};
    Target() {
        // The vectors are already filled when the constructor body runs, because their member
        // initialisers come first, so the data pointers taken here are final.
        for (auto [d, p] :
             {std::pair{&image, pixels.data()}, std::pair{&depthImage, depth.data()}}) {
            d->size = kE3DDescriptorSize;
            d->pixels = reinterpret_cast<u8*>(p);
            d->width = kWidth;
            d->height = kHeight;
            d->depth = 32;
            d->pitch = kWidth * 4;
            d->imageBytes = kWidth * kHeight * 4;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const u32 setup = in.Word();
    // The setting belongs to the process, not to the device, so it is saved first; without the
    // restore the next input would run under this one's choice. The choice is made before the
    // device is created, so that creation and drawing see the same one.
    const u32 saved = vksGetEnabledProcessorType();
    if ((setup & 1) == 0)
        vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
    E3DPolygonDevice* device = e3dCreatePolygonDevice();
    if (device == nullptr) {
        vksEnableProcessorType(saved);
        return 0;
    }
    Target target;
    const E3DProjection projection{in.Float(), in.Float(), in.Float()};
    NBXStackHeap heap = nbxStackHeapCreate(1 << 16, 1 << 16, 0);
    // The heap is tested first, so a failed heap skips the attach and everything that needs
    // either; the clean-up below still runs.
    if (heap != nullptr && device->entries.AttachTarget(device, &target.image, nullptr,
                                                        (setup & 2) ? &target.depthImage : nullptr,
                                                        &projection) == 0) {
        (void)device->entries.SetZClipRange(device, in.Float(), in.Float());
        device->entries.SetRenderFlags(device, in.Word());
        // Lights: up to four entries of raw words.
        E3DLightEntry lights[4] = {};
        // A shadow map of raw float depths for projected lights.
        float depths[4];
        for (float& f : depths)
            f = in.Float();
        E3DImageDescriptor map{};
        map.size = kE3DTextureSize;
        map.pixels = reinterpret_cast<u8*>(depths);
        // The map must fit the four floats of depths: two rows of 8 bytes are exactly 16. A width
        // of 1 uses the first float of each row and leaves the second as padding.
        map.width = 1 + static_cast<i32>(in.Word() % 2);
        map.height = 2;
        map.depth = 32;
        map.pitch = 8;
        E3DProjectedTexture projector{};
        for (auto& vector : projector.vectors)
            for (float& f : vector)
                f = in.Float();
        projector.texture = &map;
        projector.words[0] = in.Word();
        projector.words[1] = in.Word();
        const u32 lightCount = in.Word() % 5;
        for (u32 i = 0; i < lightCount; ++i) {
            const u32 type = in.Word();
            // The remainder would scramble the projected flag, so it is taken from the raw word
            // and added back. The rest stays in 0 to 8.
            lights[i].type = (type % 9) | (type & kE3DLightProjected);
            // Each light used gets the same projector, whether or not its type has the projected
            // flag, so the pointer is valid for any type.
            lights[i].extra = &projector;
            const u32 colour = in.Word();
            std::memcpy(lights[i].colour, &colour, 4);
            lights[i].value = in.Float();
            lights[i].start = in.Float();
            for (float& v : lights[i].vector)
                v = in.Float();
            for (float& v : lights[i].axis)
                v = in.Float();
            lights[i].angle = in.Float();
            lights[i].gradation = in.Float();
        }
        (void)device->entries.SetLightEntries(device, nullptr, lightCount, lights);

        E3DTexture* texture = e3dCreateTexture(0, 1 + static_cast<i32>(in.Word() % 8),
                                               1 + static_cast<i32>(in.Word() % 8), 32, 0);
        E3DSurfaceMaterial material{};
        material.flags = in.Word();
        material.defaultMultiplier = in.Word();
        material.defaultAdditive = in.Word();
        // One texture fills both slots, and may serve as the environment image too, yet it is
        // created once and so released once. Its sides are 1 to 8, never 0.
        material.mainTexture = texture;
        material.mainTextureFar = texture;
        material.lodDistance = in.Float();
        material.lodShift = static_cast<i32>(in.Word());
        material.blendWord1 = in.Word();
        material.blendWord2 = in.Word();
        material.ambient = static_cast<i32>(in.Word());
        material.diffusion = static_cast<i32>(in.Word());
        material.specular = static_cast<i32>(in.Word());
        material.specularSize = in.Word();
        material.transparency = static_cast<i32>(in.Word());
        material.angularTransparency = static_cast<i32>(in.Word());
        material.darkMultiplier = in.Word();
        material.darkAdditive = in.Word();
        // The view, with the texture as the device's environment image.
        E3DMatrix view{};
        for (auto& row : view.m)
            for (float& f : row)
                f = in.Float();
        const E3DViewExtra extra = {(setup & 4) ? texture : nullptr, {}};
        (void)device->entries.SetView(device, &view, &extra);

        // The primitive: a polygon, a mesh, a plane or a sprite.
        const u32 shape = in.Word();
        const u32 count = in.Word() % 9;
        // Polygons and meshes take 8 floats per vertex, 4 for the position and 4 for the normal.
        // The extra 16 keep the 12 floats of a plane and the 8 of a sprite in bounds when count is
        // 0.
        std::vector<float> floats(static_cast<size_t>(count) * 16 + 16);
        for (float& f : floats)
            f = in.Float();
        // Words of 64 bits keep the record aligned for its pointers, and the zero fill leaves
        // fields that a case doesn't set at 0. The 2048 bytes must hold the largest record, so
        // raising the limits on count or on the face words means checking this size again.
        std::vector<u64> block(256);
        auto* primitive = reinterpret_cast<E3DPrimitive*>(block.data());
        primitive->material = &material;
        primitive->count = count;
        switch (shape % 4) {
            case 0: {
                // This case has the two lowest bits of shape clear, so only bits 2, 3, 5 and 6 can
                // survive the mask: 0xFC gives 0x6C.
                primitive->kind = shape & 0x6E;  // polygon flags, never the mesh bit
                auto* v = e3dPrimitiveVertices(primitive);
                auto* vertices = const_cast<E3DPrimitiveVertex*>(v);
                for (u32 i = 0; i < count; ++i) {
                    vertices[i].position = &floats[8 * i];
                    vertices[i].normal = &floats[8 * i + 4];
                    vertices[i].extra[0] = in.Word();
                    vertices[i].extra[1] = in.Word();
                }
                break;
            }
            case 1: {
                // The lowest two bits of shape are 01 here, so the mask yields 1 or 5: a shape of
                // 13 gives 5.
                primitive->kind = kE3DPrimitiveMesh | (shape & 0x7);
                auto* mesh = const_cast<E3DPrimitiveMesh*>(e3dPrimitiveMesh(primitive));
                mesh->positions = floats.data();
                mesh->normals = floats.data() + 4 * count;
                // The mesh record is followed by two words per vertex and then by the face block,
                // which therefore starts at word 2 * count.
                auto* records = reinterpret_cast<u32*>(mesh + 1);
                for (u32 i = 0; i < 2 * count; ++i)
                    records[i] = in.Word();
                // The face block: words from the input, its size held to
                // what is there.
                u32* faces = records + 2 * count;
                const u32 words = 2 + in.Word() % 24;
                faces[0] = words * 4;
                // The face count is drawn apart from the block's size, so the two may disagree:
                // with words at 2 the block has no room for a face, yet up to five may be claimed.
                faces[1] = in.Word() % 6;
                // Each word may be read as a vertex count or as an index. Values of 8 to 11 are
                // out of range as indices for any mesh made here, since count is at most 8.
                for (u32 i = 2; i < words; ++i)
                    faces[i] = in.Word() % 12;
                break;
            }
            case 2: {
                primitive->kind = kE3DPrimitivePlane;
                auto* plane = reinterpret_cast<E3DPrimitivePlane*>(primitive + 1);
                plane->origin = &floats[0];
                plane->axisA = &floats[4];
                plane->axisB = &floats[8];
                plane->fogDensity = in.Float();
                plane->fogColour = in.Word();
                break;
            }
            default: {
                primitive->kind = kE3DPrimitiveSprite;
                auto* sprite = reinterpret_cast<E3DPrimitiveSprite*>(primitive + 1);
                sprite->position = &floats[0];
                sprite->size = &floats[4];
                sprite->opacity = static_cast<i32>(in.Word());
                break;
            }
        }
        // Projection replaces the prepared entry, and either call may return null, hence the two
        // tests. The primitive's arrays are declared outside the switch, so they are still alive
        // in all the later stages.
        E3DRenderEntry* entry = device->entries.PreparePrimitive(device, heap, primitive);
        if (entry != nullptr)
            entry = device->entries.ProjectEntry(device, heap, entry);
        if (entry != nullptr) {
            const u32 modulation[2] = {in.Word(), in.Word()};
            (void)device->entries.ModulateEntry(device, entry, modulation,
                                                static_cast<i32>(in.Word()));
            ZGLRect bounds;
            (void)device->entries.GetEntriesBounds(device, &bounds, &entry, 1);
            // Attaching must succeed for any material words, and even when no texture could be
            // created.
            nbx_test::Check(e3dAttachDrawTargets(device, &material, texture, nullptr) == 0);
            device->drawMode = 1 + in.Word() % 4;
            device->polygonFogDensity = in.Float();
            // The row drawers take only the device, so the mesh entry is handed over in
            // currentMesh. A polygon needs at least three projected points before it can be scan
            // converted.
            if ((entry->kind & kE3DPrimitiveMesh) != 0) {
                device->currentMesh = entry;
                (void)e3dDrawMeshPolygonsX87(device);
            } else if (entry->outputCount >= 3 && entry->projectedPoints != nullptr) {
                const ZGLRect clip{0, 0, kWidth - 1, kHeight - 1};
                // The edge table belongs to the device and has to be filled before the span
                // drawers run, so a null result skips them. The clip ends at 39 and 29, the
                // target's last column and row.
                if (e3dScanConvertPolygon(device->imageDevice.edgeTable, &clip, entry->outputCount,
                                          entry->projectedPoints, entry->colourPairs,
                                          nullptr) != nullptr) {
                    // Exactly one set-up runs before the spans are drawn: texture mapping for
                    // textured entries, otherwise the depth plane.
                    if ((entry->kind & kE3DPrimitiveTextured) != 0)
                        (void)e3dSetUpTextureMapping(device, entry->block2.origin,
                                                     entry->block3.vector, entry->block4.vector);
                    else
                        e3dSetUpDepthPlane(device, entry->plane, entry->plane[3]);
                    (void)e3dDrawSpansX87(device);
                    (void)e3dDrawSpansDepthReadOnlyX87(device);
                    (void)e3dDrawFoggedSpansX87(device);
                }
            }
        }
        // The rest of a frame: ordering (faces included) and the drawing
        // set-up, then the ray-traced form of the preparation, its packets
        // and the primary rays.
        if (entry != nullptr) {
            (void)device->entries.SortEntries(device, &entry, 1, 3);
            if (device->entries.PrepareDraw(device, entry) == 0)
                (void)device->entries.DrawPrepared(device);
        }
        const E3DRayTracingParameter ray{in.Word(), in.Float(), in.Float(), in.Word() % 4,
                                         in.Word() % 8};
        (void)device->entries.SetRayTracingParameter(device, &ray);
        u32 lists = 0;
        // Prepared afresh from the same primitive, so this pass runs even when the first one gave
        // no entry.
        E3DRenderEntry* rayEntry =
            device->entries.PreparePrimitiveEx(device, heap, primitive, &lists);
        if (rayEntry != nullptr) {
            (void)device->entries.SortEntries(device, &rayEntry, 1, 3);
            (void)device->entries.RenderRayTraced(device, heap, &rayEntry, 1, &rayEntry, 1,
                                                  &rayEntry, 1);
            (void)device->entries.BeginBands(device, nullptr);
            (void)device->entries.CastPrimaryRays(device, nullptr);
        }
        if (texture != nullptr)
            (void)e3dReleaseTexture(texture);
    }
    if (heap != nullptr)
        nbxStackHeapDestroy(heap);
    (void)device->entries.Destroy(device);
    // Restored only after the device is gone, so its whole life passes under one processor choice.
    vksEnableProcessorType(saved);
    return 0;
}
