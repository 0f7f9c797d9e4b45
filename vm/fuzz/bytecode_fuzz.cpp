// Random bytes as a module's code image, run through the shell: every fault
// must end as a state bit (and a script exception), never a crash. The
// first bytes choose the start offset and whether an exception frame is
// set; each run is cut off after a fixed number of instructions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/fuzz/random_code_machine.h"
#include "vm/module/executable_module.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/dispatch.h"
#include "vm/tests/support/test_machine.h"
#include "vm/tests/support/test_shell.h"

namespace {

using namespace ULCZerova2Processor;

constexpr u32 kStepLimit = 20000;
u32 steps = 0;
const Handler* original = nullptr;

void Counting(Context* c) {
    if (++steps > kStepLimit) {
        c->SetRunMode(kRunFinished);
        return;
    }
    original[c->codeBase[c->IpOffset()]](c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16))
        return 0;
    ULCZerova2::Testing::TestMachine machine;
    ULCZerova2::ExecutableModule module;
    if (!ULCZerova2::Testing::LoadRandomCode(machine, module, data, size))
        return 0;
    const u32 code = static_cast<u32>(size - 4);
    ULCZerova2::Testing::TestShell shell(machine, 256, 4096);
    original = ProgramDispatchTable();
    for (Handler& h : shell.context.dispatch)
        h = Counting;
    if (data[1] & 1) {
        // A frame whose handler is the start of the code.
        shell.context.r[kRegXp] = u64{0x04000000} << 32;
    }
    shell.context.r[1] = data[2];
    steps = 0;
    const u32 start = code ? data[0] % code : 0;
    NBX_IGNORE_STATUS(shell.CallFunction(start, kCodeHandle, nullptr, 0),
                      "fuzzed input may fail here; the target looks for crashes only");
    return 0;
}
