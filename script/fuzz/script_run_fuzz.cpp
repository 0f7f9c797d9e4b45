// Whole scripts from outside, run in a fresh machine while a watchdog stops
// the main and parse contexts after a short time: no crash, no hang, bounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/stop_watchdog.h"
#include "testing/fuzz_check.h"

// Scripts can build reference cycles (an array that holds itself), which
// reference counting leaves behind by design; leaks are not what this
// target looks for.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = SSystem::InitializeRuntime();
    nbx_test::Check(ready);
    std::u16string text(size + 1, u'\0');
    const int n = nbxUTF8ToUTF16(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                 text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);

    Pellion::PLVirtualMachine machine;
    machine.Initialize(0);
    Pellion::PLContext* ctx = machine.GetMainContext();
    {
        // Directive conditions run in the parse context while tokenising.
        const script_test::StopWatchdog watchdog({ctx, machine.GetParseContext()}, 200);
        (void)machine.RunScriptText(ctx, SSystem::SString(text.c_str()), SSystem::SString(u"fuzz"));
    }
    ctx->ClearException();
    machine.Terminate();
    return 0;
}
