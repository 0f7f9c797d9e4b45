// Argument helpers of the raw-memory natives.
#pragma once

#include "script/core/pl_object.h"

namespace Pellion {

// The argument's integer; `fallback` when it is absent or none.
i64 IntegerArgument(PLObject** args, u32 count, u32 index, i64 fallback);
// count x size as a byte count a buffer may have, or -1 (the error raised)
// when the count is negative or the bytes do not fit.
i64 CheckedByteCount(PLContext* ctx, i64 count, u64 size);

}  // namespace Pellion
