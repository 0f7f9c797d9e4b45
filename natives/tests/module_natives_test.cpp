// Modules loaded by scripts: linking under a new id, the function address
// layout and a call through it, variables, a second load unlinking the
// first, a missing file, reading from an open file, and a restore that
// loads a module from its path again under the same id.
#include <gtest/gtest.h>

#include "natives/file_object.h"
#include "natives/module_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/file.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/scratch_folder.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace module_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// The two functions return different values, all ones and 1, so a call shows which one was
// reached. The variable is exported as `counter` while its label is `value`, so a lookup has to go
// through the symbol and not the label.
constexpr char kLoadedSource[] =
    ".function answer\n"
    "answer: move acc,#fill\n ret\n"
    ".endfunction\n"
    ".function other\n"
    "other: move acc,#one\n ret\n"
    ".endfunction\n"
    ".section global\n"
    "value: .u64 5\n"
    ".symbol counter, 0, @global:value\n";

struct ModuleFixture : Testing::NativeCallFixture {
    // Declared before path, whose initialiser uses it.
    nbx_test::ScratchFolder scratch{u"modules"};
    std::u16string path = scratch / u"loaded.zex";

    // Assembles the module and writes it to disk, since the natives under test load from a path.
    // The view is given its size explicitly because module bytes may contain zeros. A failed
    // ASSERT here keeps gtest from running the test body.
    void SetUp() override {
        const Tools::Assembly assembly = Tools::Assemble(kLoadedSource);
        ASSERT_TRUE(assembly.Ok()) << assembly.ErrorText();
        const std::vector<u8> bytes = Tools::ModuleBytes(assembly.image);
        ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(
            scratch.PathOf(u"loaded.zex"),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    // The cast is unchecked, so the reference must name a module object.
    ModuleObject* Module(u64 reference) {
        return static_cast<ModuleObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
};

TEST_F(ModuleFixture, LoadLinksAndFindsFunctionsAndVariables) {
    const u64 module = New(ulc_new_object_SSystem_Module);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Module_LoadModule, {module, Text(scratch / u"none.zex")}),
              1u);
    // A failed load leaves the object usable: the next call loads into this same one.
    EXPECT_FALSE(Module(module)->linked);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Module_LoadModule, {module, Text(path)}), 0u);
    ModuleObject* object = Module(module);
    EXPECT_TRUE(object->linked);
    EXPECT_EQ(object->moduleNumber, 1);  // module 0 is the fixture's
    const u64 address = Call(ulc_nakedcall_SSystem_Module_FindFunction, {module, Text(u"answer")});
    // The upper half of a function address is 0x01000000 plus the module number, here 1, and the
    // lower half is the function's offset in the code.
    EXPECT_EQ(address >> 32, 0x01000001u);
    EXPECT_EQ(static_cast<u32>(address), object->FindFunction(u"answer")->codeOffset);
    // `answer` fills the accumulator, and CallFunction hands it back as the result.
    EXPECT_EQ(p.vm->CallFunction(address, nullptr, 0), ~u64{0});
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Module_FindFunction, {module, Text(u"missing")}), 0u);
    // A variable is found as the address of its data in the module's global image, so the 5 is
    // read through the address and is not the answer itself.
    const u64 variable =
        Call(ulc_nakedcall_SSystem_Module_FindVariable, {module, Text(u"counter")});
    ASSERT_NE(variable, 0u);
    EXPECT_EQ(*p.Host<u64>(variable), 5u);
    // One byte cannot hold even a single UTF-16 character, so the name is refused before any
    // lookup.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Module_FindFunction, {module, p.NewBlock(1)}),
              u"invalid pointer for pszFuncName at Module::FindFunction");
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Module_LoadModule, {module, p.NewBlock(1)}),
              u"invalid pointer for pszFileName at Module::LoadModule");
    // The event serves twice as an object of the wrong class, once as `this` and once as the file
    // argument.
    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, {0});
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Module_FindVariable, {event, Text(u"counter")}),
              u"invalid this pointer at Module::FindVariable");
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Module_ReadModule, {module, event}),
              u"invalid object pointer at pFile at Module::ReadModule");

    // A second load unlinks the first module; the released object unlinks
    // its own.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Module_LoadModule, {module, Text(path)}), 0u);
    // Number 1 is taken again and the table stays at two entries, so the former module must have
    // given up its place before the new one was linked.
    EXPECT_EQ(object->moduleNumber, 1);
    EXPECT_EQ(p.vm->modules.size(), 2u);
    p.vm->ReleaseReference(module, &c);
    // The entry is emptied but kept, so the numbers of other modules would not shift. `object`
    // must not be used from here on.
    EXPECT_EQ(p.vm->modules[1], nullptr);
}

TEST_F(ModuleFixture, RestoreLoadsAPathModuleUnderItsFormerId) {
    const u64 fromPath = New(ulc_new_object_SSystem_Module);
    const u64 fromFile = New(ulc_new_object_SSystem_Module);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Module_LoadModule, {fromPath, Text(path)}), 0u);
    const u64 file = Call(ulc_nakedcall_SSystem_File_NewOpen, {Text(path), 0x12});
    ASSERT_NE(file, 0u);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Module_ReadModule, {fromFile, file}), 0u);
    EXPECT_EQ(Module(fromFile)->moduleNumber, 2);
    // A module read from an open file records no path, which is why the restore below cannot link
    // it again.
    EXPECT_EQ(Module(fromFile)->path.GetLength(), 0u);
    const u64 address = Call(ulc_nakedcall_SSystem_Module_FindFunction, {fromPath, Text(u"other")});

    // PrepareSave has to come before Save on the machine.
    ASSERT_EQ(p.vm->PrepareSave(p.vm, nullptr), 0);
    SSystem::SSmartBuffer record;
    ASSERT_EQ(p.vm->Save(&record, p.vm, nullptr), 0);
    std::vector<u8> bytes = Testing::FileBytes(record);

    StandardVM vm;
    // The new machine needs a module 0 of its own first, as the fixture's machine had, so that the
    // restored module can be number 1 again. vm is declared before base, which works on it and
    // must be destroyed first.
    Testing::MachineProgram base("f: ret\n", &vm);
    ASSERT_TRUE(base.Ok());
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(vm.Load(&in, &vm, nullptr), 0);
    auto* restored = static_cast<ModuleObject*>(vm.GetObject(SlotHandle(fromPath)));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->linked);
    EXPECT_EQ(restored->moduleNumber, 1);
    // The address was taken in the first machine. It holds because the number is the same and the
    // file on disk is unchanged, which puts `other` at the same offset; its result is 1.
    EXPECT_EQ(vm.CallFunction(address, nullptr, 0), 1u);  // the saved address still works
    // The object itself comes back under its handle, only without a module.
    auto* unread = static_cast<ModuleObject*>(vm.GetObject(SlotHandle(fromFile)));
    ASSERT_NE(unread, nullptr);
    EXPECT_FALSE(unread->linked);

    // Hostile records: cut short, or a path longer than the stream.
    ModuleObject loose;
    SSystem::SSmartBuffer one;
    ASSERT_EQ(restored->Save(&one, &vm, nullptr), 0);
    std::vector<u8> own = Testing::FileBytes(one);
    // The cuts end inside the leading fields, one byte before the end of the path length, and one
    // byte before the end of the record.
    for (u32 cut : {4u, 11u, static_cast<u32>(own.size() - 1)}) {
        SSystem::SMemoryReferenceFile part;
        part.Open(own.data(), cut);
        EXPECT_EQ(loose.Load(&part, nullptr, nullptr), 1) << cut;
    }
    // Byte 11 is the high byte of the path length, so the record now claims a path of more than
    // two billion bytes. The claim must be held against what the stream has left before it is
    // used.
    own[11] = 0x7F;
    SSystem::SMemoryReferenceFile claiming;
    claiming.Open(own.data(), static_cast<u32>(own.size()));
    EXPECT_EQ(loose.Load(&claiming, nullptr, nullptr), 1);
}

}  // namespace
}  // namespace module_natives_test
