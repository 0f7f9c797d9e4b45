// ULCZerova2::ULCVolatileObject ("SSystem::VolatileObject"): a wrapper whose
// engine state cannot be written into a saved state. It keeps the 64-bit
// script address of a script interface object (its "volatile interface");
// the saved state holds only that address, and after a restore, once every
// object is back, method 0 of the interface runs with the interface as its
// argument to build the engine state again through the ordinary natives.
#pragma once

#include "vm/object/vm_object.h"

namespace ULCZerova2 {

class ULCVolatileObject : public Object {
    NBX_DECLARE_CLASS()

public:
    ULCVolatileObject() = default;
    ~ULCVolatileObject() override = default;

    const char16_t* GetScriptClassName() override;
    // The 8-byte interface, little-endian.
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Reads the 8 bytes back; a short read leaves no interface and is not
    // reported (the engine object stays as the factory built it).
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // The last pass of a restore: calls method 0 of a non-zero interface
    // on a standard machine; its result is not looked at.
    [[nodiscard]] NBXError Resume(VirtualMachine* vm, Context* context) override;

    void AttachVolatileInterface(u64 address) { volatileInterface = address; }

    u64 volatileInterface = 0;
};

}  // namespace ULCZerova2
