// Every native and factory of the bindings' list, declared with its
// exported name (the landed declaration macros: NBX_EXPORT, the platform's
// C convention).
#pragma once

#include "natives/native_list.h"
#include "vm/machine/native_tables.h"

extern "C" {
ULC_BINDING_NATIVES(ULC_DECLARE_NATIVE)
ULC_BINDING_FACTORIES(ULC_DECLARE_FACTORY)
}

namespace ULCZerova2 {

// Adds the bindings to the static tables (FindStaticNative,
// FindStaticFactory); runs once when the library starts, and again
// changes nothing.
void RegisterBindingNatives();

}  // namespace ULCZerova2
