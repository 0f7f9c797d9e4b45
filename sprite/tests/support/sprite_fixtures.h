// Shared pieces of the sprite tests: object records in memory, pictures of
// a given size, and a sprite that records what its children ask it to
// repaint.
#pragma once

#include <memory>
#include <vector>

#include "graphics/object/image_holder.h"
#include "graphics/object/zgl_object.h"
#include "pixel/image_buffer.h"
#include "sprite/core/sprite.h"
#include "testing/memory_file.h"

namespace sprite_test {

using Bytes = std::vector<u8>;

// The first length of `object`'s stored form, past the sprite's own part,
// at which the form cut there reads into a new T, or a stream that takes
// only that many bytes takes it, without failing; -1 when every cut fails
// (-2 when the whole form cannot be written).
template <class T>
i64 FirstCutNotFailing(T& object) {
    nbx_test::MemoryFile whole;
    nbx_test::MemoryFile spritePart;
    if (object.WriteObject(&whole) != 0 ||
        object.ZerovaGL::ZGLSprite::WriteObject(&spritePart) != 0)
        return -2;
    const Bytes& bytes = whole.Bytes();
    for (std::size_t cut = spritePart.Bytes().size(); cut < bytes.size(); ++cut) {
        nbx_test::MemoryFile shortRead(Bytes(bytes.begin(), bytes.begin() + cut));
        T target;
        if (target.ReadObject(&shortRead) != 1)
            return static_cast<i64>(cut);
        nbx_test::MemoryFile shortWrite;
        shortWrite.SetWriteLimit(cut);
        if (object.WriteObject(&shortWrite) != 1)
            return static_cast<i64>(cut);
    }
    return -1;
}

// The object's record as SaveObject writes it (empty when it fails).
inline Bytes SaveRecord(ZerovaGL::ZGLObject* object) {
    nbx_test::MemoryFile file;
    if (ZerovaGL::ZGLObject::SaveObject(object, &file) != 0)
        return {};
    return file.Bytes();
}

// The object of a record, or null.
inline std::unique_ptr<ZerovaGL::ZGLObject> LoadRecord(const Bytes& bytes) {
    nbx_test::MemoryFile file(bytes);
    return std::unique_ptr<ZerovaGL::ZGLObject>(ZerovaGL::ZGLObject::LoadObject(&file));
}

// A 32-bit ARGB picture of the size, every pixel `argb`.
inline std::unique_ptr<ZerovaGL::ZGLImage> MakeImage(i32 width, i32 height, u32 argb = 0,
                                                     u32 format = formatARGB, u32 depth = 32) {
    auto image = std::make_unique<ZerovaGL::ZGLImage>();
    if (image->CreateImage(width, height, format, depth, 0, 1, 0) != NBX_SUCCESS)
        return nullptr;
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockWrite, nullptr);
    if (pixels && depth == 32) {
        for (i32 y = 0; y < info.height; ++y) {
            for (i32 x = 0; x < info.width; ++x)
                reinterpret_cast<u32*>(pixels + y * info.pitchLine)[x] = argb;
        }
    } else if (pixels && depth == 8) {
        for (i32 y = 0; y < info.height; ++y) {
            for (i32 x = 0; x < info.width; ++x)
                pixels[y * info.pitchLine + x] = static_cast<u8>(argb);
        }
    }
    if (pixels)
        static_cast<void>(image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockWrite));
    return image;
}

// The pixel at (x, y) of a 32-bit picture.
inline u32 PixelAt(ZerovaGL::ZGLImageObject* image, i32 x, i32 y) {
    ZGLImageBufferInfo info;
    const Rect one = {x, y, 1, 1};
    u8* p = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, &one);
    if (!p)
        return 0xDEADBEEF;
    const u32 value = *reinterpret_cast<u32*>(p);
    static_cast<void>(image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead));
    return value;
}

inline void SetPixel(ZerovaGL::ZGLImageObject* image, i32 x, i32 y, u32 value, u32 bytes = 4) {
    ZGLImageBufferInfo info;
    const Rect one = {x, y, 1, 1};
    u8* p = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockReadWrite, &one);
    if (!p)
        return;
    if (bytes == 4)
        *reinterpret_cast<u32*>(p) = value;
    else
        *p = static_cast<u8>(value);
    static_cast<void>(image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockReadWrite));
}

// A sprite that records each Invalidate it receives (null as everything).
class ProbeSprite : public ZerovaGL::ZGLSprite {
public:
    struct Call {
        bool everything;
        ZGLRect rect;
    };
    void Invalidate(const ZGLRect* rect) override {
        calls.push_back({rect == nullptr, rect ? *rect : ZGLRect()});
        ZGLSprite::Invalidate(rect);
    }
    std::vector<Call> calls;
};

}  // namespace sprite_test
