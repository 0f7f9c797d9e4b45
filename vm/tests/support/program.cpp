/*
 * Assembles source, loads it as a module and runs its code on a TestMachine, either through
 * Program directly or as a one-instruction check through RunRegisterCase. Program's constructor
 * builds the shell last, so after a failure `shell` is null and Context() and RunFrom must not be
 * used; check Ok() first. RunRegisterCase follows that order: build, set registers, run once, then
 * collect the differences into one text.
 */
#include "vm/tests/support/program.h"

#include <cstdio>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace ULCZerova2::Testing {

std::vector<u8> FileBytes(SSystem::SSmartBuffer& file) {
    std::vector<u8> bytes(static_cast<std::size_t>(file.GetLength()));
    // A short read gives the bytes that were read, never zeros in their place.
    if (!bytes.empty())
        bytes.resize(file.ReadAt(0, bytes.data(), static_cast<u32>(bytes.size())));
    return bytes;
}

std::unique_ptr<ExecutableModule> LoadModuleBytes(const std::vector<u8>& bytes) {
    // The file object refers to this memory, so the copy has to stay alive until Load has
    // returned.
    std::vector<u8> copy = bytes;
    SSystem::SMemoryReferenceFile file;
    file.Open(copy.data(), static_cast<u32>(copy.size()));
    auto module = std::make_unique<ExecutableModule>();
    if (module->Load(&file) != 0)
        return nullptr;
    return module;
}

Program::Program(std::string_view source, u32 stackSize, u32 maxStack) {
    Tools::Assembly assembly = Tools::Assemble(source);
    if (!assembly.Ok()) {
        error = assembly.ErrorText();
        return;
    }
    image = assembly.image;
    labels_ = assembly.labels;
    module = LoadModuleBytes(Tools::ModuleBytes(image));
    if (!module) {
        error = "the module did not load";
        return;
    }
    machine.AddModule(module.get());
    shell = std::make_unique<TestShell>(machine, stackSize, maxStack);
}

u32 Program::Label(const std::string& name) const {
    auto it = labels_.find(name);
    // The section half of the place is dropped: a label in a data section answers its offset in
    // that section.
    return it == labels_.end() ? 0 : it->second.second;
}

u32 Program::RunFrom(u32 offset) {
    ULCZerova2Processor::Context& c = Context();
    // No module number is added to the handle, which selects module 0, the one module registered
    // here.
    c.ip = u64{ULCZerova2Processor::kCodeHandle} << 32 | offset;
    shell->LoadSegments();
    return c.ExecuteCore();
}

}  // namespace ULCZerova2::Testing

namespace ULCZerova2::Testing {

std::string RunRegisterCase(const RegisterCase& c) {
    // The newline in front ends the case's last line, even one that closes with a comment, so that
    // `after` is read as a label. It marks the offset just behind the tested code.
    Program program(c.code + "\nafter: .byte 0xFD\n");
    if (!program.Ok())
        return c.code + ": " + program.error;
    ULCZerova2Processor::Context& context = program.Context();
    for (const auto& [reg, value] : c.in)
        context.r[reg] = value;
    const u32 flags = program.RunFrom(0);
    std::string problems;
    char line[160];
    if (flags != c.flags) {
        std::snprintf(line, sizeof line, " flags %08X (expected %08X)", flags, c.flags);
        problems += line;
    }
    // A negative `ip` stands for the label `after`; other values are compared as offsets as they
    // are.
    const u32 ip = c.ip < 0 ? program.Label("after") : static_cast<u32>(c.ip);
    if (context.IpOffset() != ip) {
        std::snprintf(line, sizeof line, " ip %u (expected %u)", context.IpOffset(), ip);
        problems += line;
    }
    // Registers that `out` does not list are not compared, so an unexpected change in them goes
    // unnoticed.
    for (const auto& [reg, value] : c.out) {
        if (context.r[reg] != value) {
            std::snprintf(line, sizeof line, " r%d=%016llX (expected %016llX)", reg,
                          static_cast<unsigned long long>(context.r[reg]),
                          static_cast<unsigned long long>(value));
            problems += line;
        }
    }
    return problems.empty() ? problems : c.code + ":" + problems;
}

}  // namespace ULCZerova2::Testing
