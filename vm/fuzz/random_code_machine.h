// The machine the random-code fuzz targets run in: random bytes (past the
// four that choose how to run) as a module's code image, a zeroed global
// image of 64 bytes, and one native that reads every slot a native may
// read (a random program may call with SP anywhere in, or at the end of,
// the stack window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/module/executable_module.h"
#include "vm/processor/context_layout.h"
#include "vm/tests/support/test_machine.h"

namespace ULCZerova2::Testing {

inline const char16_t* SummingNative(ULCZerova2Processor::Context* c, const u64* args) {
    u64 sum = c->r[2];
    for (u32 i = 0; i < ULCZerova2Processor::kNativeArgumentSlots; ++i)
        sum += args[i];
    c->r[0] = sum;
    return (c->r[1] & 1) ? u"native message" : nullptr;
}

// Loads data[4..size) as the module's code and adds the module and the
// native to the machine; false when the images cannot be allocated.
inline bool LoadRandomCode(TestMachine& machine, ExecutableModule& module, const uint8_t* data,
                           size_t size) {
    machine.nativeNames.Add(u"Fuzz::Native", 12);
    machine.AddNative(u"Fuzz::Native", SummingNative);
    const u32 code = static_cast<u32>(size - 4);
    if (module.codeImage.Allocate(code, 0) != 0 || module.globalImage.Allocate(64, 0) != 0)
        return false;
    if (code != 0)  // an empty image has no block to copy into
        std::memcpy(module.codeImage.data, data + 4, code);
    std::memset(module.globalImage.data, 0, 64);
    machine.AddModule(&module);
    return true;
}

}  // namespace ULCZerova2::Testing
