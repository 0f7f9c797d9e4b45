// Random bytes as a module's code image, run through the shell twice: once
// by the loop of handler calls, cut off after a fixed number of steps, and,
// when that run ended before the cut, by the dispatch loop with its inline
// forms. Both must end alike: the message, IP, every register, the stack
// and the global image. The first bytes choose the start offset, whether
// an exception frame is set, r1 and whether natives run inside the loop.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

void Counting(Context* c) {
    if (++steps > kStepLimit) {
        c->SetRunMode(kRunFinished);
        return;
    }
    ProgramDispatchTable()[c->codeBase[c->IpOffset()]](c);
}

struct Outcome {
    std::u16string message;
    bool failed = false;
    u64 ip = 0;
    std::array<u64, 256> r{};
    std::vector<u8> stack;
    std::vector<u8> global;

    bool operator==(const Outcome&) const = default;
};

// One run; nothing when the handler loop reached the step limit.
std::optional<Outcome> Run(const uint8_t* data, size_t size, bool handlersOnly) {
    ULCZerova2::Testing::TestMachine machine;
    ULCZerova2::ExecutableModule module;
    if (!ULCZerova2::Testing::LoadRandomCode(machine, module, data, size))
        std::abort();
    const u32 code = static_cast<u32>(size - 4);
    ULCZerova2::Testing::TestShell shell(machine, 256, 4096);
    Context& c = shell.context;
    if (handlersOnly) {
        for (Handler& h : c.dispatch)
            h = Counting;
    }
    if (data[1] & 1)
        c.r[kRegXp] = u64{0x04000000} << 32;  // a frame whose handler is the code's start
    c.r[1] = data[2];
    c.nativesInLoop = data[3] & 1;
    steps = 0;
    const u32 start = code ? data[0] % code : 0;
    const char16_t* message = shell.CallFunction(start, kCodeHandle, nullptr, 0);
    if (steps > kStepLimit)
        return std::nullopt;
    Outcome out;
    out.failed = message != nullptr;
    if (message)
        out.message = message;
    out.ip = c.ip;
    std::memcpy(out.r.data(), c.r, sizeof c.r);
    ULCZerova2::BufferObject& s = shell.Stack();
    out.stack.assign(s.data, s.data + s.size);
    out.global.assign(module.globalImage.data, module.globalImage.data + 64);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16))
        return 0;
    const std::optional<Outcome> model = Run(data, size, true);
    if (!model)
        return 0;
    const std::optional<Outcome> inline_ = Run(data, size, false);
    if (!inline_ || !(*inline_ == *model))
        std::abort();
    return 0;
}
