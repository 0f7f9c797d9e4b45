// A polygon device attached to a 32-bit target under a chosen form, with a
// stack heap, for the geometry-stage and drawer tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"
#include "raster/tests/support/processor_word.h"

namespace raster_test {

struct PixelImage {
    std::vector<u32> pixels;
    E3DImageDescriptor descriptor{};
    PixelImage(i32 width, i32 height, u32 fill = 0)
        : pixels(static_cast<size_t>(width * height), fill) {
        descriptor.size = kE3DDescriptorSize;
        descriptor.format = formatRGB;
        descriptor.pixels = reinterpret_cast<u8*>(pixels.data());
        descriptor.width = width;
        descriptor.height = height;
        descriptor.depth = 32;
        descriptor.pitch = width * 4;
        descriptor.imageBytes = height * width * 4;
    }
    u32& At(i32 x, i32 y) { return pixels[static_cast<size_t>(y * descriptor.width + x)]; }
};

class PolygonStage {
public:
    // The device is created and attached under the form's feature word,
    // which stays in force while the stage lives.
    PolygonStage(bool sse, i32 width = 64, i32 height = 48,
                 E3DProjection projection = {32.0f, 24.0f, 100.0f}, bool depth = false)
        : target(width, height), depthImage(width, height, 0x7F000000u) {
        word_.Use(sse);
        device_ = e3dCreatePolygonDevice();
        EXPECT_NE(device_, nullptr);
        EXPECT_EQ(
            device_->entries.AttachTarget(device_, &target.descriptor, nullptr,
                                          depth ? &depthImage.descriptor : nullptr, &projection),
            0);
        heap_ = nbxStackHeapCreate(1 << 16, 1 << 16, 0);
        EXPECT_NE(heap_, nullptr);
    }
    ~PolygonStage() {
        nbxStackHeapDestroy(heap_);
        EXPECT_EQ(device_->entries.Destroy(device_), 0);
    }
    PolygonStage(const PolygonStage&) = delete;
    PolygonStage& operator=(const PolygonStage&) = delete;

    E3DPolygonDevice* operator->() { return device_; }
    E3DPolygonDevice* Get() { return device_; }
    NBXStackHeap Heap() { return heap_; }

    PixelImage target;
    PixelImage depthImage;

private:
    ProcessorWord word_;
    E3DPolygonDevice* device_ = nullptr;
    NBXStackHeap heap_ = nullptr;
};

}  // namespace raster_test
