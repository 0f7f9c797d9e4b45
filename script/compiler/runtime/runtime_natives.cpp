/*
 * Expands one list of natives twice: into exported wrappers around the work functions, and into a
 * table pairing each name with its wrapper. Registration hands that table to the machine. Both
 * come from the same list, so a new entry there needs only its work function.
 */
#include "script/compiler/runtime/runtime_natives.h"

#include "script/compiler/emit/module_maker.h"
#include "script/core/context.h"
#include "vm/machine/native_tables.h"

extern "C" {

// The flag is read after the work, so it also reports an exception that was pending before the
// call; without a script context it is 0.
#define NPL_DEFINE_RUNTIME_NATIVE(name)                                                            \
    const char16_t* ulc_nakedcall_##name(ULCZerova2Processor::Context* context, const u64* args) { \
        const char16_t* message = npl_work_##name(context, args);                                  \
        const Pellion::PLContext* script = context->plContext;                                     \
        context->r[ULCZerova2::Reg::kPendingException] =                                           \
            script && script->HasPendingException() ? 1 : 0;                                       \
        return message;                                                                            \
    }
NPL_RUNTIME_NATIVES(NPL_DEFINE_RUNTIME_NATIVE)
#undef NPL_DEFINE_RUNTIME_NATIVE

}  // extern "C"

namespace Pellion {

namespace {

#define NPL_NATIVE_ENTRY(name) {u"" #name, ulc_nakedcall_##name},
const ULCZerova2::StaticNative kRuntimeNatives[] = {NPL_RUNTIME_NATIVES(NPL_NATIVE_ENTRY)};
#undef NPL_NATIVE_ENTRY

}  // namespace

void RegisterRuntimeNatives() {
    ULCZerova2::RegisterStaticNatives(kRuntimeNatives,
                                      sizeof kRuntimeNatives / sizeof kRuntimeNatives[0]);
}

}  // namespace Pellion
