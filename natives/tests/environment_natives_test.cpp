// The environment natives with and without an environment: a setting and
// an absent one, the application name into new and existing blocks, the
// three switches, and pointers refused before the environment is asked.
#include <gtest/gtest.h>

#include "environment/core/environment.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"

namespace environment_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// These tests run the environment natives first on a machine with no environment and then with one
// loaded from a small XML text. Call hands back the accumulator, so presetting that register shows
// whether a native wrote it: queries put 0 there, while setters leave it alone. Strings come back
// through 16-byte descriptors, which are examined for text, length and capacity. The second test
// lends the machine a local environment and takes it back before that object is destroyed.
struct EnvironmentFixture : Testing::NativeCallFixture {};

TEST_F(EnvironmentFixture, WithoutAnEnvironmentNothingHappens) {
    for (NativeFunction query : {ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITCompiler,
                                 ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITBoundary,
                                 ulc_nakedcall_SSystem_Environment_CanOpenAllFileForWriting}) {
        // The 7 is there to be overwritten: without it, a query that never stored its answer could
        // pass on a leftover 0.
        c.r[kRegAcc] = 7;
        EXPECT_EQ(Call(query, {}), 0u);
    }
    c.r[kRegAcc] = 7;
    for (NativeFunction setter : {ulc_nakedcall_SSystem_Environment_EnableZerova2JITCompiler,
                                  ulc_nakedcall_SSystem_Environment_EnableZerova2JITBoundary,
                                  ulc_nakedcall_SSystem_Environment_AcceptAllFileForWriting})
        EXPECT_EQ(Call(setter, {1}), 7u);
    const u64 out = p.NewBlock(16);
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_Environment_GetEnvironmentString, {out, Text(u"script\\src")}),
        0u);
    // The address is still 0, so no text block was attached to the descriptor.
    EXPECT_EQ(p.Host<VMBufferDescriptor>(out)->address, 0u);
    // Pointers are checked all the same.
    EXPECT_EQ(
        Message(ulc_nakedcall_SSystem_Environment_GetEnvironmentString, {out + 1, Text(u"x")}),
        u"invalid pointer for strValue at Environment::GetEnvironmentString");
    // At offset 15 of a 16-byte block one byte is left, too little for a single UTF-16 character.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Environment_GetEnvironmentString, {out, out + 15}),
              u"invalid pointer for pszValuePath at Environment::GetEnvironmentString");
    // Offset 8 leaves 8 bytes where a descriptor needs 16.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Environment_GetApplicationName, {out + 8}),
              u"invalid pointer for strAppName at Environment::GetApplicationName");
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Environment_SetApplicationName, {out + 15}),
              u"invalid pointer for pszAppName at Environment::SetApplicationName");
}

TEST_F(EnvironmentFixture, SettingsNameAndSwitchesOfTheEnvironment) {
    SSystem::SEnvironment environment;
    // The path script\src used below follows these nested tags down to the text main.zex.
    std::string settings = "<script><src>main.zex</src></script>";
    SSystem::SMemoryReferenceFile document;
    document.Open(settings.data(), static_cast<u32>(settings.size()));
    ASSERT_EQ(environment.LoadConfiguration(&document, nullptr), 0);
    // The machine now points at a local object, so the pointer has to be reset at the end of the
    // test.
    p.vm->SetEnvironment(&environment);

    const u64 out = p.NewBlock(16);
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_Environment_GetEnvironmentString, {out, Text(u"script\\src")}),
        ~u64{0});
    EXPECT_EQ(DescriptorText(out), u"main.zex");
    // Capacity counts the terminator and length does not: main.zex has 8 characters, which gives
    // 9.
    EXPECT_EQ(p.Host<VMBufferDescriptor>(out)->capacity, 9u);
    // This is a copy by value; a pointer would show the descriptor after the next call and compare
    // it with itself.
    const VMBufferDescriptor before = *p.Host<VMBufferDescriptor>(out);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Environment_GetEnvironmentString,
                   {out, Text(u"script\\absent")}),
              0u);
    // A setting that is not found leaves the existing block attached, neither released nor
    // emptied.
    EXPECT_EQ(p.Host<VMBufferDescriptor>(out)->address, before.address);
    EXPECT_EQ(p.Host<VMBufferDescriptor>(out)->length, before.length);

    Call(ulc_nakedcall_SSystem_Environment_SetApplicationName, {Text(u"くもまど")});
    const u64 fresh = p.NewBlock(16);
    Call(ulc_nakedcall_SSystem_Environment_GetApplicationName, {fresh});
    EXPECT_EQ(DescriptorText(fresh), u"くもまど");
    // Into a descriptor that has a block: the name replaces its text.
    Call(ulc_nakedcall_SSystem_Environment_GetApplicationName, {out});
    EXPECT_EQ(DescriptorText(out), u"くもまど");
    // The length drops from 8 to 4, so nothing of the longer earlier text remains counted.
    EXPECT_EQ(p.Host<VMBufferDescriptor>(out)->length, 4u);

    struct Switch {
        NativeFunction set;
        NativeFunction get;
    };
    for (const Switch& s : {Switch{ulc_nakedcall_SSystem_Environment_EnableZerova2JITCompiler,
                                   ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITCompiler},
                            Switch{ulc_nakedcall_SSystem_Environment_EnableZerova2JITBoundary,
                                   ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITBoundary},
                            Switch{ulc_nakedcall_SSystem_Environment_AcceptAllFileForWriting,
                                   ulc_nakedcall_SSystem_Environment_CanOpenAllFileForWriting}}) {
        // Only bit 63 is set. A setter that cut its argument to 32 bits would see 0 and turn the
        // switch off, whereas any nonzero 64-bit value must turn it on.
        Call(s.set, {u64{1} << 63});
        EXPECT_EQ(Call(s.get, {}), ~u64{0});
        // Switching off again proves that the getter follows the setter and does not merely answer
        // true.
        Call(s.set, {0});
        EXPECT_EQ(Call(s.get, {}), 0u);
    }
    // The environment is destroyed when this scope ends, and the machine in the fixture outlives
    // it.
    p.vm->SetEnvironment(nullptr);
}

}  // namespace
}  // namespace environment_natives_test
