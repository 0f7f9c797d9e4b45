// An assembled program on a standard machine: the source goes through the
// assembler, the module writer and the module loader and is registered as
// module 0; functions are called on the machine's auxiliary context. The
// report's message box is captured instead of shown.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"
#include "vm/module/executable_module.h"

namespace ULCZerova2::Testing {

class MachineProgram {
public:
    explicit MachineProgram(std::string_view source, StandardVM* machine = nullptr);
    ~MachineProgram();

    bool Ok() const { return error.empty(); }
    ThreadObject& Thread() { return *vm->GetAuxContext(); }
    Context& Ctx() { return Thread().context; }
    // The code address of a label of module 0.
    u64 Address(const std::string& label) const;
    // Calls a label on the auxiliary context; null or the message.
    const char16_t* Call(const std::string& label, std::initializer_list<u64> args = {});
    // Script memory: a new buffer object of n zero bytes in heap 7.
    u64 NewBlock(u32 bytes);
    // A UTF-16 text with its NUL in a new block.
    u64 NewText(std::u16string_view text);
    template <class T>
    T* Host(u64 address, u32 bytes = sizeof(T)) {
        return static_cast<T*>(vm->MapPointer(address, bytes));
    }

    std::string error;
    std::unique_ptr<StandardVM> owned;
    StandardVM* vm;
    std::unique_ptr<ExecutableModule> module;
    // Message boxes the report would have shown, in order.
    static std::vector<std::u16string>& Boxes();

private:
    std::vector<std::pair<std::string, u32>> labels_;
};

}  // namespace ULCZerova2::Testing
