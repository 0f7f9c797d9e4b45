// The test plug-in, built three times: NBX_TEST_PLUGIN_FIRST and
// NBX_TEST_PLUGIN_SECOND export the entry point and the native
// "Plugin::Which" (answering 1 or 2), NBX_TEST_PLUGIN_PLAIN has no entry
// point and exports "Plugin::Plain" (answering 3). Every call-back is
// written to a log the test reads through the export "TestPluginLog".
#include <cstdint>
#include <string>

#include "base/platform/export.h"
#include "vm/processor/context_layout.h"

#define PLUGIN_EXPORT extern "C" NBX_EXPORT

namespace {

using ULCZerova2Processor::Context;

std::string& Log() {
    static std::string log;
    return log;
}

#if defined(NBX_TEST_PLUGIN_FIRST)
constexpr std::uint64_t kWhich = 1;
#else
constexpr std::uint64_t kWhich = 2;
#endif

void Note(const std::string& what) {
    Log() += what + ";";
}

// The record as the machine reads it: eight pointers in the platform's C
// convention, in the machine's order.
struct Callbacks {
    void (*initialize)(void*, const char16_t*);
    void (*terminate)();
    void (*moduleAdded)(void*, int, void*);
    void (*moduleRemoved)(void*, int, void*);
    void (*threadAttached)(void*, void*);
    void (*threadDetached)(void*, void*);
    std::uint32_t (*trap)(void*, Context*, std::uint32_t);
    std::uint32_t (*unhandled)(void*, Context*, const char16_t*);
};

void Initialize(void*, const char16_t* argument) {
    std::string text;
    for (const char16_t* p = argument; p && *p; ++p)
        text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    Note("init " + text);
}
void Terminate() {}
void ModuleAdded(void*, int index, void*) {
    Note("added " + std::to_string(index));
}
void ModuleRemoved(void*, int index, void*) {
    Note("removed " + std::to_string(index));
}
void ThreadAttached(void*, void*) {}
void ThreadDetached(void*, void*) {}

// The first plug-in passes traps on; the second moves past them and
// answers 7 in r0.
std::uint32_t Trap(void*, Context* context, std::uint32_t flags) {
    Note("trap");
    if (kWhich == 1)
        return flags;
    context->ClearState(ULCZerova2Processor::kStateTrap);
    context->SetIpOffset(context->IpOffset() + 1);
    context->r[0] = 7;
    return flags & ~std::uint32_t{ULCZerova2Processor::kStateTrap};
}

std::uint32_t Unhandled(void*, Context*, const char16_t*) {
    Note("unhandled");
    return kWhich == 1 ? 0x100 : 1;  // the first's low byte is 0: not taken
}

[[maybe_unused]] Callbacks callbacks = {Initialize,     Terminate,      ModuleAdded, ModuleRemoved,
                                        ThreadAttached, ThreadDetached, Trap,        Unhandled};

}  // namespace

PLUGIN_EXPORT const char* TestPluginLog() {
    return Log().c_str();
}

#if defined(NBX_TEST_PLUGIN_PLAIN)
PLUGIN_EXPORT const char16_t* ulc_nakedcall_Plugin_Plain(Context* context, const std::uint64_t*) {
    context->r[0] = 3;
    return nullptr;
}
#else
PLUGIN_EXPORT void* ZVM_PLUGIN_ENTRYPOINT(std::uint32_t version) {
    // The loader may keep the library, and its log, after the machine that
    // loaded it has freed it: each machine's load starts the log anew.
    Log().clear();
    Note("entry " + std::to_string(version));
    return &callbacks;
}

PLUGIN_EXPORT const char16_t* ulc_nakedcall_Plugin_Which(Context* context, const std::uint64_t*) {
    context->r[0] = kWhich;
    return nullptr;
}
#endif
