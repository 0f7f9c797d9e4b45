// The polygon-device context's lights: the stored lights, shadow maps,
// ambient colour and fog turned into the devices' light entries in view
// space; and the environment image that materials with flag 0x4000 map.
#include <cmath>
#include <cstring>
#include <new>

#include "raster/texture/image_texture.h"
#include "render3d/polygon/render_polygon_interface.h"

namespace ZerovaGL {

namespace {

// R, G, B bytes of a B, G, R, A colour word.
void ColourBytes(u32 bgra, u8 out[4]) {
    // For 0x00FF8040 this gives 0xFF, 0x80, 0x40: red sits in bits 16 to 23 and blue in the lowest
    // byte. The word's top byte is dropped and the fourth output byte is zero.
    out[0] = static_cast<u8>(bgra >> 16);
    out[1] = static_cast<u8>(bgra >> 8);
    out[2] = static_cast<u8>(bgra);
    out[3] = 0;
}

S3DVector Rotate(const S3DMatrix& m, const float v[3]) {
    return m * S3DVector{v[0], v[1], v[2]};
}

// Narrows the doubles to floats and zeroes the fourth one, so all four floats of the output are
// set.
void Store(float out[4], const S3DVector& v) {
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
    out[3] = 0;
}

}  // namespace

// Starts from nothing each time and reads the state kept by the base class, so a setter has to
// store its new value there before calling this. Entries are added in the order directional, point
// and spot, tint, ambient, fog, and the finished list then goes to both devices.
void ZGLRenderPolygonInterface::RebuildLights() {
    lightEntries.RemoveAll();
    // projectedTextures owns these records, and light entries only point at them through `extra`.
    // The entry list is therefore emptied together with them.
    for (u32 i = 0; i < projectedTextures.GetLength(); ++i)
        delete projectedTextures[i];
    projectedTextures.RemoveAll();
    const S3DMatrix& view = cameraRotation;
    const S3DVector& eye = cameraPosition;
    // A point is rotated first and the camera position subtracted afterwards, so cameraPosition is
    // taken along the rotated axes. Directions go through Rotate alone, because moving the camera
    // must not change them.
    auto viewPoint = [&](const float p[3]) {
        const S3DVector r = Rotate(view, p);
        return S3DVector{r.x - eye.x, r.y - eye.y, r.z - eye.z};
    };
    // The shadow map a light casts, as the device's projected texture.
    auto projectedOf = [&](const S3DLightEntry& light) -> E3DProjectedTexture* {
        // The first map whose id equals the light's index and which has an image is used. With no
        // match the result is null and the light casts no shadow.
        for (u32 i = 0; i < shadowMaps.GetLength(); ++i) {
            const S3DShadowMapEntry& map = shadowMaps[i];
            if (map.id != static_cast<i32>(light.index) || !map.image)
                continue;
            auto* record = new (std::nothrow) E3DProjectedTexture{};
            // The record is owned by the array once Add succeeds; if either step fails it is
            // deleted here, and the light is still added, without its projected texture.
            if (!record || projectedTextures.Add(record) < 0) {
                delete record;
                return nullptr;
            }
            // Eye and origin are points and take the full view transformation; axis and the two
            // steps are directions and are only rotated.
            Store(record->vectors[0], viewPoint(map.view.eye));
            S3DVector axis = Rotate(view, map.view.axis);
            // The axis is made unit length, so (0, 0, 2) becomes (0, 0, 1). A zero axis is kept as
            // it is, which avoids dividing by zero.
            const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            if (length > 0)
                axis = {axis.x / length, axis.y / length, axis.z / length};
            Store(record->vectors[1], axis);
            Store(record->vectors[2], viewPoint(map.view.origin));
            Store(record->vectors[3], Rotate(view, map.view.stepX));
            Store(record->vectors[4], Rotate(view, map.view.stepY));
            record->texture = e3dTextureOfImage(map.image);
            // The two gaps are copied as raw four-byte patterns into the words, without numeric
            // conversion.
            std::memcpy(&record->words[0], &map.view.fixedGap, 4);
            std::memcpy(&record->words[1], &map.view.variableGap, 4);
            return record;
        }
        return nullptr;
    };
    // The callers ignore the result: an entry that cannot be stored is left out and the remaining
    // lights are still built.
    auto add = [&](const E3DLightEntry& entry) { return lightEntries.Add(entry) >= 0; };

    for (u32 i = 0; i < directionalLights.GetLength(); ++i) {
        const S3DLightEntry& light = directionalLights[i];
        E3DLightEntry entry{};
        entry.type = kE3DLightDirectional;
        ColourBytes(light.colour, entry.colour);
        entry.value = light.brightness;
        float direction[4];
        Store(direction, Rotate(view, light.direction));
        // The size copied is that of the entry's field, which must not exceed the 16 bytes of the
        // local buffer.
        std::memcpy(entry.vector, direction, sizeof(entry.vector));
        // The projected bit and the pointer are set together, so an entry with the bit has a
        // record behind it.
        if (E3DProjectedTexture* projected = projectedOf(light)) {
            entry.type |= kE3DLightProjected;
            entry.extra = projected;
        }
        (void)add(entry);
    }
    // Point, spot and tint lights: the position in view space; spot and
    // tint lights also their axis.
    auto positional = [&](const S3DLightEntry& light, u32 type) {
        E3DLightEntry entry{};
        entry.type = type;
        ColourBytes(light.colour, entry.colour);
        entry.value = light.brightness;
        float v[4];
        Store(v, viewPoint(light.position));
        std::memcpy(entry.vector, v, sizeof(entry.vector));
        // A point light keeps the zeros of its initialiser for axis, angle and gradation.
        if (type != kE3DLightPoint) {
            Store(v, Rotate(view, light.direction));
            std::memcpy(entry.axis, v, sizeof(entry.axis));
            entry.angle = light.angle;
            entry.gradation = light.gradation;
        }
        (void)add(entry);
    };
    for (u32 i = 0; i < pointLights.GetLength(); ++i)
        positional(pointLights[i],
                   pointLights[i].kind == kLightSpot ? kE3DLightSpot : kE3DLightPoint);
    for (u32 i = 0; i < tintLights.GetLength(); ++i)
        positional(tintLights[i], kE3DLightTint);
    // Only the colour bits count: 0xFF000000 is black and adds no ambient entry.
    if (ambientColour & 0xFFFFFF) {
        E3DLightEntry entry{};
        entry.type = kE3DLightAmbient;
        ColourBytes(ambientColour, entry.colour);
        (void)add(entry);
    }
    if (fogEnabled) {
        E3DLightEntry entry{};
        entry.type = kE3DLightFog;
        ColourBytes(fogColour, entry.colour);
        // Fog is given as a start and a span: near 100 and far 500 store a start of 100 and a
        // value of 400.
        entry.value = static_cast<float>(fogFar - fogNear);
        entry.start = static_cast<float>(fogNear);
        (void)add(entry);
    }
    const u32 count = lightEntries.GetLength();
    if (device)
        (void)device->entries.SetLightEntries(device, nullptr, count, lightEntries.GetData());
    // QueueDevice makes the queue's device if there is none yet, so the lights can be set before
    // the first mesh; if none can be made the queue is skipped.
    if (QueueDevice())
        (void)queue.SetLights(count, lightEntries.GetData());
}

// Without an image the texture passed is null. Both devices get the same extra, but only the
// context's own device has its view matrix set here.
void ZGLRenderPolygonInterface::ApplyEnvironment() {
    // The texture lives with the image, which the caller keeps.
    const E3DViewExtra extra = {environmentImage1 ? e3dTextureOfImage(environmentImage1) : nullptr,
                                {}};
    if (device) {
        // The context never turns this device's view.
        const E3DMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        (void)device->entries.SetView(device, &identity, &extra);
    }
    if (QueueDevice())
        (void)queue.SetViewExtra(extra);
}

// Both steps work from stored state alone, so this can be run after each attachment without the
// caller setting anything again.
void ZGLRenderPolygonInterface::RestoreDeviceState() {
    RebuildLights();
    ApplyEnvironment();
}

void ZGLRenderPolygonInterface::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    // The base class stores the image first, since ApplyEnvironment reads it from there.
    S3DRenderParameterContext::SetEnvironmentMappingImage(image, flags);
    ApplyEnvironment();
}

void ZGLRenderPolygonInterface::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    S3DRenderParameterContext::SetLightEntries(entries, count);
    RebuildLights();
}

NBXError ZGLRenderPolygonInterface::SetShadowMap(i32 id, ZGLImageObject* image,
                                                 const S3DShadowView* view, ZGLImageObject* depth) {
    // The lights are rebuilt whatever the base class returns, and its result is handed on
    // unchanged.
    const NBXError result = S3DRenderParameterContext::SetShadowMap(id, image, view, depth);
    RebuildLights();
    return result;
}

void ZGLRenderPolygonInterface::SetFog(u32 colour, double nearZ, double farZ) {
    S3DRenderParameterContext::SetFog(colour, nearZ, farZ);
    RebuildLights();
}

void ZGLRenderPolygonInterface::EnableFog(bool enable) {
    // The fog is an entry of the light list, so switching it on or off means building the list
    // again.
    S3DRenderParameterContext::EnableFog(enable);
    RebuildLights();
}

// Lights are kept in view space: a new camera moves them.
void ZGLRenderPolygonInterface::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    // The base class must have the new camera before the rebuild, which turns lights and shadow
    // map vectors with it.
    S3DRenderParameterContext::SetCamera(rotation, position);
    RebuildLights();
}

}  // namespace ZerovaGL
