// The natives that compiled script code calls by name through syscall:
// reference counting, conversions, typed pointers, object creation, calls,
// positions and exceptions, member and element access and the operators of
// objects. Each takes the processor context and the argument words and
// returns no message: errors become the script context's pending exception
// and a null, false or zero result in acc.
//
// Object and text argument words carry whole host addresses. The script
// context is the processor context's plContext.
#pragma once

#include "base/platform/export.h"
#include "vm/processor/context_layout.h"

// The operators of two objects that give a new value (comparisons
// included), in table order: a part of the list below and of the works
// __npl_operate_releasing runs.
#define NPL_OPERATOR_NATIVES(X)              \
    X(__npl_operator_mul)                    \
    X(__npl_operator_div)                    \
    X(__npl_operator_mod)                    \
    X(__npl_operator_add)                    \
    X(__npl_operator_sub)                    \
    X(__npl_operator_shift_left)             \
    X(__npl_operator_shift_right_arithmetic) \
    X(__npl_operator_shift_right)            \
    X(__npl_operator_bit_and)                \
    X(__npl_operator_bit_or)                 \
    X(__npl_operator_bit_xor)                \
    X(__npl_operator_grater_equal)           \
    X(__npl_operator_grater_than)            \
    X(__npl_operator_less_equal)             \
    X(__npl_operator_less_than)              \
    X(__npl_operator_equal)                  \
    X(__npl_operator_not_equal)

// The assignment operators of two objects (they change the left one), in
// table order: likewise a part of both lists.
#define NPL_OPERATOR_MOVE_NATIVES(X)             \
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

// The exported names without their prefix ulc_nakedcall_, in table order.
#define NPL_RUNTIME_NATIVES(X)          \
    X(__npl_add_ref)                    \
    X(__npl_release_ref)                \
    X(__npl_add_ptr_ref)                \
    X(__npl_release_ptr_ref)            \
    X(__npl_realize_integer)            \
    X(__npl_realize_real_number)        \
    X(__npl_realize_pointer)            \
    X(__npl_bound_pointer)              \
    X(__npl_create_pointer)             \
    X(__npl_new_Array)                  \
    X(__npl_new_String)                 \
    X(__npl_new_integer)                \
    X(__npl_new_real_number)            \
    X(__npl_new_Object)                 \
    X(__npl_new_Pointer)                \
    X(__npl_new_pointer)                \
    X(__npl_cast_object)                \
    X(__npl_clone_object)               \
    X(__npl_call_function_virtual)      \
    X(__npl_call_function_obj)          \
    X(__npl_call_function_named)        \
    X(__npl_call_function_proto)        \
    X(__npl_enter_call)                 \
    X(__npl_enter_direct_call)          \
    X(__npl_call_superseded)            \
    X(__npl_set_currrent_position)      \
    X(__npl_set_exception_position)     \
    X(__npl_mark_error_at_call)         \
    X(__npl_move_error_to_call)         \
    X(__npl_is_exception)               \
    X(__npl_throw_exception)            \
    X(__npl_get_member_as)              \
    X(__npl_get_element_as)             \
    X(__npl_operator_plus)              \
    X(__npl_operator_negate)            \
    X(__npl_operator_bit_not)           \
    X(__npl_operator_increment)         \
    X(__npl_operator_decrement)         \
    NPL_OPERATOR_NATIVES(X)             \
    NPL_OPERATOR_MOVE_NATIVES(X)        \
    X(__npl_operator_boolean)           \
    X(__npl_operator_logical_not)       \
    X(__npl_operator_logical_and)       \
    X(__npl_operator_logical_or)        \
    X(__npl_operator_pointer_equal)     \
    X(__npl_operator_pointer_not_equal) \
    X(__npl_ptr_operator_equal)         \
    X(__npl_ptr_operator_not_equal)     \
    X(__npl_operator_instance_of)       \
    X(__npl_bound_access)               \
    X(__npl_assign_integer)             \
    X(__npl_assign_boolean)             \
    X(__npl_call_function_slot)         \
    X(__npl_new_number_from)            \
    X(__npl_operate_releasing)          \
    X(__npl_release_refs)               \
    X(__npl_bind_incoming)              \
    X(__npl_new_number_pair)            \
    X(__npl_update_number_pair)         \
    X(__npl_get_member_pair)            \
    X(__npl_pair_operate)               \
    X(__npl_cast_number_pair)           \
    X(__npl_call_function_pair_slot)

// Each exported native does its work (npl_work_<name>) and then leaves in
// the pending-exception register (Reg::kPendingException) 1 when the
// script context holds a pending exception, else 0: compiled code tests
// that register instead of asking a native.
#define NPL_DECLARE_RUNTIME_NATIVE(name)                                                   \
    NBX_EXPORT const char16_t* ulc_nakedcall_##name(ULCZerova2Processor::Context* context, \
                                                    const u64* args);                      \
    const char16_t* npl_work_##name(ULCZerova2Processor::Context* context, const u64* args);

extern "C" {
NPL_RUNTIME_NATIVES(NPL_DECLARE_RUNTIME_NATIVE)
}

namespace Pellion {

// Adds the natives above to the machine's static native table (once; later
// calls change nothing), so every machine of the program binds them by name.
void RegisterRuntimeNatives();

}  // namespace Pellion
