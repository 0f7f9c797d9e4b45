// The static tables of exported natives and factories (sorted by their
// mangled wide names, UTF-16 code-unit order) and the built-in natives.
// Every native and factory listed is declared here with its exported name.
#pragma once

#include "base/platform/export.h"
#include "vm/machine/native_list.h"
#include "vm/object/object_factories.h"

#define ULC_DECLARE_NATIVE(name)                                                           \
    NBX_EXPORT const char16_t* ulc_nakedcall_##name(ULCZerova2Processor::Context* context, \
                                                    const u64* args);
#define ULC_DECLARE_FACTORY(name)                                                               \
    NBX_EXPORT ULCZerova2::Object* ulc_new_object_##name(ULCZerova2Processor::Context* context, \
                                                         u32 classIndex);

extern "C" {
ULC_EXPORTED_NATIVES(ULC_DECLARE_NATIVE)
ULC_EXPORTED_FACTORIES(ULC_DECLARE_FACTORY)
}

namespace ULCZerova2 {

// Binary search of a mangled name; null when absent.
NativeFunction FindStaticNative(const char16_t* mangledName);
ObjectFactory FindStaticFactory(const char16_t* mangledName);
// The built-in natives by their script names ("malloc",
// "SSystem::AtomicAdd"): exact match, null when absent.
NativeFunction FindBuiltinNative(const char16_t* name);

// The table contents, for tests and the runner: name and entry in order.
struct StaticNative {
    const char16_t* name;
    NativeFunction function;
};
struct StaticFactory {
    const char16_t* name;
    ObjectFactory factory;
};
const StaticNative* StaticNatives(u32* count);
const StaticFactory* StaticFactories(u32* count);

// Adds natives that a library above this one defines (the runtime of
// compiled script code) to the static table: FindStaticNative finds them
// from then on, in every machine of the program. The list stays the
// caller's and must live as long as the program; registering the same list
// again changes nothing. A name already in the table keeps its first entry.
void RegisterStaticNatives(const StaticNative* list, u32 count);
// The same for factories: FindStaticFactory finds them from then on.
void RegisterStaticFactories(const StaticFactory* list, u32 count);

}  // namespace ULCZerova2
