/*
 * Turns assembler source into a module on a StandardVM, so that a test can call its labels and
 * place data in script memory. The constructor assembles, loads and registers in that order, stops
 * at the first step that fails and leaves the reason in `error`; Ok() has to hold before labels
 * are used. Address builds a 64-bit code address, and Call splits it again into offset and handle.
 * Captured message boxes go to one static list shared by all instances.
 */
#include "vm/tests/support/machine_program.h"

#include <cstring>

#include "vm/machine/exception_report.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace ULCZerova2::Testing {

namespace {

void CaptureBox(const char16_t* text) {
    MachineProgram::Boxes().emplace_back(text ? text : u"");
}

}  // namespace

std::vector<std::u16string>& MachineProgram::Boxes() {
    static std::vector<std::u16string> boxes;
    return boxes;
}

MachineProgram::MachineProgram(std::string_view source, StandardVM* machine) {
    // Installed before the module is added, so that a box raised by an initialiser is captured
    // too.
    SetReportBoxHook(CaptureBox);
    if (!machine)
        owned = std::make_unique<StandardVM>();
    vm = machine ? machine : owned.get();
    Tools::Assembly assembly = Tools::Assemble(source);
    if (!assembly.Ok()) {
        error = assembly.ErrorText();
        return;
    }
    // The first half of a place is the section; section 0 is code, and labels of data sections are
    // dropped.
    for (const auto& [name, place] : assembly.labels)
        if (place.first == 0)
            labels_.emplace_back(name, place.second);
    module = LoadModuleBytes(Tools::ModuleBytes(assembly.image));
    if (!module) {
        error = "the module did not load";
        return;
    }
    if (const char16_t* m = vm->AddModuleWith(vm->GetAuxContext(), module.get(), -1))
        error =
            "an initialiser failed: " + std::string(m, m + std::char_traits<char16_t>::length(m));
}

MachineProgram::~MachineProgram() {
    // A machine passed in by the caller is left running.
    if (owned)
        owned->StopAll();
}

// The handle fills the upper 32 bits and the offset the lower; a label that is not found gives 0.
u64 MachineProgram::Address(const std::string& label) const {
    for (const auto& [name, offset] : labels_)
        if (name == label)
            return u64{ULCZerova2Processor::kCodeHandle | static_cast<u32>(module->moduleNumber)}
                       << 32 |
                   offset;
    return 0;
}

const char16_t* MachineProgram::Call(const std::string& label, std::initializer_list<u64> args) {
    const u64 at = Address(label);
    return Thread().Call(static_cast<u32>(at), static_cast<u32>(at >> 32), args.begin(),
                         static_cast<int>(args.size()));
}

u64 MachineProgram::NewBlock(u32 bytes) {
    auto* block = new BufferObject;
    if (block->Allocate(bytes, 0) != 0)
        return 0;
    std::memset(block->data, 0, bytes);
    return vm->NewReference(block, 1);
}

u64 MachineProgram::NewText(std::u16string_view text) {
    // "ab" takes (2 + 1) * 2 = 6 bytes. Only 4 are copied, because NewBlock has already zeroed the
    // two bytes of the NUL.
    const u64 at = NewBlock(static_cast<u32>(text.size() + 1) * 2);
    std::memcpy(Host<char16_t>(at, static_cast<u32>(text.size() + 1) * 2), text.data(),
                text.size() * 2);
    return at;
}

}  // namespace ULCZerova2::Testing
