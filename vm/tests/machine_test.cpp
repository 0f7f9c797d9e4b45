// The standard machine: native and factory resolution (export table,
// static table, built-ins, missing ones), name mangling, modules in and
// out, calls into scripts, and the machine record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform/export.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/heap_buffer.h"
#include "vm/machine/native_tables.h"
#include "vm/object/reference_object.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

// C linkage keeps this exact name in the export table, where the machine finds it by the prefix
// "ulc_nakedcall_" plus the mangled script name. One colon or two become one underscore, so
// Test::Exported and Test:Exported both lead here. Returning null means the call succeeded; a
// native's text would end the script with that message.
extern "C" NBX_EXPORT const char16_t* ulc_nakedcall_Test_Exported(ULCZerova2Processor::Context* c,
                                                                  const u64* args) {
    // The result goes to r0, and args[0] is the word the script pushed last. Adding 42 ties each
    // result to its own call: 1 gives 43, 2 gives 44.
    c->r[0] = args[0] + 42;
    return nullptr;
}

namespace machine_test {
namespace {

using namespace ULCZerova2;
using ULCZerova2::Testing::MachineProgram;

std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : u"(null)";
}

// Counts export lookups and can hide the export table.
class CountingVM : public StandardVM {
public:
    void* FindExport(const char* name) override {
        // Counted before the hide check, so a lookup that is answered with null counts too.
        ++exportLookups;
        return hideExports ? nullptr : StandardVM::FindExport(name);
    }
    int exportLookups = 0;
    bool hideExports = false;
};

// One function per way a native is found. The first two push one argument and drop its 8 bytes
// again after the call, so that ret finds the stack as it was on entry.
const char* kNatives =
    "exported: push r1\n syscall Test::Exported\n add.sp 8\n ret\n"
    "single:   push r1\n syscall Test:Exported\n add.sp 8\n ret\n"
    "missing:  syscall Foo::Bar\n ret\n"
    "static:   syscall SSystem::Thread::GetCurrentThread\n ret\n"
    "builtin:  syscall SSystem::GetCPUFamily\n ret\n";

TEST(MachineResolve, ExportStaticBuiltinAndMissing) {
    CountingVM vm;
    MachineProgram p(kNatives, &vm);
    ASSERT_TRUE(p.Ok()) << p.error;
    p.Ctx().r[1] = 1;
    EXPECT_EQ(p.Call("exported"), nullptr);
    EXPECT_EQ(p.Ctx().r[0], 43u);
    // One colon or two: the same mangled name.
    p.Ctx().r[1] = 2;
    EXPECT_EQ(p.Call("single"), nullptr);
    EXPECT_EQ(p.Ctx().r[0], 44u);
    EXPECT_EQ(p.Call("static"), nullptr);
    // A reference holds the object's handle in the upper 32 bits and an offset in the lower 32,
    // here zero.
    EXPECT_EQ(p.Ctx().r[0], u64{p.Thread().handle} << 32);
    // Filled with 7 first, so that the zero below must have been written by the built-in and is
    // not a leftover.
    p.Ctx().r[0] = 7;
    EXPECT_EQ(p.Call("builtin"), nullptr);
    EXPECT_EQ(p.Ctx().r[0], 0u);
    // Resolved once per index: calling again asks no more.
    const int lookups = vm.exportLookups;
    EXPECT_EQ(p.Call("exported"), nullptr);
    EXPECT_EQ(p.Call("builtin"), nullptr);
    EXPECT_EQ(vm.exportLookups, lookups);
    // A missing native fails on every call, asking again each time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Text(p.Call("missing")), u"system call empty vector (Foo::Bar)");
    // One more lookup for each of the two failures: a miss is not remembered, whereas the natives
    // found above stayed resolved.
    EXPECT_EQ(vm.exportLookups, lookups + 2);
}

TEST(MachineResolve, TheStaticTableServesWithoutTheExportTable) {
    CountingVM vm;
    // Set before the first call, since a native that is once resolved is not looked up again.
    // Thread::GetCurrentThread must then come from the static table, while Test::Exported exists
    // only as an export and fails.
    vm.hideExports = true;
    MachineProgram p(kNatives, &vm);
    ASSERT_TRUE(p.Ok()) << p.error;
    EXPECT_EQ(p.Call("static"), nullptr);
    EXPECT_EQ(p.Ctx().r[0], u64{p.Thread().handle} << 32);
    EXPECT_EQ(Text(p.Call("exported")), u"system call empty vector (Test::Exported)");
    EXPECT_NE(vm.ResolveFactory(u"SSystem::HeapBuffer"), nullptr);
    EXPECT_NE(vm.ResolveFactory(u"SSystem:Thread"), nullptr);
    EXPECT_EQ(vm.ResolveFactory(u"SSystem::Nothing"), nullptr);
}

TEST(MachineResolve, StaticTablesAreSortedAndExported) {
    u32 count = 0;
    const StaticNative* natives = StaticNatives(&count);
    for (u32 i = 0; i < count; ++i) {
        if (i) {
            // Strictly less, so the check also rules out two entries with the same name.
            EXPECT_LT(std::u16string(natives[i - 1].name), std::u16string(natives[i].name));
        }
        EXPECT_EQ(FindStaticNative(natives[i].name), natives[i].function);
        // The table's names are already in mangled form, so the prefix and the name together are
        // the export's name. Both routes must give the same function, or a script would behave
        // differently when the export table is absent.
        std::string exported = "ulc_nakedcall_";
        for (const char16_t* c = natives[i].name; *c; ++c)
            exported.push_back(static_cast<char>(*c));
        StandardVM vm;
        EXPECT_EQ(reinterpret_cast<NativeFunction>(vm.FindExport(exported.c_str())),
                  natives[i].function)
            << exported;
    }
    const StaticFactory* factories = StaticFactories(&count);
    for (u32 i = 1; i < count; ++i)
        EXPECT_LT(std::u16string(factories[i - 1].name), std::u16string(factories[i].name));
    EXPECT_EQ(MangleName(u"A:B::C"), SSystem::SString(u"A_B_C"));
}

TEST(MachineModules, RemovalLeavesTheEntryEmptyAndAddingReusesIt) {
    StandardVM vm;
    MachineProgram first("f: move acc,#one\n ret\n", &vm);
    MachineProgram second("g: move acc,#fill\n ret\n", &vm);
    ASSERT_TRUE(first.Ok() && second.Ok());
    // The first module has entry 0, so this one gets 1, and that number is the low part of its
    // image handles: code space 0x01000000 plus 1 gives 0x01000001.
    EXPECT_EQ(second.module->moduleNumber, 1);
    vm.RemoveModuleWith(vm.GetAuxContext(), first.module.get());
    EXPECT_EQ(first.module->moduleNumber, -1);
    EXPECT_EQ(first.module->codeImage.handle, 0u);
    // The later module keeps its index and its images their handles.
    EXPECT_EQ(second.module->codeImage.handle, 0x01000001u);
    EXPECT_EQ(vm.GetObject(0x01000001u), &second.module->codeImage);
    EXPECT_EQ(vm.GetObject(0x01000000u), nullptr);
    EXPECT_EQ(second.Call("g"), nullptr);
    // The removal must not disturb code that still runs: #fill loads all bits set.
    EXPECT_EQ(second.Ctx().r[0], ~u64{0});
    MachineProgram third("h: ret\n", &vm);
    // The freed entry 0 is taken again before the list grows to a new entry 2.
    EXPECT_EQ(third.module->moduleNumber, 0);
    EXPECT_EQ(vm.FindFunction(u"nothing"), 0u);
}

TEST(MachineModules, InitialisersRunAndTheirMessageEndsTheAdd) {
    StandardVM vm;
    MachineProgram ok(
        ".initfunc init\n"
        "init: move r1,@global:word\n store.64 [r1],#fill\n ret\n"
        ".section global\nword: .u64 0\n",
        &vm);
    ASSERT_TRUE(ok.Ok()) << ok.error;
    // Handle 0x04000000 is the global image of module 0, and the word at its start was zero until
    // the initialiser filled it.
    EXPECT_EQ(*ok.Host<u64>(0x04000000ull << 32), ~u64{0});
    MachineProgram bad(".initfunc init\ninit: syscall Nope\n ret\n", &vm);
    EXPECT_NE(bad.error.find("initialiser"), std::string::npos);
    EXPECT_EQ(bad.module->moduleNumber, 1);  // still registered
}

TEST(MachineCalls, CallFunctionAndCallVirtual) {
    // The callee finds its first argument at sp+8. The object's first word points to a table of
    // code addresses, which is the layout CallVirtual walks: object, table, entry, function.
    MachineProgram p(
        "first:  move acc,#one\n ret\n"
        "second: load.64 acc,[sp+8]\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:first, @code:second\n");
    ASSERT_TRUE(p.Ok()) << p.error;
    const u64 arg = 77;
    EXPECT_EQ(p.vm->CallFunction(p.Address("second"), &arg, 1), 77u);
    EXPECT_EQ(p.vm->CallFunctionPooled(p.Address("second"), &arg, 1), 77u);
    // Index 1 picks "second", which returns its argument 77; index 0 below picks "first", which
    // takes no argument and returns 1.
    EXPECT_EQ(p.vm->CallVirtual(0x04000000ull << 32, 1, &arg, 1), 77u);
    EXPECT_EQ(p.vm->CallVirtualPooled(0x04000000ull << 32, 0, nullptr, 0), 1u);
    // No object has this handle, so there is no table to read, and the call gives 0 instead of
    // failing.
    EXPECT_EQ(p.vm->CallVirtual(0x07000055ull << 32, 1, &arg, 1), 0u);
}

TEST(MachineRecord, SaveAndRestoreHeapAuxiliaryContextAndReferences) {
    std::vector<u8> bytes;
    // Kept outside the scope because the loaded machine must know the same objects by the same
    // handles.
    u32 bufferHandle = 0, referenceHandle = 0;
    {
        // The program and its machine end with this scope, so whatever is found later can come
        // only from the saved bytes.
        MachineProgram p("f: ret\n");
        ASSERT_TRUE(p.Ok());
        const u64 block = p.NewText(u"saved");
        auto* reference = new ReferenceObject;
        reference->Attach(p.vm->GetObject(static_cast<u32>(block >> 32)));
        referenceHandle = static_cast<u32>(p.vm->NewReference(reference, 1) >> 32);
        bufferHandle = static_cast<u32>(block >> 32);
        p.Ctx().r[77] = 0x1234;
        (void)p.Thread().SetLocalStorage(u"k", 5);
        // Preparation comes before the record is written, and the load below likewise has its
        // order: Load, then AfterLoad, then Resume.
        ASSERT_EQ(p.vm->PrepareSave(p.vm, nullptr), 0);
        SSystem::SSmartBuffer file;
        ASSERT_EQ(p.vm->Save(&file, p.vm, nullptr), 0);
        bytes = Testing::FileBytes(file);
    }
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 7u);
    StandardVM vm;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(vm.Load(&in, &vm, nullptr), 0);
    ASSERT_EQ(vm.AfterLoad(&vm, nullptr), 0);
    ASSERT_EQ(vm.Resume(&vm, nullptr), 0);
    // Twelve bytes are the five characters of "saved" and the terminator, two bytes each.
    const char16_t* text = static_cast<const char16_t*>(vm.MapPointer(u64{bufferHandle} << 32, 12));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"saved");
    auto* reference = static_cast<ReferenceObject*>(
        vm.GetObject(referenceHandle)->DynamicCast(&ReferenceObject::classInfo));
    ASSERT_NE(reference, nullptr);
    // The reference must point to the new machine's own buffer object, found again through the
    // handle.
    EXPECT_EQ(reference->GetTargetObject(), vm.GetObject(bufferHandle));
    EXPECT_EQ(vm.GetAuxContext()->context.r[77], 0x1234u);
    EXPECT_EQ(vm.GetAuxContext()->GetLocalStorage(u"k"), 5u);
    // Cut records fail cleanly.
    for (std::size_t cut : {std::size_t{2}, bytes.size() / 2, bytes.size() - 1}) {
        // A new machine for each cut, so that nothing a failed load leaves behind can affect the
        // next one.
        StandardVM other;
        SSystem::SMemoryReferenceFile part;
        part.Open(bytes.data(), static_cast<u32>(cut));
        EXPECT_EQ(other.Load(&part, &other, nullptr), 1) << cut;
    }
}

}  // namespace
}  // namespace machine_test
