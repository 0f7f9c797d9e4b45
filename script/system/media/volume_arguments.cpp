// Volume arrays of the player classes.
#include "script/system/media/volume_arguments.h"

#include "script/builtins/array.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"

namespace Pellion {

// Checks the volume arguments scripts pass to the players and copies gains in both directions.
// VolumeArrayArgument comes first: its limit bounds how many gains the two copying functions
// touch, so a buffer of kVolumeChannels floats is enough. Both copies end by clearing the pending
// exception, so a bad element does not surface as a script error.
PLObject* VolumeArrayArgument(PLObject** args, u32 count, u32& channels) {
    PLObject* value = NativeArgument(args, count, 0);
    auto* array = value ? value->DynamicCast(&PLArray::classInfo) : nullptr;
    const i64 wanted = NativeInteger(args, count, 1, 0);
    if (!array || wanted < 0 || wanted > kVolumeChannels)
        return nullptr;
    // Written only on success, so callers must test the result for null before using the count.
    channels = static_cast<u32>(wanted);
    return value;
}

void ReadVolumeGains(PLContext* ctx, PLObject* array, u32 channels, float* gains) {
    for (u32 i = 0; i < channels; ++i) {
        PLObject* element = array->GetElementAt(ctx, i);
        PLObject* target = element ? element->Dereference() : nullptr;
        double value = 0.0;
        if (!target || !target->GetNumber(value))
            value = 0.0;
        gains[i] = static_cast<float>(value);
        ctx->ReleaseObject(element);
    }
    ctx->ClearException();
}

void StoreVolumeGains(PLContext* ctx, PLObject* array, u32 channels, const float* gains) {
    for (u32 i = 0; i < channels; ++i)
        NBX_IGNORE_STATUS(array->SetElementNumber(ctx, i, gains[i]),
                          "an element that takes no number keeps its value");
    ctx->ClearException();
}

}  // namespace Pellion
