#include "natives/native_declarations.h"

namespace ULCZerova2 {

namespace {

#define ULC_BINDING_NATIVE_ENTRY(name) {u"" #name, ulc_nakedcall_##name},
#define ULC_BINDING_FACTORY_ENTRY(name) {u"" #name, ulc_new_object_##name},
const StaticNative kBindingNatives[] = {ULC_BINDING_NATIVES(ULC_BINDING_NATIVE_ENTRY)};
const StaticFactory kBindingFactories[] = {ULC_BINDING_FACTORIES(ULC_BINDING_FACTORY_ENTRY)};
#undef ULC_BINDING_NATIVE_ENTRY
#undef ULC_BINDING_FACTORY_ENTRY

// The library's start: the program links it whole, so this runs before
// any machine resolves a name.
const bool registeredAtStart = (RegisterBindingNatives(), true);

}  // namespace

void RegisterBindingNatives() {
    RegisterStaticNatives(kBindingNatives, sizeof kBindingNatives / sizeof kBindingNatives[0]);
    RegisterStaticFactories(kBindingFactories,
                            sizeof kBindingFactories / sizeof kBindingFactories[0]);
}

}  // namespace ULCZerova2
