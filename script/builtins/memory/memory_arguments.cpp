// Argument helpers of the raw-memory natives.
#include "script/builtins/memory/memory_arguments.h"

#include <cstring>

#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/core/context.h"

namespace Pellion {

// Turns script arguments into checked integers, byte counts and memory windows for natives that
// work on raw bytes. Missing, null and non-integer arguments all collapse into the caller's
// fallback. Pointer windows are asked for their current extent on each call, and the resulting raw
// addresses are borrowed from the buffer, not owned.
i64 IntegerArgument(PLObject** args, u32 count, u32 index, i64 fallback) {
    PLObject* argument = index < count && args[index] ? args[index]->Dereference() : nullptr;
    i64 value = 0;
    return argument && argument->GetInteger(value) ? value : fallback;
}

i64 CheckedByteCount(PLContext* ctx, i64 count, u64 size) {
    // Dividing the limit avoids overflow in the check: 2^61 elements of 8 bytes would multiply to
    // 2^64 and wrap to 0. A size of 0 skips the division.
    if (count < 0 || (size && static_cast<u64>(count) > kMaxArrayBufferBytes / size)) {
        ctx->RaiseError(u"バッファの大きさが不正です", u"IllegalArgumentException");
        return -1;
    }
    return static_cast<i64>(static_cast<u64>(count) * size);
}

bool PointerBytes(PLObject* value, u64 needed, u8*& data) {
    PLTypedArrayPointer* pointer = AsTypedPointer(value);
    data = nullptr;
    // A buffer without a view fails even when no bytes are needed.
    if (!pointer || !pointer->GetBuffer() || !pointer->GetBuffer()->GetViewData())
        return false;
    u32 available = 0;
    data = pointer->GetData(available);
    return needed <= available;
}

PLObject* NewBytePointer(PLContext* ctx, const u8* bytes, u32 count) {
    auto* buffer = new PLArrayBuffer(ctx->GetCachedClass(kCacheArrayBuffer));
    // On failure the release drops the buffer's only reference before the error is raised.
    if (!buffer->SetOwnedLength(count)) {
        buffer->Release();
        ctx->RaiseError(u"メモリを確保できません");
        return nullptr;
    }
    if (count)
        std::memcpy(buffer->GetViewData(), bytes, count);
    return ctx->NewTypedArrayPointer(buffer, kElementUint8, 0, -1);
}

PLByteArgument ByteArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, u32 lengthIndex,
                            const u8*& bytes, u32& length) {
    bytes = nullptr;
    length = 0;
    PLTypedArrayPointer* pointer = index < count ? AsTypedPointer(args[index]) : nullptr;
    if (!pointer || !pointer->GetBuffer())
        return PLByteArgument::kNoBuffer;
    u32 available = 0;
    const u8* data = pointer->GetData(available);
    const i64 wanted = IntegerArgument(args, count, lengthIndex, -1);
    // With the bytes 65, 66, 0, 67 and no length, the length is 2; an explicit 4 keeps the zero
    // and the byte after it.
    if (wanted < 0) {
        const void* zero = data ? std::memchr(data, 0, available) : nullptr;
        length = zero ? static_cast<u32>(static_cast<const u8*>(zero) - data) : available;
    } else if (static_cast<u64>(wanted) > available) {
        ctx->RaiseError(u"引数がバッファ長を超えています", u"IndexOutOfBoundsException");
        return PLByteArgument::kRaised;
    } else {
        length = static_cast<u32>(wanted);
    }
    bytes = data;
    return PLByteArgument::kBytes;
}

}  // namespace Pellion
