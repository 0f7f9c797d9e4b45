// Argument readers of the image classes.
#include "script/system/graphics/image_arguments.h"

#include <cstring>

#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"

namespace Pellion {

// Turns script arguments into the plain structures the engine works with, and describes locked
// pixel memory in a form that can be bounded. Scripts hold a BufferInfo as raw bytes that are
// copied to and from the engine structure, which is why the two sizes must agree. LockedPixelSpan
// computes the block a lock may expose. LockedImageBuffer pairs a lock with its unlock for native
// code.
static_assert(sizeof(ZGLImageBufferInfo) == kBufferInfoBytes);

bool BufferInfoBytes(PLObject* value, u8*& bytes) {
    bytes = nullptr;
    return value && PointerBytes(value, kBufferInfoBytes, bytes) && bytes;
}

void StoreBufferInfo(u8* bytes, const ZGLImageBufferInfo& info) {
    std::memcpy(bytes, &info, kBufferInfoBytes);
}

::Rect* ReadRectMembers(PLContext* ctx, PLObject* value, ::Rect& out) {
    // Null pointer values are sorted out before the dereference. A member that cannot be read
    // falls back to 0, so a partial object still gives a rectangle.
    PLObject* object = value && !IsNullPointerValue(value) ? value->Dereference() : nullptr;
    if (!object)
        return nullptr;
    out.x = static_cast<i32>(object->GetMemberInteger(ctx, u"x", 0));
    out.y = static_cast<i32>(object->GetMemberInteger(ctx, u"y", 0));
    out.w = static_cast<i32>(object->GetMemberInteger(ctx, u"w", 0));
    out.h = static_cast<i32>(object->GetMemberInteger(ctx, u"h", 0));
    return &out;
}

SSystem::SFileInterface* StreamArgument(PLObject** args, u32 count, u32 index) {
    return PLNativeObject::NativeAs<SSystem::SFileInterface>(NativeArgument(args, count, index));
}

LockedSpan LockedPixelSpan(const ZGLImageBufferInfo& info) {
    // The span starts out invalid, so the early returns for negative sizes and for lengths beyond
    // 32 bits refuse the block.
    LockedSpan span;
    if (info.width < 0 || info.height < 0)
        return span;
    const u64 rows = static_cast<u64>(info.height);
    const i64 pitch = info.pitchLine;
    // The pitch is widened to 64 bits first, so even the lowest 32-bit value can be negated.
    const u64 stride = static_cast<u64>(pitch < 0 ? -pitch : pitch);
    // The bytes of one row's pixels: never more than the pitch, so that the
    // last row ends where its pixels end.
    u64 rowBytes = (static_cast<u64>(info.width) * info.depth + 7) / 8;
    // A single row may be wider than the pitch, since no other row follows it.
    if (rows > 1 && rowBytes > stride)
        rowBytes = stride;
    if (rows == 0 || rowBytes == 0) {
        span.valid = true;
        return span;
    }
    // Six rows of 8 pixels at 32 bits with pitch 32 give 32 * 5 + 32 = 192 bytes. With pitch -32
    // the length is the same, but the first row lies at offset 160, because the later rows go down
    // in memory.
    const u64 between = stride * (rows - 1);
    const u64 length = between + rowBytes;
    if (length > 0xFFFFFFFFu)
        return span;
    span.valid = true;
    span.length = static_cast<u32>(length);
    span.firstRowOffset = pitch < 0 ? static_cast<u32>(between) : 0;
    return span;
}

namespace {

u8* LockRecord(ZerovaGL::ZGLImageObject* image, u32 flags, ZGLImageBuffer& record, u32* palette) {
    if (!image)
        return nullptr;
    // The lock fills in the record, so its format can be tested for a palette only afterwards. The
    // palette pointer refers to the caller's table, which must live as long as the record.
    record.pixels = image->LockBuffer(&record, flags, nullptr);
    if (record.pixels && (record.format & formatFlagPalette) &&
        image->GetPaletteTable(palette, 256) > 0)
        record.palette = palette;
    return record.pixels;
}

}  // namespace

LockedImageBuffer::LockedImageBuffer(ZerovaGL::ZGLImageObject* image, u32 flags)
    : unlock_(LockRecord(image, flags, record_, palette_) ? image : nullptr, flags) {}

}  // namespace Pellion
