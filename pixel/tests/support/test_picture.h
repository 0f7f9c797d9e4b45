// Test pictures: an uncounted record over memory the test owns, filled
// with numbered bytes, and a guard that counts the blocks taken from and
// given back to the allocator words.
#pragma once

#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "runtime/object/allocator_hooks.h"

namespace image_test {

// A top-down buffer of w x h pixels of `bytes` bytes, each byte numbered,
// with `padding` spare bytes at the end of each line.
struct Picture {
    Picture(i32 w, i32 h, i32 bytes, u32 format = formatRGB, i32 padding = 0)
        : memory(static_cast<std::size_t>((w * bytes + padding) * h)) {
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<u8>(i * 7 + 1);
        record.format = format;
        record.depth = static_cast<u32>(bytes * 8);
        record.width = w;
        record.height = h;
        record.pitchPixel = bytes;
        record.pitchLine = w * bytes + padding;
        record.pixels = memory.data();
    }
    u8* At(i32 x, i32 y) { return memory.data() + y * record.pitchLine + x * record.pitchPixel; }
    u32 Pixel32(i32 x, i32 y) {
        u32 v;
        std::memcpy(&v, At(x, y), 4);
        return v;
    }
    void SetPixel32(i32 x, i32 y, u32 v) { std::memcpy(At(x, y), &v, 4); }
    void Fill32(u32 v) {
        for (i32 y = 0; y < record.height; ++y)
            for (i32 x = 0; x < record.width; ++x)
                SetPixel32(x, y, v);
    }
    std::vector<u8> memory;
    ZGLImageBuffer record;
};

// A description with the given fields (the rest 0).
inline ZGLImageBufferInfo Info(u32 format, u32 depth, i32 w, i32 h, i32 pitchPixel = 0,
                               i32 pitchLine = 0) {
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = depth;
    info.width = w;
    info.height = h;
    info.pitchPixel = pitchPixel;
    info.pitchLine = pitchLine;
    return info;
}

// Pixel (x, y) of a record with pixels, as a 32-bit value.
inline u32 PixelOf(const ZGLImageBuffer* b, i32 x, i32 y) {
    u32 v;
    std::memcpy(&v, b->pixels + y * b->pitchLine + x * b->pitchPixel, 4);
    return v;
}

// While alive, routes the allocator words through counters of the blocks
// handed out and not yet returned.
class AllocationCounter {
public:
    AllocationCounter() {
        oldMalloc_ = nbx_stub_malloc;
        oldFree_ = nbx_stub_free;
        outstanding_ = 0;
        nbx_stub_malloc = [](std::size_t n) -> void* {
            void* p = oldMalloc_(n);
            if (p)
                ++outstanding_;
            return p;
        };
        nbx_stub_free = [](void* p) {
            if (p)
                --outstanding_;
            oldFree_(p);
        };
    }
    ~AllocationCounter() {
        nbx_stub_malloc = oldMalloc_;
        nbx_stub_free = oldFree_;
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    long Outstanding() const { return outstanding_; }

private:
    static inline NBXStubMalloc oldMalloc_ = nullptr;
    static inline NBXStubFree oldFree_ = nullptr;
    static inline long outstanding_ = 0;
};

}  // namespace image_test
