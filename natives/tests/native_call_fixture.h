// A machine with one assembled module for the natives' tests: natives are
// called with built argument slots on its auxiliary context.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "natives/native_binding.h"
#include "vm/tests/support/machine_program.h"

namespace ULCZerova2::Testing {

// The slot of a real argument: the double's bits.
inline u64 Bits(double value) {
    u64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct NativeCallFixture : ::testing::Test {
    MachineProgram p{"f: ret\n"};
    Context& c = p.Ctx();

    // r0 after the native; a message fails the test.
    u64 Call(NativeFunction native, std::initializer_list<u64> args) {
        u64 slots[ULCZerova2Processor::kNativeArgumentSlots] = {};
        std::copy(args.begin(), args.end(), slots);
        const char16_t* message = native(&c, slots);
        EXPECT_EQ(message, nullptr) << std::string(message, message + (message ? 8 : 0));
        return c.r[ULCZerova2Processor::kRegAcc];
    }
    // The native's message, "(none)" when it succeeded.
    std::u16string Message(NativeFunction native, std::initializer_list<u64> args) {
        u64 slots[ULCZerova2Processor::kNativeArgumentSlots] = {};
        std::copy(args.begin(), args.end(), slots);
        const char16_t* message = native(&c, slots);
        return message ? std::u16string(message) : u"(none)";
    }
    // A new object of the factory registered in the default heap.
    u64 New(ObjectFactory factory) { return p.vm->NewReference(factory(&c, 0), 0); }
    u64 Text(const std::u16string& text) { return p.NewText(text); }
    // The text a descriptor holds, "(none)" without a block.
    std::u16string DescriptorText(u64 descriptor) {
        auto* d = p.Host<VMBufferDescriptor>(descriptor);
        return d && d->address ? std::u16string(p.Host<char16_t>(d->address, 2 * (d->length + 1)))
                               : u"(none)";
    }
};

}  // namespace ULCZerova2::Testing
