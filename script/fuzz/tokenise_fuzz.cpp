// Source text from outside through the tokeniser: it ends, every group
// points at its parent, every position lies within the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/tests/support/fuzz_machine.h"
#include "script/tests/support/stop_watchdog.h"
#include "testing/fuzz_check.h"

// Directive lines run script code, which can build reference cycles that
// reference counting leaves behind by design; leaks are not looked for here.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

using nbx_test::Check;

// Walks the tree with a work list: deep nesting must not recurse here either.
void CheckTree(Pellion::PLParenthesis* root, u32 length) {
    SSystem::SPointerArray<Pellion::PLParenthesis> pending;
    (void)pending.Add(root);
    while (pending.GetLength()) {
        Pellion::PLParenthesis* group = pending[pending.GetLength() - 1];
        pending.RemoveAt(pending.GetLength() - 1);
        const auto& children = group->GetChildren();
        for (u32 i = 0; i < children.GetLength(); ++i) {
            Pellion::PLCode* node = children[i];
            Check(node->GetPosition() <= length);
            if (node->GetKind() == Pellion::kCodeParenthesis) {
                auto* inner = static_cast<Pellion::PLParenthesis*>(node);
                Check(inner->GetParent() == group);
                (void)pending.Add(inner);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        // Mostly ASCII; a set high bit takes the next byte along as a wide
        // character.
        if (data[i] & 0x80 && i + 1 < size) {
            text.push_back(static_cast<char16_t>((data[i] & 0x7F) << 8 | data[i + 1]));
            ++i;
        } else {
            text.push_back(static_cast<char16_t>(data[i]));
        }
    }
    Pellion::PLVirtualMachine* machine = script_test::SharedFuzzMachine();
    Pellion::PLScript script;
    SSystem::SParserErrorLogger logger;
    {
        // Directive conditions are script code: they may loop.
        const script_test::StopWatchdog watchdog({machine->GetParseContext()}, 200);
        (void)script.LoadBuffer(machine->GetParseContext(), text.data(),
                                static_cast<u32>(text.size()), &logger);
    }
    Check(script.GetSourceText().GetLength() == text.size());
    CheckTree(&script, static_cast<u32>(text.size()));
    Check(!machine->GetParseContext()->HasPendingException());
    return 0;
}
