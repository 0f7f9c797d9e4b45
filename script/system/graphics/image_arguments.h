// Argument readers shared by the image, paint and media-stream classes:
// BufferInfo structures, rectangles given by members, stream arguments,
// the pixel block a lock lends a script, and locked buffer records.
#pragma once

#include "graphics/object/image_object.h"
#include "pixel/image_buffer.h"
#include "runtime/file/stream.h"
#include "script/core/pl_object.h"

namespace Pellion {

// Bytes of an "Image.BufferInfo": ten 32-bit words.
inline constexpr u32 kBufferInfoBytes = 40;

// The first byte of a typed or structure pointer that addresses at least
// one BufferInfo; false when the value is none or holds fewer bytes.
[[nodiscard]] bool BufferInfoBytes(PLObject* value, u8*& bytes);
// Writes the description's ten words at the bytes (no alignment needed).
void StoreBufferInfo(u8* bytes, const ZGLImageBufferInfo& info);

// The members "x", "y", "w", "h" of an object as a rectangle in `out`;
// null when the value is none or has no members.
::Rect* ReadRectMembers(PLContext* ctx, PLObject* value, ::Rect& out);

// The engine stream of a stream or file argument, or null.
SSystem::SFileInterface* StreamArgument(PLObject** args, u32 count, u32 index);

// The memory a lock lends a script: the block from the lowest row's first
// byte to the end of the highest row's pixels, and where the first row
// lies in it. Invalid when the description does not fit 32 bits.
struct LockedSpan {
    bool valid = false;
    u32 firstRowOffset = 0;
    u32 length = 0;
};
LockedSpan LockedPixelSpan(const ZGLImageBufferInfo& info);

// A buffer record locked on an image object for the life of the scope:
// the description and pixels of LockBuffer (no rectangle), unlocked with
// the same flags when the scope ends. A failed lock leaves the pixels null.
class LockedImageBuffer {
public:
    LockedImageBuffer(ZerovaGL::ZGLImageObject* image, u32 flags);
    LockedImageBuffer(const LockedImageBuffer&) = delete;
    LockedImageBuffer& operator=(const LockedImageBuffer&) = delete;

    ZGLImageBuffer* Get() { return &record_; }
    bool IsLocked() const { return record_.pixels != nullptr; }

private:
    ZGLImageBuffer record_;
    u32 palette_[256] = {};
    ZerovaGL::ZGLImageLockHolder unlock_;
};

}  // namespace Pellion
