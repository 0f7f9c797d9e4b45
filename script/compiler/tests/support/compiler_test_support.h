// Test support of the script compiler: listings of emitted code read back
// through the machine's disassembler, a script machine to compile against,
// and a test machine that runs a module maker's code with recording
// natives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/machine/virtual_machine.h"
#include "vm/tests/support/test_machine.h"
#include "vm/tests/support/test_shell.h"

namespace compiler_test {

// One line per instruction of code[from, to): "mnemonic operands". Bytes
// that are no whole instruction make a line starting ".byte".
std::vector<std::string> Listing(const ULCZerova2::ExecutableModule& module, u32 from = 0,
                                 u32 to = 0xFFFFFFFFu);
// The same with each syscall's import number replaced by the native's name
// ("syscall __npl_add_ref").
std::vector<std::string> NamedListing(const ULCZerova2::ExecutableModule& module, u32 from = 0,
                                      u32 to = 0xFFFFFFFFu);
// The lines joined with "; ", for messages and whole-shape comparisons.
std::string Joined(const std::vector<std::string>& lines);
// The code image's bytes from an offset.
std::vector<u8> CodeBytes(const ULCZerova2::ExecutableModule& module, u32 from = 0,
                          u32 to = 0xFFFFFFFFu);

std::string Utf8(const SSystem::SString& text);
// The text of the context's pending exception ("" when none).
std::string PendingMessage(Pellion::PLContext* context);

// Makes the operand the compile-time constant `value` (its reference taken
// over) with the value's class and value type.
void MakeConstant(Pellion::PLCompiler::Operand& op, Pellion::PLObject* value);

// A script machine with its main context.
class ScriptWorld {
public:
    ScriptWorld();
    ~ScriptWorld();
    ScriptWorld(const ScriptWorld&) = delete;
    ScriptWorld& operator=(const ScriptWorld&) = delete;

    Pellion::PLVirtualMachine& Machine() { return machine_; }
    Pellion::PLContext* Context() { return machine_.GetMainContext(); }

private:
    Pellion::PLVirtualMachine machine_;
};

// A compiler over a fresh module maker, as a function driver sets it up:
// one open scope, an empty cache, no temporaries.
struct CompilerRig {
    CompilerRig();
    ~CompilerRig();

    ScriptWorld world;
    std::unique_ptr<ULCZerova2::ExecutableModuleMaker> maker;
    std::unique_ptr<Pellion::PLCompiler> compiler;

    // Lines emitted since `from`.
    std::string Since(u32 from) const { return Joined(NamedListing(*maker, from)); }
    u32 Here() const { return maker->GetCodePosition(); }
};

// Runs code of a module maker on a test machine: the module is registered
// as module 0 and called at an offset through a shell with a stack.
class MakerRunner {
public:
    explicit MakerRunner(ULCZerova2::ExecutableModuleMaker& maker);
    ~MakerRunner();

    // Calls the function at the offset; answers the native's message or
    // null when it returned.
    const char16_t* Call(u32 offset);
    ULCZerova2Processor::Context& Context() { return shell_->context; }
    ULCZerova2::Testing::TestMachine& Machine() { return machine_; }

private:
    ULCZerova2::Testing::TestMachine machine_;
    std::unique_ptr<ULCZerova2::Testing::TestShell> shell_;
};

}  // namespace compiler_test
