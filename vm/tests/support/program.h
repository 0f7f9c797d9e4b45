// An assembled program on a test machine: the source goes through the
// assembler, the module writer and the module loader, is registered as
// module 0 and gets a shell with a stack.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/module/executable_module.h"
#include "vm/tests/support/test_machine.h"
#include "vm/tests/support/test_shell.h"
#include "vm/tools/module_image.h"

namespace SSystem {
class SSmartBuffer;
}

namespace ULCZerova2::Testing {

// The bytes written to an in-memory file.
std::vector<u8> FileBytes(SSystem::SSmartBuffer& file);

// Loads module bytes; null when Load refuses them.
std::unique_ptr<ExecutableModule> LoadModuleBytes(const std::vector<u8>& bytes);

class Program {
public:
    explicit Program(std::string_view source, u32 stackSize = 4096, u32 maxStack = 1u << 20);

    bool Ok() const { return error.empty(); }
    ULCZerova2Processor::Context& Context() { return shell->context; }
    // The code offset of a label of the source (0 when missing).
    u32 Label(const std::string& name) const;
    // Runs the dispatch loop once from a code offset (segments prepared as
    // the shell prepares them) and answers the flags it stopped on.
    u32 RunFrom(u32 offset);

    std::string error;
    Tools::ModuleImage image;
    TestMachine machine;
    std::unique_ptr<ExecutableModule> module;
    std::unique_ptr<TestShell> shell;

private:
    std::map<std::string, std::pair<int, u32>> labels_;
};

}  // namespace ULCZerova2::Testing

namespace ULCZerova2::Testing {

// One instruction run on registers: the source is assembled with a trap
// after it, the inputs are set, the loop runs once, and the registers,
// flags and IP are compared. An empty answer means everything matched.
struct RegisterCase {
    std::string code;
    std::vector<std::pair<u8, u64>> in;
    std::vector<std::pair<u8, u64>> out;
    // Flags the loop stops on: the trap after the instruction by default.
    u32 flags = 0x40000000;
    // Where IP must stand: after the instruction (-1) or at offset 0.
    int ip = -1;
};
std::string RunRegisterCase(const RegisterCase& c);

}  // namespace ULCZerova2::Testing
