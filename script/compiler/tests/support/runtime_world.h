// Test support: a script machine and a standard bytecode machine side by
// side, with the processor context of the bytecode machine bound to the
// script machine's main context, as compiled code would run.
#pragma once

#include <initializer_list>
#include <string>

#include "script/core/pl_object.h"
#include "script/machine/virtual_machine.h"
#include "vm/tests/support/machine_program.h"

namespace runtime_test {

class RuntimeWorld {
public:
    // The program's source (assembler text); one function by default.
    explicit RuntimeWorld(const char* source = "f: ret\n");
    ~RuntimeWorld();
    RuntimeWorld(const RuntimeWorld&) = delete;
    RuntimeWorld& operator=(const RuntimeWorld&) = delete;

    Pellion::PLContext* Script() { return machine.GetMainContext(); }
    ULCZerova2Processor::Context& Processor() { return program.Ctx(); }

    // The value of an ASCII script expression (a new reference), or null.
    Pellion::PLObject* Eval(const char* ascii);
    // Runs ASCII script text (declarations become globals); false when it
    // does not parse.
    bool Run(const char* ascii);
    // Calls a native with the argument words (the rest 0) and answers acc;
    // acc starts as `accBefore`. The native must return no message.
    u64 Call(ULCZerova2::NativeFunction native, std::initializer_list<u64> words,
             u64 accBefore = 0xA5A5A5A5A5A5A5A5ull);
    // The pending exception's message, UTF-8, cleared ("" when none).
    std::string TakeException();
    // The text of a value ("null" for none).
    static std::string Text(Pellion::PLObject* value);
    static u64 Word(const void* host) { return reinterpret_cast<std::uintptr_t>(host); }
    static Pellion::PLObject* Object(u64 word) {
        return reinterpret_cast<Pellion::PLObject*>(static_cast<std::uintptr_t>(word));
    }

    // Declared first: destroyed after the bytecode machine, whose heap may
    // still hold mappers with script buffers.
    Pellion::PLVirtualMachine machine;
    ULCZerova2::Testing::MachineProgram program;
};

std::string Utf8(const char16_t* text);

}  // namespace runtime_test
