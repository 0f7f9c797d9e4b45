// The conventions every native shares: pointer arguments held against the
// bounds of their block (sizes in 64 bits), input and output texts, the
// return register, `this` of another class, the creating sequence, the
// registration lists, and volatile objects across a save and restore.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/volatile_object.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/synchronism_object.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace native_binding_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

TEST(NativePointers, BlockBoundsInSixtyFourBits) {
    MachineProgram p("f: ret\n");
    ASSERT_TRUE(p.Ok()) << p.error;
    Context& c = p.Ctx();
    const u64 block = p.NewBlock(32);
    // Keeps the handle half of the reference, so that the cases below can attach offsets of their
    // own.
    const u64 handle = block & 0xFFFFFFFF00000000ull;
    struct Case {
        u64 address;
        u64 bytes;
        bool good;
    };
    // Several cases fail only if the sums are done in 64 bits. Offset 0xFFFFFFF8 plus 16 would
    // wrap to 8 in 32 bits and seem to lie inside the block. Likewise 0x80000001 elements of 2
    // bytes make 0x100000002, which would be cut to 2 and fit at block + 8.
    const Case cases[] = {
        {block, 32, true},       // exactly the block
        {block, 33, false},      // one byte short
        {block + 16, 16, true},  // ends at the end
        {block + 16, 17, false},
        {block + 32, 0, true},  // empty range at the end
        {block + 33, 0, false},
        {handle | 0xFFFFFFF8u, 16, false},  // offsets near 2^32
        {handle | 0xFFFFFFFFu, 1, false},
        {block + 8, ArrayBytes(0x80000001u, 2), false},  // count x size past 32 bits
        {block, ArrayBytes(u64{1} << 32, 1), false},
        {block, ArrayBytes(8, 4), true},
        {0x7F00000000000000ull, 1, false},  // no such object
    };
    for (const Case& k : cases) {
        const ScriptPointer pointer = TranslatePointer(&c, k.address, k.bytes);
        EXPECT_EQ(pointer.good, k.good) << std::hex << k.address << " " << k.bytes;
        // For an address other than 0 the flag and the host pointer agree. Null is the exception,
        // shown at the end of the test: it is good but has no host pointer.
        EXPECT_EQ(pointer.host != nullptr, k.good);
        EXPECT_EQ(OptionalPointer(&c, k.address, k.bytes) != nullptr, k.good);
    }
    // 0xFFFFFFFF bytes is still given as a size, while 0x80000000 x 2 reaches 2^32 and becomes the
    // value that no block can satisfy.
    EXPECT_EQ(ArrayBytes(0xFFFFFFFFu, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ArrayBytes(0x80000000u, 2), kUnmappableSize);
    // Null passes whatever size is asked for, so a native that cannot work with null has to test
    // IsNull itself.
    const ScriptPointer null = TranslatePointer(&c, 0, 64);
    EXPECT_TRUE(null.good);
    EXPECT_TRUE(null.IsNull());
}

TEST(NativeTexts, InputStopsAtTheBlockAndOutputFillsTheDescriptor) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    const u64 block = p.NewBlock(8);
    // Four characters fill the 8 bytes completely, so the end of the block is the only thing that
    // can stop the reading.
    std::memcpy(p.Host<char16_t>(block, 8), u"abcd", 8);  // no NUL inside
    std::u16string text;
    bool isNull = true;
    ASSERT_TRUE(ReadInputText(&c, block, text, &isNull));
    EXPECT_EQ(text, u"abcd");
    EXPECT_FALSE(isNull);
    // Offset 6 leaves 2 bytes, just one character. Offset 7 leaves a single byte and offset 8
    // none, and both are refused instead of giving an empty text.
    ASSERT_TRUE(ReadInputText(&c, block + 6, text));
    EXPECT_EQ(text, u"d");
    EXPECT_FALSE(ReadInputText(&c, block + 7, text));  // not even one character
    EXPECT_FALSE(ReadInputText(&c, block + 8, text));
    // Null is accepted and yields an empty text, so only the flag separates it from a text that is
    // really empty.
    ASSERT_TRUE(ReadInputText(&c, 0, text, &isNull));
    EXPECT_TRUE(isNull);
    EXPECT_TRUE(text.empty());

    const u64 descriptor = p.NewBlock(16);
    EXPECT_EQ(StoreOutputText(&c, descriptor, u"日本語"), OutputText::kStored);
    auto* d = p.Host<VMBufferDescriptor>(descriptor);
    EXPECT_EQ(d->length, 3u);
    // The capacity counts the terminator and the length does not: three characters need four
    // places, or 8 bytes.
    EXPECT_EQ(d->capacity, 4u);
    const char16_t* stored = p.Host<char16_t>(d->address, 8);
    ASSERT_NE(stored, nullptr);
    // The comparison passes an explicit count of 4 so that the terminating NUL is compared too.
    EXPECT_EQ(std::u16string(stored, 4), std::u16string(u"日本語\0", 4));
    // A second text reuses the descriptor's block.
    EXPECT_EQ(StoreOutputText(&c, descriptor, u""), OutputText::kStored);
    // An empty text still stores its terminator, hence capacity 1 with length 0.
    EXPECT_EQ(d->length, 0u);
    EXPECT_EQ(d->capacity, 1u);
    EXPECT_EQ(*p.Host<char16_t>(d->address, 2), 0);
    EXPECT_EQ(StoreOutputText(&c, 0, u"x"), OutputText::kNoDescriptor);
    // One byte into the 16-byte descriptor only 15 remain. That is a bad pointer, reported apart
    // from the null descriptor above.
    EXPECT_EQ(StoreOutputText(&c, descriptor + 1, u"x"), OutputText::kBadPointer);
}

TEST(NativeResults, RegisterWidthsAndNewObjects) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    ReturnBoolean(&c, true);
    // True is all ones over the full register and not 1, so a caller should test for non-zero.
    EXPECT_EQ(c.r[kRegAcc], ~u64{0});
    ReturnBoolean(&c, false);
    EXPECT_EQ(c.r[kRegAcc], 0u);
    ReturnResult(&c, -3);
    // A 32-bit result is sign-extended: -3 fills the upper half with ones.
    EXPECT_EQ(c.r[kRegAcc], 0xFFFFFFFFFFFFFFFDull);
    ReturnReal(&c, 1.5);
    EXPECT_EQ(SlotReal(c.r[kRegAcc]), 1.5);
    // Only the lower half of the slot counts, so 0xFFFFFFFE reads as -2 whatever stands above it.
    EXPECT_EQ(SlotInt32(0x12345678FFFFFFFEull), -2);

    // ReturnNewObject registers the object with the machine, which gives it its handle, and
    // returns that handle in the upper half with offset 0. The machine holds the object
    // afterwards, so it is not deleted here.
    auto* object = new ULCVolatileObject;
    ReturnNewObject(&c, object);
    EXPECT_EQ(c.r[kRegAcc], u64{object->handle} << 32);
    EXPECT_EQ(object->handle >> 24, 7u);
    EXPECT_EQ(p.vm->GetObject(object->handle), object);
    ReturnNewObject(&c, nullptr);
    // Null clears the register, so a factory that made nothing is seen by the script as a null
    // reference.
    EXPECT_EQ(c.r[kRegAcc], 0u);
}

TEST(NativeThis, AnotherClassOrHandleZeroIsRefused) {
    MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    const u64 volatileObject = p.vm->NewReference(new ULCVolatileObject, 0);
    const u64 event = p.vm->NewReference(new SignalEventObject, 0);
    // The wrong values are an object of another class, null, the thread's handle, a plain memory
    // block and the code of module 0. Some of these handles are valid, so finding the handle is
    // not enough; the class must match as well.
    for (u64 wrong :
         {event, u64{0}, u64{p.Thread().handle} << 32, p.NewBlock(16), u64{0x01000000} << 32}) {
        // The 9 is a marker: a refused call must leave the return register as it was.
        c.r[kRegAcc] = 9;
        const u64 args[] = {wrong, 0x1234};
        const char16_t* message =
            ulc_nakedcall_SSystem_VolatileObject_AttachVolatileInterface(&c, args);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::u16string(message),
                  u"invalid this pointer at VolatileObject::AttachVolatileInterface");
        EXPECT_EQ(c.r[kRegAcc], 9u);
    }
    // The interface is stored as given. 0x1234 has handle 0 and names no object, and the native
    // accepts it all the same.
    const u64 args[] = {volatileObject, 0x1234};
    EXPECT_EQ(ulc_nakedcall_SSystem_VolatileObject_AttachVolatileInterface(&c, args), nullptr);
    EXPECT_EQ(static_cast<ULCVolatileObject*>(p.vm->GetObject(SlotHandle(volatileObject)))
                  ->volatileInterface,
              0x1234u);
    EXPECT_EQ(ObjectArgument<ULCVolatileObject>(&c, event), nullptr);
    EXPECT_EQ(ObjectArgument<ULCVolatileObject>(&c, 0), nullptr);
}

TEST(NativeRegistration, EveryListedNameResolvesThroughTheMachine) {
    // The natives must be registered before they can be looked up by name, here or through a
    // machine.
    RegisterBindingNatives();
    StandardVM vm;
    // The list macro expands to one pair per native, so a name added to the list is covered
    // without touching the test. The empty u"" turns the stringised name into a UTF-16 literal by
    // concatenation.
    const std::pair<const char16_t*, NativeFunction> natives[] = {
#define NATIVE_PAIR(name) {u"" #name, ulc_nakedcall_##name},
        ULC_BINDING_NATIVES(NATIVE_PAIR)
#undef NATIVE_PAIR
    };
    for (const auto& [name, function] : natives) {
        EXPECT_EQ(FindStaticNative(name), function);
        std::string exported = "ulc_nakedcall_";
        // Export names are narrow strings. The cast loses nothing because the names are C++
        // identifiers taken from the list.
        for (const char16_t* ch = name; *ch; ++ch)
            exported.push_back(static_cast<char>(*ch));
        EXPECT_EQ(reinterpret_cast<NativeFunction>(vm.FindExport(exported.c_str())), function)
            << exported;
    }
    const std::pair<const char16_t*, ObjectFactory> factories[] = {
#define FACTORY_PAIR(name) {u"" #name, ulc_new_object_##name},
        ULC_BINDING_FACTORIES(FACTORY_PAIR)
#undef FACTORY_PAIR
    };
    // The context is zeroed and has no machine, so a factory in the list must be able to build its
    // object without one.
    Context c{};
    for (const auto& [name, factory] : factories) {
        EXPECT_EQ(FindStaticFactory(name), factory);
        // Each builds an object whose script class mangles back to its name.
        std::unique_ptr<Object> object(factory(&c, 0));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(MangleName(object->GetScriptClassName()), SSystem::SString(name));
    }
    // Scripts write names with "::", and the machine mangles them before the lookup:
    // SSystem::Mutex becomes SSystem_Mutex.
    EXPECT_EQ(vm.ResolveFactory(u"SSystem::Mutex"), ulc_new_object_SSystem_Mutex);
    EXPECT_EQ(vm.ResolveNative(u"SSystem::Mutex::Release"), ulc_nakedcall_SSystem_Mutex_Release);
}

// What the restore pass saw when method 0 of a volatile interface ran.
struct ProbeRecord {
    int calls = 0;
    u64 argument = 0;
    // -1 stands for an event that was not found, which keeps it apart from the values 0 and 1 of a
    // real one.
    i64 laterEventValue = -1;
    // Unlike the other fields this one is an input: the test sets it before the save, and the
    // probe looks that handle up in the restored machine.
    u32 laterEventHandle = 0;
};
ProbeRecord probe;

const char16_t* ProbeNative(Context* context, const u64* args) {
    ++probe.calls;
    probe.argument = args[1];  // args[0] is the return address
    // GetObject returns a bare pointer, so the machine stays locked until the value has been read
    // from it.
    MachineLock hold(context->machine);
    Object* later = context->machine->GetObject(probe.laterEventHandle);
    auto* event =
        later ? static_cast<SignalEventObject*>(later->DynamicCast(&SignalEventObject::classInfo))
              : nullptr;
    probe.laterEventValue = event ? event->value : -1;
    return nullptr;
}
const StaticNative kProbe[] = {{u"NativesTest_Probe", ProbeNative}};

TEST(NativeVolatile, RestoreCallsMethodZeroAfterEveryObjectIsLoaded) {
    RegisterStaticNatives(kProbe, 1);
    probe = ProbeRecord{};
    const char* source =
        "rebuild: syscall NativesTest::Probe\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:rebuild\n";
    std::vector<u8> bytes;
    // These outlive the inner block, because the first machine is gone by the time they are
    // compared with the restored one.
    u64 interfaceAddress = 0;
    u32 volatileHandle = 0, idleHandle = 0;
    {
        MachineProgram p(source);
        ASSERT_TRUE(p.Ok()) << p.error;
        Context& c = p.Ctx();
        auto* withInterface = new ULCVolatileObject;
        volatileHandle = static_cast<u32>(p.vm->NewReference(withInterface, 0) >> 32);
        idleHandle = static_cast<u32>(p.vm->NewReference(new ULCVolatileObject, 0) >> 32);
        // Registered after the volatile objects: loaded after them too.
        probe.laterEventHandle =
            static_cast<u32>(p.vm->NewReference(new SignalEventObject(true), 0) >> 32);
        // The test depends on this order: the probe can prove something only if the event is
        // loaded after the object whose interface looks for it.
        ASSERT_LT(volatileHandle, probe.laterEventHandle);
        // The label `object` is the first item of the global image of module 0, so its offset is
        // 0. Word 0 of its table leads to `rebuild`.
        interfaceAddress = u64{0x04000000} << 32;
        const u64 args[] = {u64{volatileHandle} << 32, interfaceAddress};
        ASSERT_EQ(ulc_nakedcall_SSystem_VolatileObject_AttachVolatileInterface(&c, args), nullptr);
        ASSERT_EQ(p.vm->PrepareSave(p.vm, nullptr), 0);
        SSystem::SSmartBuffer file;
        ASSERT_EQ(p.vm->Save(&file, p.vm, nullptr), 0);
        bytes = Testing::FileBytes(file);
        EXPECT_EQ(probe.calls, 0);
    }
    StandardVM vm;
    // The same source is assembled again so that the saved interface address finds the same object
    // and table in the new machine.
    MachineProgram q(source, &vm);
    ASSERT_TRUE(q.Ok()) << q.error;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(vm.Load(&in, &vm, nullptr), 0);
    // No script code may run during Load, because objects with higher handles may not exist yet at
    // that point.
    EXPECT_EQ(probe.calls, 0);
    // The restore is a fixed sequence: Load, then AfterLoad, then Resume. By the end of it the
    // interface has been called exactly once.
    ASSERT_EQ(vm.AfterLoad(&vm, nullptr), 0);
    ASSERT_EQ(vm.Resume(&vm, nullptr), 0);
    EXPECT_EQ(probe.calls, 1);  // the idle object has no interface
    EXPECT_EQ(probe.argument, interfaceAddress);
    // The event was created signalled, so reading 1 shows that it had been loaded, with its state,
    // before the method ran.
    EXPECT_EQ(probe.laterEventValue, 1);
    auto* restored = static_cast<ULCVolatileObject*>(vm.GetObject(volatileHandle));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->volatileInterface, interfaceAddress);
    EXPECT_EQ(static_cast<ULCVolatileObject*>(vm.GetObject(idleHandle))->volatileInterface, 0u);

    // A short record leaves no interface and is not reported.
    ULCVolatileObject cut;
    SSystem::SMemoryReferenceFile shortIn;
    // Five bytes cannot hold the 8-byte interface address. Load answers 0 all the same, so a
    // caller learns of the short record only from the interface being 0.
    shortIn.Open(bytes.data(), 5);
    EXPECT_EQ(cut.Load(&shortIn, nullptr, nullptr), 0);
    EXPECT_EQ(cut.volatileInterface, 0u);
}

}  // namespace
}  // namespace native_binding_test
