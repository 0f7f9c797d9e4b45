// The device's light records: ambient sums, fog, and the derived
// directional, point, spot and tint light arrays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/device/device_memory.h"
#include "raster/device/polygon_device_internal.h"

namespace e3d_detail {
namespace {

u32 TypeOf(const E3DLightEntry& entry) {
    // The low four bits hold the kind of light; masking lets an entry match its kind whatever the
    // higher bits say.
    return entry.type & 15;
}

// Nearest integer of a long double, held inside +-2^40 so that no
// conversion is undefined (NaN counts as 0).
i64 RoundClamped(long double value) {
    // This has to come before the clamp, which would pass NaN through to llround.
    if (std::isnan(value))
        return 0;
    value = std::clamp(value, -1099511627776.0L, 1099511627776.0L);
    return std::llround(value);
}

// Colour byte x round(intensity x 256) >> 8, held in 0 .. 0x7FFF.
i16 LightColour(u8 byte, i64 intensity) {
    // With the intensity held to 2^40 by RoundClamped, the product stays below 2^48 and cannot
    // overflow. A byte of 200 at intensity 1.5 (384) gives 76800 >> 8 = 300, so results above 255
    // are allowed; a negative intensity ends at 0.
    const i64 product = (static_cast<i64>(byte) * intensity) >> 8;
    return static_cast<i16>(std::clamp<i64>(product, 0, 0x7FFF));
}

// Fills a directional record; false for a direction of zero (or non-finite)
// length, which has no direction to light from.
bool DeriveDirectional(E3DDirectionalLight& out, const E3DLightEntry& entry) {
    const long double x = entry.vector[0], y = entry.vector[1], z = entry.vector[2];
    const long double length = std::sqrt(x * x + y * y + z * z);
    // Written as !(length > 0) so that NaN fails too. Nothing has been stored in `out` yet, so the
    // caller can use the same slot for the next light.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    // Scales the direction to length 256. For (0, 3, 4) the length is 5 and the factor 51.2,
    // giving 0, 153.6, 204.8: the integer form stores 0, 154, 205 and the float form keeps the
    // fractions.
    const long double factor = 256.0L / length;
    const long double scaled[3] = {x * factor, y * factor, z * factor};
    const i64 intensity = RoundClamped(static_cast<long double>(entry.value) * 256);
    for (int i = 0; i < 3; ++i) {
        out.direction[i] = static_cast<i16>(RoundClamped(scaled[i]));
        out.colour[i] = LightColour(entry.colour[i], intensity);
        out.directionF[i] = static_cast<float>(scaled[i]);
    }
    out.directionF[3] = 0;
    if ((entry.type & kE3DLightProjected) != 0 && entry.extra != nullptr) {
        const auto* projected = static_cast<const E3DProjectedTexture*>(entry.extra);
        std::memcpy(out.projector, projected->vectors, sizeof(out.projector));
        // Points into the record's own copy, so making it unit length leaves the caller's texture
        // description unchanged.
        float* axis = out.projector[1];
        const long double axisLength = std::sqrt(static_cast<long double>(axis[0]) * axis[0] +
                                                 static_cast<long double>(axis[1]) * axis[1] +
                                                 static_cast<long double>(axis[2]) * axis[2]);
        // An axis without a usable length stays as given instead of being divided by zero.
        if (axisLength > 0 && std::isfinite(axisLength)) {
            for (int i = 0; i < 3; ++i)
                axis[i] = static_cast<float>(axis[i] / axisLength);
        }
        std::memcpy(out.projectorV, projected->vectors[4], sizeof(out.projectorV));
        out.projectorTexture = projected->texture;
        out.projectorWords[0] = projected->words[0];
        out.projectorWords[1] = projected->words[1];
        // The dot product of the axis with the step from vector 0 to vector 2, which is the signed
        // distance between them along the axis. It must follow the normalising: axis (0, 0, 2)
        // becomes (0, 0, 1), and a step of (5, 0, 10) then gives 10, not 20.
        float distance = 0;
        for (int i = 0; i < 3; ++i)
            distance += axis[i] * (out.projector[2][i] - out.projector[0][i]);
        out.projectorDistance = distance;
    }
    return true;
}

// A unit copy of a vector; one of length 0 (or not finite) is kept as given.
void CopyUnit(float* out, const float* v) {
    // Widened before squaring, since a component of 1e20 squares to 1e40, which a float cannot
    // hold.
    const long double length =
        std::sqrt(static_cast<long double>(v[0]) * v[0] + static_cast<long double>(v[1]) * v[1] +
                  static_cast<long double>(v[2]) * v[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = length > 0 && std::isfinite(length) ? static_cast<float>(v[i] / length) : v[i];
}

// Here the entry's value is the range, not an intensity, so the colour bytes are taken over
// unscaled, unlike those of a directional light.
void DerivePoint(E3DPointLight& out, const E3DLightEntry& entry) {
    std::memcpy(out.position, entry.vector, sizeof(out.position));
    out.range = entry.value;
    for (int i = 0; i < 3; ++i)
        out.colour[i] = entry.colour[i];
    out.pad = 0;
}

// The point part supplies position, range and colour; the spot adds its unit axis and cone values.
void DeriveSpot(E3DSpotLight& out, const E3DLightEntry& entry) {
    DerivePoint(out.point, entry);
    CopyUnit(out.axis, entry.axis);
    out.angle = entry.angle;
    out.gradation = entry.gradation;
    out.pad = 0;
}

void DeriveTint(E3DTintLight& out, const E3DLightEntry& entry) {
    std::memcpy(out.position, entry.vector, sizeof(out.position));
    CopyUnit(out.axis, entry.axis);
    // Stored as a reciprocal: a value of 4 gives a factor of 0.25.
    out.factor = 1.0f / entry.value;
    for (int i = 0; i < 3; ++i)
        out.colour[i] = entry.colour[i];
    out.pad = 0;
    out.pad2 = 0;
}

// Makes the array of the lights of one type (owned by the device) and
// returns how many it holds.
template <class Record, class Derive>
u32 BuildArray(E3DPolygonDevice* device, const E3DLightEntry* entries, u32 count, u32 type,
               Record*& array, void*& block, Derive derive) {
    // Counting first lets the block be sized for this kind alone, and a kind that does not occur
    // allocates nothing.
    u32 wanted = 0;
    for (u32 n = 0; n < count; ++n)
        wanted += TypeOf(entries[n]) == type ? 1 : 0;
    if (wanted == 0)
        return 0;
    array = static_cast<Record*>(
        AllocateAligned(device->heap, u64{wanted} * sizeof(Record) + 32, 16, &block));
    // A failed allocation reports 0 lights, so the count the caller stores never promises records
    // behind a null array.
    if (array == nullptr)
        return 0;
    u32 written = 0;
    for (u32 n = 0; n < count; ++n) {
        if (TypeOf(entries[n]) == type)
            derive(array[written++], entries[n]);
    }
    return written;
}

}  // namespace
}  // namespace e3d_detail

// Replaces all light state of the device. The first pass sums ambient light, sets fog and counts
// directional and point lights; then the old arrays are freed and new ones built. The result is 0
// even when an array cannot be allocated; that kind then simply has a count of 0.
extern "C" i32 e3dSetLightEntries(E3DPolygonDevice* device, const void*, u32 count,
                                  const E3DLightEntry* entries) {
    using namespace e3d_detail;
    // Everything is reset first because the loop below adds to the sums, and kinds absent from the
    // new list must not keep their old values.
    std::memset(device->ambientSum, 0, sizeof(device->ambientSum));
    device->directionalCount = 0;
    device->pointCount = 0;
    device->spotCount = 0;
    device->tintCount = 0;
    device->fogFactor = 0;
    device->fogStart = 0;
    for (int i = 0; i < 3; ++i)
        device->ambientWeight[i] = 256;
    // A null list counts as empty, so it removes all lights whatever count was passed.
    if (entries == nullptr)
        count = 0;

    u32 directional = 0;
    u32 points = 0;
    for (u32 n = 0; n < count; ++n) {
        const E3DLightEntry& entry = entries[n];
        switch (TypeOf(entry)) {
            case kE3DLightPoint:
                ++points;
                break;
            case kE3DLightDirectional:
                ++directional;
                break;
            case kE3DLightAmbient:
                // Ambient lights add up in 16 bits, so several together may pass 255.
                for (int i = 0; i < 3; ++i)
                    device->ambientSum[i] =
                        static_cast<u16>(device->ambientSum[i] + entry.colour[i]);
                break;
            case kE3DLightWeightedAmbient:
                for (int i = 0; i < 3; ++i) {
                    // The weight counts in 1/256 steps. At the 256 set above, a byte of 127 adds
                    // (128 * 256) >> 8 = 128.
                    const u32 added = ((entry.colour[i] + 1u) * device->ambientWeight[i]) >> 8;
                    device->ambientSum[i] = static_cast<u16>(device->ambientSum[i] + added);
                }
                break;
            case kE3DLightFog:
                // Fog is overwritten, not summed, so the last fog entry of the list wins. A value
                // of 64 gives a factor of 4.
                device->fogFactor = 256.0f / entry.value;
                device->fogStart = entry.start;
                for (int i = 0; i < 3; ++i)
                    device->fogColour[i] = entry.colour[i];
                break;
            // Spot and tint lights pass through here; BuildArray counts them itself.
            default:
                break;
        }
    }

    // A CopyState copy points into its source's arrays and owns none.
    FreeAligned(device->heap, device->directionalLights, device->directionalBlock);
    // Freeing also nulls the array pointer, so a kind that is not rebuilt below leaves no dangling
    // array.
    FreeAligned(device->heap, device->pointLights, device->pointBlock);
    FreeAligned(device->heap, device->spotLights, device->spotBlock);
    FreeAligned(device->heap, device->tintLights, device->tintBlock);
    if (directional != 0) {
        // Sized for all entries of the list, which is at least as many as the directional ones;
        // the product is taken in 64 bits so it cannot wrap.
        device->directionalLights = static_cast<E3DDirectionalLight*>(
            AllocateAligned(device->heap, u64{count} * sizeof(E3DDirectionalLight) + 32, 16,
                            &device->directionalBlock));
        u32 written = 0;
        // `written` advances only when a direction was usable, so refused lights leave no gap:
        // three entries, one with a zero direction, give two records. A failed allocation skips
        // the loop.
        for (u32 n = 0; n < count && device->directionalLights != nullptr; ++n) {
            if (TypeOf(entries[n]) == kE3DLightDirectional &&
                DeriveDirectional(device->directionalLights[written], entries[n]))
                ++written;
        }
        device->directionalCount = device->directionalLights != nullptr ? written : 0;
    }
    if (points != 0) {
        device->pointLights = static_cast<E3DPointLight*>(AllocateAligned(
            device->heap, u64{count} * sizeof(E3DPointLight) + 32, 16, &device->pointBlock));
        u32 written = 0;
        for (u32 n = 0; n < count && device->pointLights != nullptr; ++n) {
            const E3DLightEntry& entry = entries[n];
            if (TypeOf(entry) == kE3DLightPoint)
                DerivePoint(device->pointLights[written++], entry);
        }
        device->pointCount = device->pointLights != nullptr ? written : 0;
    }
    // These run after the frees above, since BuildArray overwrites the array and block pointers
    // without releasing what they held.
    device->spotCount = BuildArray(device, entries, count, kE3DLightSpot, device->spotLights,
                                   device->spotBlock, DeriveSpot);
    device->tintCount = BuildArray(device, entries, count, kE3DLightTint, device->tintLights,
                                   device->tintBlock, DeriveTint);
    return 0;
}
