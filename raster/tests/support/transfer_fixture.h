// Images and a stand-alone image transfer for the transfer-engine tests.
#pragma once

#include <cstring>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/transfer/transfer_stages.h"

namespace raster_test {

// An image of its own bytes: 8-, 16-, 24- or 32-bit, rows padded to 4
// bytes and then by `padding` more; 8-bit images carry a palette.
class TestImage {
public:
    TestImage(i32 width, i32 height, u32 depth, u32 format = 0, i32 padding = 0) : palette_(256) {
        const i32 pitch =
            static_cast<i32>(((static_cast<u32>(width) * depth / 8) + 3) & ~3u) + padding;
        bytes_.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height) + 16, 0);
        for (u32 i = 0; i < 256; ++i)
            palette_[i] = i * 0x010203u;
        d_ = {};
        d_.size = kE3DDescriptorSize;
        d_.format = format;
        d_.pixels = bytes_.data();
        d_.palette = depth == 8 ? palette_.data() : nullptr;
        d_.paletteEntries = depth == 8 ? 256 : 0;
        d_.width = width;
        d_.height = height;
        d_.depth = depth;
        d_.pitch = pitch;
        d_.imageBytes = pitch * height;
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    E3DImageDescriptor& Descriptor() { return d_; }
    u8* At(i32 x, i32 y) {
        return bytes_.data() + static_cast<size_t>(y) * d_.pitch + x * (d_.depth / 8);
    }
    u32 Get(i32 x, i32 y) {
        u32 v = 0;
        std::memcpy(&v, At(x, y), d_.depth / 8);
        return v;
    }
    void Set(i32 x, i32 y, u32 v) { std::memcpy(At(x, y), &v, d_.depth / 8); }
    std::vector<u32>& Palette() { return palette_; }
    std::vector<u8>& Bytes() { return bytes_; }

private:
    std::vector<u8> bytes_;
    std::vector<u32> palette_;
    E3DImageDescriptor d_;
};

// A stand-alone transfer attached to a target.
class TestTransfer {
public:
    TestTransfer() : d_(e3dCreateImageTransfer()) {}
    ~TestTransfer() { (void)e3dDestroyImageTransfer(d_); }
    TestTransfer(const TestTransfer&) = delete;
    TestTransfer& operator=(const TestTransfer&) = delete;

    E3DImageDevice* operator->() { return d_; }
    E3DImageDevice* Get() { return d_; }

    // An untransformed transfer of the whole source onto the target at
    // (0, 0); the depth image (or null) over the same region.
    bool Untransformed(TestImage& source, TestImage& target, TestImage* depth) {
        if (e3dAttachTransferTarget(d_, &target.Descriptor(), nullptr,
                                    depth ? &depth->Descriptor() : nullptr) != 0)
            return false;
        d_->sourceView = source.Descriptor();
        d_->targetView = target.Descriptor();
        d_->targetView.width = source.Descriptor().width;
        d_->targetView.height = source.Descriptor().height;
        d_->depthView = {};
        if (depth != nullptr)
            d_->depthView = depth->Descriptor();
        d_->rowTable = nullptr;
        return true;
    }

private:
    E3DImageDevice* d_;
};

inline u32 Bgra(u32 b, u32 g, u32 r, u32 a) {
    return (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (a & 0xFF) << 24;
}
inline u32 ByteAt(u32 v, int k) {
    return (v >> (8 * k)) & 0xFF;
}

}  // namespace raster_test
