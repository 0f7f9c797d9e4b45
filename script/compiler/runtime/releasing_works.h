// The natives whose work __npl_operate_releasing runs before it releases
// the references compiled code held for that work (an operator's
// temporary operands, a cast's value), so the releases cost no native call
// of their own. Each reads its words as its own native does.
#pragma once

#include "base/types.h"
#include "script/compiler/runtime/runtime_natives.h"

#define NPL_RELEASING_WORKS(X)          \
    X(__npl_cast_object)                \
    NPL_OPERATOR_NATIVES(X)             \
    X(__npl_operator_pointer_equal)     \
    X(__npl_operator_pointer_not_equal) \
    X(__npl_operator_logical_and)       \
    X(__npl_operator_logical_or)        \
    NPL_OPERATOR_MOVE_NATIVES(X)

namespace Pellion {

// The words of __npl_operate_releasing before the work's own: the work's
// index in the list above, then two references released after it (0:
// none), the first before the second.
inline constexpr u32 kReleasingWordCount = 3;

// The native's index in the list; -1 when it is not there.
i32 ReleasingWorkIndex(const char16_t* native);

}  // namespace Pellion
