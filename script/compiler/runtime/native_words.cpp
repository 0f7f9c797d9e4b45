/*
 * Finds natives by name and turns a native call's argument words into script objects:
 * CallArguments fetches each word through ReadSlot, from `args` or the stack above SP.
 */
#include "script/compiler/runtime/native_words.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "script/core/context.h"

namespace Pellion::NativeWords {

i32 IndexOfNative(const char16_t* const* names, u64 count, const char16_t* name) {
    if (!name)
        return -1;
    for (u64 i = 0; i < count; ++i)
        if (std::u16string_view(names[i]) == name)
            return static_cast<i32>(i);
    return -1;
}

bool ReadSlot(Context* context, const u64* args, u64 k, u64& word) {
    word = 0;
    if (k < ULCZerova2::kNativeArgumentSlots) {
        word = args[k];
        return true;
    }
    // The slot lies above SP in the same segment: the offset half moves.
    const u64 sp = context->r[ULCZerova2Processor::kRegSp];
    const u64 offset = u64{static_cast<u32>(sp)} + k * 8;
    // The sum is 64-bit, so SP offset 0xFFFFFF00 with k = 32 gives 0x100000000 and fails here
    // instead of wrapping to 0.
    if (offset > 0xFFFFFFF8u)
        return false;
    const void* host = context->MapPointer((sp & 0xFFFFFFFF00000000ull) | offset, 8);
    if (!host)
        return false;
    std::memcpy(&word, host, 8);
    return true;
}

CallArguments::CallArguments(Context* context, const u64* args, u32 first, u32 count)
    : script_(Script(context)) {
    if (count > kFixed)
        spill_.reserve(std::min<u32>(count, 1024));
    for (u32 i = 0; i < count; ++i) {
        u64 word = 0;
        if (!ReadSlot(context, args, u64{first} + i, word))
            break;
        PLObject* argument = Object(word);
        if (!argument && script_) {
            argument = script_->NewPointer(nullptr, nullptr);
            nulls_.push_back(argument);
        }
        // The requested count picks the array, not count_, so the arguments stay contiguous: with
        // 16 requested, even the first goes to spill_, where Data() looks.
        if (count <= kFixed)
            fixed_[i] = argument;
        else
            spill_.push_back(argument);
        ++count_;
    }
}

// Releases just the null pointers made here; the other arguments are borrowed, so their owner must
// outlive the call.
CallArguments::~CallArguments() {
    for (PLObject* made : nulls_)
        script_->ReleaseObject(made);
}

}  // namespace Pellion::NativeWords
