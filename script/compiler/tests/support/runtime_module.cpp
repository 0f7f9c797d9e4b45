/*
 * Assembles source text into a loaded module, passing the assembled image to the loader as bytes
 * through an in-memory file. If assembling or loading fails, the result carries an error text and
 * no module.
 */
#include "script/compiler/tests/support/runtime_module.h"

#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace runtime_test {

u64 AssembledModule::Address(const std::string& label) const {
    auto it = labels.find(label);
    if (it == labels.end() || !module || module->moduleNumber < 0)
        return 0;
    // Handle and module number fill the high word, the offset the low: module 2, offset 0x10 gives
    // (kCodeHandle | 2) << 32 | 0x10.
    return u64{ULCZerova2Processor::kCodeHandle | static_cast<u32>(module->moduleNumber)} << 32 |
           it->second;
}

AssembledModule AssembleInProcess(std::string_view source) {
    AssembledModule out;
    ULCZerova2::Tools::Assembly assembly = ULCZerova2::Tools::Assemble(source);
    if (!assembly.Ok()) {
        out.error = assembly.ErrorText();
        return out;
    }
    // Labels whose place has a nonzero first part are left out, so Address answers 0 for them.
    for (const auto& [name, place] : assembly.labels)
        if (place.first == 0)
            out.labels[name] = place.second;
    std::vector<u8> bytes = ULCZerova2::Tools::ModuleBytes(assembly.image);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    out.module = std::make_unique<InProcessModule>();
    if (out.module->Load(&file) != 0) {
        out.module.reset();
        out.error = "the module did not load";
    }
    return out;
}

}  // namespace runtime_test
