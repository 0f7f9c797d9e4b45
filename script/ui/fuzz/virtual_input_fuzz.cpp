// The virtual input class on events, codes, indices, limits and vectors a
// script chooses: each input is a list of operations (one byte) with four
// 32-bit little-endian numbers each, run as script text against one
// virtual input. Tables may map events in cycles, joystick indices and
// codes may lie anywhere, vectors may be short: no crash, no sanitizer
// report, no hang. A fresh machine runs each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/ui/ui_classes.h"
#include "testing/fuzz_check.h"

namespace {

constexpr char kSetUp[] =
    "var vi = new VirtualInput(); var ev = new VirtualInput.InputEvent();"
    "var cmd = new VirtualInput.Command();"
    "function Ev(int type, int num, int code, String cmd) {"
    "  var e = new VirtualInput.InputEvent();"
    "  e.typeDevice = type; e.numDevice = num; e.codeKey = code; e.strCommand = cmd;"
    "  return e; }";

i32 Read32(const std::uint8_t* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// An event of a device type 0 to 5 (5 is none the engine knows), a device
// number and a code near the joystick's ranges or anywhere, and one of a
// few command texts.
std::string Event(i32 a, i32 b) {
    static const char* const kTexts[] = {"\"\"", "\"A\"", "\"a\\\\b/c\"", "\"ID_APP_EXIT\""};
    const std::string number = (a & 0x100) ? std::to_string(b) : std::to_string((b >> 8) % 4);
    const std::string code = (a & 0x200) ? std::to_string(b) : std::to_string(b % 40);
    return "Ev(" + std::to_string(static_cast<u32>(a) % 6) + ", " + number + ", " + code + ", " +
           kTexts[(a >> 4) & 3] + ")";
}

std::string Operation(std::uint8_t op, i32 a, i32 b, i32 c, i32 d) {
    const std::string A = std::to_string(a), B = std::to_string(b), C = std::to_string(c),
                      D = std::to_string(d);
    switch (op % 10) {
        case 0:
            return "vi.pressInputEvent(" + Event(a, b) + "); vi.releaseInputEvent(" + Event(c, d) +
                   ");";
        case 1:
            return "vi.addFilter(" + Event(a, b) + ", " + Event(c, d) + "); vi.addInputMap(" +
                   Event(c, d) + ", " + Event(a, b) + ");";
        case 2:
            return "var f = vi.getFilterAs(" + Event(a, b) + "); var m = vi.getInputMapAs(" +
                   Event(c, d) + "); if (m != null) vi.pressInputEvent(m);";
        case 3:
            return "vi.removeFilter(" + Event(a, b) + "); vi.removeInputMap(" + Event(c, d) + ");";
        case 4:
            return "vi.setInputQueueLimit(" + std::to_string(static_cast<u32>(a) % 40) +
                   "); vi.getInputEvent(ev); vi.getInputEvent(null);";
        case 5:
            return "vi.addCommand(\"c" + std::to_string(a & 7) + "\", " + B + ", " + C + ", " + D +
                   ", " + ((a & 8) ? "true" : "false") + "); vi.getCommand(cmd);";
        case 6:
            return "vi.getJoyButtonPushed(" + A + ", " + B + "); vi.isJoyButtonPushing(" + C +
                   ", " + D + "); vi.resetJoyButtonPushed(" + B + ", " + A + ");";
        case 7:
            return "vi.getAnalogJoyPosition(new Vector3D4(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(a) % 24) + ")), " + B + ");";
        case 8:
            return "vi.pollJoyStick(); vi.resetAllJoyButtonPushed(); vi.flushCommandQueue();";
        default:
            return (a & 1) ? "vi.removeAllFilter(); vi.flushInputQueue();"
                           : "vi.removeAllInputMap();";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Pellion::InstallUIClasses();
        return SSystem::InitializeRuntime();
    }();
    nbx_test::Check(ready);
    std::string text = kSetUp;
    for (std::size_t at = 0; at + 17 <= size && text.size() < 8192; at += 17)
        text += Operation(data[at], Read32(data + at + 1), Read32(data + at + 5),
                          Read32(data + at + 9), Read32(data + at + 13)) +
                "\n";
    const std::u16string wide(text.begin(), text.end());
    // A fresh machine for every input, so that a crash replays alone.
    Pellion::PLVirtualMachine machine;
    machine.Initialize(0x7F);
    Pellion::PLContext* ctx = machine.GetMainContext();
    // The generated text always parses.
    nbx_test::Check(machine.RunScriptText(ctx, SSystem::SString(wide.c_str()),
                                          SSystem::SString(u"fuzz")) != nullptr);
    ctx->ClearException();
    machine.Terminate();
    return 0;
}
