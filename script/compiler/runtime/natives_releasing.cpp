// __npl_operate_releasing: a native's work, then the releases of what the
// compiled code held for it, in one call through the native boundary.
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/releasing_works.h"
#include "script/compiler/runtime/runtime_natives.h"

namespace ReleasingWorks {

NPL_DEFINE_WORK_TABLES(NPL_RELEASING_WORKS)

}  // namespace ReleasingWorks

namespace Pellion {

i32 ReleasingWorkIndex(const char16_t* native) {
    return NativeWords::IndexOfNative(ReleasingWorks::kNames, ReleasingWorks::kWorkCount, native);
}

}  // namespace Pellion

namespace natives_releasing {
using namespace Pellion::NativeWords;

extern "C" {

// The work runs first and leaves its answer in acc, which the releases
// (as __npl_release_ref's) keep; a pending exception of the work stays
// pending through them, as it does through the separate release calls.
const char16_t* npl_work___npl_operate_releasing(Context* c, const u64* a) {
    if (a[0] >= ReleasingWorks::kWorkCount) {
        SetWord(c, 0);
        return u"compiled script code asked for an unknown releasing operation";
    }
    const char16_t* message = ReleasingWorks::kWorks[a[0]](c, a + Pellion::kReleasingWordCount);
    for (u32 k = 1; k < Pellion::kReleasingWordCount; ++k) {
        if (a[k] != 0)
            NBX_IGNORE_STATUS(npl_work___npl_release_ref(c, &a[k]), "a release has no message");
    }
    return message;
}

}  // extern "C"
}  // namespace natives_releasing
