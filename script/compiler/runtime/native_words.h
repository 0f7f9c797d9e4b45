// How the natives of compiled code read their argument words and write
// acc: objects and texts are whole host addresses, counts and indexes the
// low 32 bits, truth all bits set.
#pragma once

#include <cstdint>
#include <vector>

#include "script/core/pl_object.h"
#include "vm/processor/context_layout.h"

namespace Pellion {

class PLContext;

namespace NativeWords {

using ULCZerova2Processor::Context;

inline PLObject* Object(u64 word) {
    return reinterpret_cast<PLObject*>(static_cast<std::uintptr_t>(word));
}
inline const char16_t* Text(u64 word) {
    return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(word));
}
inline u32 Low(u64 word) {
    return static_cast<u32>(word);
}
inline PLContext* Script(Context* context) {
    return context->plContext;
}

// acc = the object (a new reference the compiled code owns), or 0.
inline void SetObject(Context* context, PLObject* object) {
    context->r[ULCZerova2Processor::kRegAcc] = reinterpret_cast<std::uintptr_t>(object);
}
inline void SetTruth(Context* context, bool truth) {
    context->r[ULCZerova2Processor::kRegAcc] = truth ? ~u64{0} : 0;
}
inline void SetWord(Context* context, u64 word) {
    context->r[ULCZerova2Processor::kRegAcc] = word;
}
// Compiled code runs on a processor context that a script context made; on
// any other context a native has nowhere to raise: a machine error instead.
inline const char16_t* NoScriptContext(Context* context) {
    SetWord(context, 0);
    return u"compiled script code runs without a script context";
}

// Inside an unnamed namespace: kWorks, the works (npl_work_<name>) of a
// list of natives in its order, kNames their names, and kWorkCount.
#define NPL_WORK_ENTRY(name) npl_work_##name,
#define NPL_NAME_ENTRY(name) u"" #name,
#define NPL_DEFINE_WORK_TABLES(LIST)                                             \
    using Work = const char16_t* (*)(ULCZerova2Processor::Context*, const u64*); \
    const Work kWorks[] = {LIST(NPL_WORK_ENTRY)};                                \
    const char16_t* const kNames[] = {LIST(NPL_NAME_ENTRY)};                     \
    constexpr u64 kWorkCount = sizeof kWorks / sizeof kWorks[0];

// The place of the name in a list of native names; -1 when it is not
// there (or null).
i32 IndexOfNative(const char16_t* const* names, u64 count, const char16_t* name);

// Argument word k: the first slots come from `args`; slots beyond them are
// read through the context's memory map, and one that is not there reads
// as 0 (false when it could not be read).
bool ReadSlot(Context* context, const u64* args, u64 k, u64& word);

// The arguments of a call: `count` object words from slot `first` on, in
// order. Up to 15 stay in a fixed array; more go to a growable one. A slot
// that cannot be read ends the list there. A null word is a null value of
// the script (a null pointer made for the call, released with the list),
// as the interpreter passes one: a null argument is none at all there.
class CallArguments {
public:
    CallArguments(Context* context, const u64* args, u32 first, u32 count);
    ~CallArguments();
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;
    PLObject** Data() { return spill_.empty() ? fixed_ : spill_.data(); }
    u32 Count() const { return count_; }

private:
    static constexpr u32 kFixed = 15;
    PLObject* fixed_[kFixed] = {};
    std::vector<PLObject*> spill_;
    u32 count_ = 0;
    PLContext* script_ = nullptr;
    std::vector<PLObject*> nulls_;  // the null pointers made, owned
};

}  // namespace NativeWords

}  // namespace Pellion
