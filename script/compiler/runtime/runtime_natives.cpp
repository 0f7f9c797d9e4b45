#include "script/compiler/runtime/runtime_natives.h"

#include "vm/machine/native_tables.h"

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
