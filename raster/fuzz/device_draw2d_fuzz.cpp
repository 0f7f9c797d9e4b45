// The device's 2-D preparations and executors with arbitrary arguments:
// lines, rectangles, ellipses and polygons with any coordinates, colour,
// opacity and mode; image drawings with any flags, position, source clip,
// transform (raw float bits), vertices and source depth, on targets of
// every depth under any clip and origin. Whatever the input, nothing is
// written outside the target and preparation results stay within 0, 1, 3.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/fuzz/fuzz_words.h"
#include "testing/fuzz_check.h"

namespace {

using raster_fuzz::Reader;

// Builds a small target image and a depth image, attaches them to a fresh image device and runs
// one operation, picked by the input, through the device's entry table. Preparation comes first
// and the executors follow, taking nothing but the device. The image drawing executes and destroys
// the device in its own branch, while the four shapes share one check and both paint executors. A
// single Reader feeds all the choices, so the order of the reads decides what a given input means.
constexpr u32 kDepths[] = {1, 8, 16, 24, 32};
constexpr i32 kWidth = 23, kHeight = 17;

// Descriptor and storage in one object. The descriptor points into the object's own vectors, so an
// Image has to outlive the device calls that use it, and a copy's descriptor would still point at
// the first object's pixels.
struct Image {
    std::vector<u8> bytes;
    std::vector<u32> palette = std::vector<u32>(256, 0x80402010u);
    E3DImageDescriptor d{};
    Image(u32 depth, u32 format, i32 width, i32 height) {
        // Rows are padded to whole 32-bit words: 23 pixels at 24 bits are 552 bits, which round up
        // to 18 words or 72 bytes. A width of 0 gives a pitch of 0 and an empty pixel buffer.
        const i32 pitch = static_cast<i32>(((static_cast<u32>(width) * depth + 31) / 32) * 4);
        bytes.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0x5A);
        d.size = kE3DDescriptorSize;
        d.format = format;
        d.pixels = bytes.data();
        d.palette = depth <= 8 ? palette.data() : nullptr;
        d.paletteEntries = depth <= 8 ? 256 : 0;
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.pitch = pitch;
        d.imageBytes = pitch * height;
        d.colorClip = 3;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    // One word makes several choices: the remainder by 5 picks the depth, bits 4 to 6 the clip,
    // the depth image and the origin. 0x35 is 53, so the target has 24 bits per pixel, clip and
    // depth image are attached and the origin is left alone.
    const u32 setup = in.Word();
    Image target(kDepths[setup % 5], in.Word(), kWidth, kHeight);
    Image depth(32, 0, kWidth, kHeight);
    E3DImageDevice* device = e3dCreateImageTransfer();
    if (device == nullptr)
        return 0;
    // The remainder is taken unsigned, so each value lands in -8 to 31 and the clip can reach past
    // the 23 by 17 target on any side, or be inverted.
    const ZGLRect clip{static_cast<i32>(in.Word() % 40) - 8, static_cast<i32>(in.Word() % 40) - 8,
                       static_cast<i32>(in.Word() % 40) - 8, static_cast<i32>(in.Word() % 40) - 8};
    if (e3dAttachTransferTarget(device, &target.d, (setup & 0x10) ? &clip : nullptr,
                                (setup & 0x20) ? &depth.d : nullptr) == 0) {
        const E3DPoint origin{static_cast<i32>(in.Word()), static_cast<i32>(in.Word())};
        if (setup & 0x40)
            (void)e3dSetTransferOrigin(device, &origin);
        e3dSetTransferDefaults(device, in.Word());
        const u32 operation = in.Word() % 5;
        const u32 colour = in.Word(), opacity = in.Word(), mode = in.Word();
        i32 prepared = 0;
        switch (operation) {
            case 0: {
                const i32 x0 = static_cast<i32>(in.Word()), y0 = static_cast<i32>(in.Word());
                const i32 x1 = static_cast<i32>(in.Word()), y1 = static_cast<i32>(in.Word());
                prepared =
                    device->entries.PrepareLine(device, x0, y0, x1, y1, colour, opacity, mode);
                break;
            }
            case 1: {
                const ZGLRect r{static_cast<i32>(in.Word()), static_cast<i32>(in.Word()),
                                static_cast<i32>(in.Word()), static_cast<i32>(in.Word())};
                prepared = device->entries.PrepareFillRectangle(device, &r, colour, opacity, mode);
                break;
            }
            case 2: {
                const E3DPoint centre{static_cast<i32>(in.Word()), static_cast<i32>(in.Word())};
                const E3DPoint radii{static_cast<i32>(in.Word()), static_cast<i32>(in.Word())};
                prepared = device->entries.PrepareFillEllipse(device, &centre, &radii, colour,
                                                              opacity, mode);
                break;
            }
            case 3: {
                std::vector<E3DPoint> points;
                // Points are read only while two whole words are left, so zero padding never makes
                // one: 20 bytes give two points, and fewer than 8 give an empty polygon with count
                // 0.
                while (in.Left() >= 8 && points.size() < 32)
                    points.push_back({static_cast<i32>(in.Word()), static_cast<i32>(in.Word())});
                prepared = device->entries.PrepareFillPolygon(
                    device, points.data(), static_cast<u32>(points.size()), colour, opacity, mode);
                break;
            }
            default: {
                // The fields overlap: bits 24 to 26, which drop the source or add the clip and
                // transform, are also part of the colorClip value taken from the upper half.
                const u32 sourceSetup = in.Word();
                Image source(kDepths[sourceSetup % 5], in.Word(),
                             static_cast<i32>((sourceSetup >> 4) % 9),
                             static_cast<i32>((sourceSetup >> 8) % 9));
                source.d.colorClip = sourceSetup >> 16;
                const ZGLRect sourceClip{static_cast<i32>(in.Word()), static_cast<i32>(in.Word()),
                                         static_cast<i32>(in.Word()), static_cast<i32>(in.Word())};
                float transform[4];
                for (float& f : transform)
                    f = in.Float();
                std::vector<float> vertices;
                const u32 count = in.Word() % 9;
                for (u32 i = 0; i < 2 * count; ++i)
                    vertices.push_back(in.Float());
                E3DDrawImageParameters p{};
                p.drawFlags = mode;
                p.drawX = static_cast<i32>(in.Word());
                p.drawY = static_cast<i32>(in.Word());
                p.source = (sourceSetup & 0x1000000) ? nullptr : &source.d;
                p.sourceClip = (sourceSetup & 0x2000000) ? &sourceClip : nullptr;
                p.gradientFrom = colour;
                p.gradientTo = ~colour;
                p.opacity = opacity % 300;
                p.zOrder = in.Float();
                p.transform = (sourceSetup & 0x4000000) ? transform : nullptr;
                p.colourParameter = colour;
                p.vertexCount = count;
                p.vertices = vertices.data();
                prepared = device->entries.PrepareDrawImage(device, &p);
                if (prepared == 0)
                    (void)device->entries.ExecuteDrawImage(device);
                nbx_test::Check(prepared == 0 || prepared == 1 || prepared == 3);
                (void)e3dDestroyImageTransfer(device);
                // The device is already destroyed here. Leaving through the switch would destroy
                // it a second time and would also fail the check below on a result of 1 or 3.
                return 0;
            }
        }
        // The shapes are held to a stricter rule than image drawing: their preparation must return
        // 0 for any arguments.
        nbx_test::Check(prepared == 0);
        (void)device->entries.ExecutePaint(device);
        (void)device->entries.ExecutePaintSecondary(device);
    }
    (void)e3dDestroyImageTransfer(device);
    return 0;
}
