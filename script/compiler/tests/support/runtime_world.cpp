/*
 * Sets up a script machine beside a bytecode processor and lets tests evaluate script, call
 * natives directly and read back texts. The constructor initialises the script machine and
 * registers the natives before it binds the main context to the processor; the destructor detaches
 * and unbinds again. Exceptions stay pending in that shared context until TakeException removes
 * them.
 */
#include "script/compiler/tests/support/runtime_world.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/string/string.h"
#include "script/builtins/exception.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"

namespace runtime_test {

namespace {

Pellion::PLVirtualMachine& Initialized(Pellion::PLVirtualMachine& machine) {
    machine.Initialize(0);
    return machine;
}

}  // namespace

// Encodes each UTF-16 unit by itself in one to three bytes: 0xE9 becomes C3 A9, and 0x20AC becomes
// E2 82 AC. Null text gives an empty string.
std::string Utf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; p && *p; ++p) {
        const u32 u = *p;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

RuntimeWorld::RuntimeWorld(const char* source) : program(source) {
    Initialized(machine);
    Pellion::RegisterRuntimeNatives();
    Processor().plContext = Script();
}

RuntimeWorld::~RuntimeWorld() {
    // A runner attached to the script machine lets go of the bytecode
    // machine before that machine goes.
    machine.DetachBytecodeMachine();
    Processor().plContext = nullptr;
}

namespace {

SSystem::SString Widen(const char* ascii) {
    std::u16string wide;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed,
    // instead of extending it to 0xFFE9.
    for (const char* p = ascii; *p; ++p)
        wide.push_back(static_cast<unsigned char>(*p));
    return SSystem::SString(wide.c_str());
}

}  // namespace

Pellion::PLObject* RuntimeWorld::Eval(const char* ascii) {
    return Script()->Eval(Widen(ascii), nullptr, nullptr);
}

bool RuntimeWorld::Run(const char* ascii) {
    return machine.RunScriptText(Script(), Widen(ascii), SSystem::SString(u"test")) != nullptr;
}

u64 RuntimeWorld::Call(ULCZerova2::NativeFunction native, std::initializer_list<u64> words,
                       u64 accBefore) {
    // Unused slots are zero. The list must hold no more than kNativeArgumentSlots words, as the
    // copy does not check.
    u64 args[ULCZerova2::kNativeArgumentSlots] = {};
    std::copy(words.begin(), words.end(), args);
    Processor().r[0] = accBefore;
    EXPECT_EQ(native(&Processor(), args), nullptr);
    return Processor().r[0];
}

std::string RuntimeWorld::TakeException() {
    Pellion::PLObject* pending = Script()->TakeException();
    if (!pending)
        return "";
    auto* exception =
        static_cast<Pellion::PLException*>(pending->DynamicCast(&Pellion::PLException::classInfo));
    // The text is copied out before the release below; a pending object that is not a PLException
    // reads as "?".
    std::string text = exception ? Utf8(exception->GetMessage().GetText()) : "?";
    pending->Release();
    return text;
}

std::string RuntimeWorld::Text(Pellion::PLObject* value) {
    if (!value)
        return "null";
    SSystem::SString text;
    if (!value->ToString(text))
        return "?";
    return Utf8(text.GetText());
}

}  // namespace runtime_test
