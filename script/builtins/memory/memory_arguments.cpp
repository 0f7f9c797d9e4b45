// Argument helpers of the raw-memory natives.
#include "script/builtins/memory/memory_arguments.h"

#include "script/builtins/memory/array_buffer.h"
#include "script/interp/context.h"

namespace Pellion {

i64 IntegerArgument(PLObject** args, u32 count, u32 index, i64 fallback) {
    PLObject* argument = index < count && args[index] ? args[index]->Dereference() : nullptr;
    i64 value = 0;
    return argument && argument->GetInteger(value) ? value : fallback;
}

i64 CheckedByteCount(PLContext* ctx, i64 count, u64 size) {
    if (count < 0 || (size && static_cast<u64>(count) > kMaxArrayBufferBytes / size)) {
        ctx->RaiseError(u"バッファの大きさが不正です", u"IllegalArgumentException");
        return -1;
    }
    return static_cast<i64>(static_cast<u64>(count) * size);
}

}  // namespace Pellion
