// The natives whose work __npl_operate_releasing runs before it releases
// the references compiled code held for that work (an operator's
// temporary operands, a cast's value), so the releases cost no native call
// of their own. Each reads its words as its own native does.
#pragma once

#include "base/types.h"

#define NPL_RELEASING_WORKS(X)                   \
    X(__npl_cast_object)                         \
    X(__npl_operator_mul)                        \
    X(__npl_operator_div)                        \
    X(__npl_operator_mod)                        \
    X(__npl_operator_add)                        \
    X(__npl_operator_sub)                        \
    X(__npl_operator_shift_left)                 \
    X(__npl_operator_shift_right_arithmetic)     \
    X(__npl_operator_shift_right)                \
    X(__npl_operator_bit_and)                    \
    X(__npl_operator_bit_or)                     \
    X(__npl_operator_bit_xor)                    \
    X(__npl_operator_grater_equal)               \
    X(__npl_operator_grater_than)                \
    X(__npl_operator_less_equal)                 \
    X(__npl_operator_less_than)                  \
    X(__npl_operator_equal)                      \
    X(__npl_operator_not_equal)                  \
    X(__npl_operator_pointer_equal)              \
    X(__npl_operator_pointer_not_equal)          \
    X(__npl_operator_logical_and)                \
    X(__npl_operator_logical_or)                 \
    X(__npl_operator_move)                       \
    X(__npl_operator_move_mul)                   \
    X(__npl_operator_move_div)                   \
    X(__npl_operator_move_mod)                   \
    X(__npl_operator_move_add)                   \
    X(__npl_operator_move_sub)                   \
    X(__npl_operator_move_shift_left)            \
    X(__npl_operator_move_shift_left_arithmetic) \
    X(__npl_operator_move_shift_right)           \
    X(__npl_operator_move_bit_and)               \
    X(__npl_operator_move_bit_or)                \
    X(__npl_operator_move_bit_xor)

namespace Pellion {

// The words of __npl_operate_releasing before the work's own: the work's
// index in the list above, then two references released after it (0:
// none), the first before the second.
inline constexpr u32 kReleasingWordCount = 3;

// The native's index in the list; -1 when it is not there.
i32 ReleasingWorkIndex(const char16_t* native);

}  // namespace Pellion
