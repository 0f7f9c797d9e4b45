// Argument helpers of the raw-memory natives.
#pragma once

#include "script/core/pl_object.h"

namespace Pellion {

// The argument's integer; `fallback` when it is absent or none.
i64 IntegerArgument(PLObject** args, u32 count, u32 index, i64 fallback);
// count x size as a byte count a buffer may have, or -1 (the error raised)
// when the count is negative or the bytes do not fit.
i64 CheckedByteCount(PLContext* ctx, i64 count, u64 size);

class PLArrayBuffer;

// The window of a typed or structured pointer (the value dereferenced)
// whose buffer has a view, when the window holds at least `needed` bytes
// as the view is now: true, with its first byte in `data` (null for an
// empty window). False when the value is no such pointer or holds fewer.
[[nodiscard]] bool PointerBytes(PLObject* value, u64 needed, u8*& data);

// A new owned buffer holding a copy of the bytes, and a new Uint8Pointer
// over all of it; null (the error raised) when the bytes cannot be had.
PLObject* NewBytePointer(PLContext* ctx, const u8* bytes, u32 count);

// The bytes of a byte-buffer argument and its optional length argument:
// a negative or absent length means up to the first zero byte (all of
// them when there is none); a longer one than the window raises
// "引数がバッファ長を超えています".
enum class PLByteArgument { kBytes, kNoBuffer, kRaised };
PLByteArgument ByteArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, u32 lengthIndex,
                            const u8*& bytes, u32& length);

}  // namespace Pellion
