// __npl_operate_releasing: a native's work, then the releases of what the
// compiled code held for it, in one call through the native boundary.
#include <string_view>

#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/releasing_works.h"
#include "script/compiler/runtime/runtime_natives.h"

using namespace Pellion::NativeWords;

namespace {

using Work = const char16_t* (*)(Context*, const u64*);

#define NPL_RELEASING_ENTRY(name) npl_work_##name,
const Work kWorks[] = {NPL_RELEASING_WORKS(NPL_RELEASING_ENTRY)};
#undef NPL_RELEASING_ENTRY

#define NPL_RELEASING_NAME(name) u"" #name,
const char16_t* const kNames[] = {NPL_RELEASING_WORKS(NPL_RELEASING_NAME)};
#undef NPL_RELEASING_NAME

constexpr u64 kWorkCount = sizeof kWorks / sizeof kWorks[0];

}  // namespace

namespace Pellion {

i32 ReleasingWorkIndex(const char16_t* native) {
    if (!native)
        return -1;
    for (u64 i = 0; i < kWorkCount; ++i)
        if (std::u16string_view(kNames[i]) == native)
            return static_cast<i32>(i);
    return -1;
}

}  // namespace Pellion

extern "C" {

// The work runs first and leaves its answer in acc, which the releases
// (as __npl_release_ref's) keep; a pending exception of the work stays
// pending through them, as it does through the separate release calls.
const char16_t* npl_work___npl_operate_releasing(Context* c, const u64* a) {
    if (a[0] >= kWorkCount) {
        SetWord(c, 0);
        return u"compiled script code asked for an unknown releasing operation";
    }
    const char16_t* message = kWorks[a[0]](c, a + Pellion::kReleasingWordCount);
    for (u32 k = 1; k < Pellion::kReleasingWordCount; ++k) {
        if (a[k] != 0)
            NBX_IGNORE_STATUS(npl_work___npl_release_ref(c, &a[k]), "a release has no message");
    }
    return message;
}

}  // extern "C"
