// Nested programs: opening from a settings folder, the exit code of main
// and the stack it runs on, a time-out of 0 on a program that runs on,
// releasing a running program, the modes that fail, and a restore that
// opens the program again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "codec/tests/zgl_archive_file_fixtures.h"
#include "natives/native_declarations.h"
#include "natives/nested_machine.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/thread_stack.h"
#include "testing/eventually.h"
#include "testing/scratch_folder.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

namespace nested_machine_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// main answers the first character of its argument.
constexpr char kFirstCharacter[] =
    ".main main\n"
    ".function main\n"
    "main: load.64 r1,[sp+8]\n load.int16 acc,[r1]\n ret\n"
    ".endfunction\n";
// main waits until the test opens the gate, then answers 7.
constexpr char kGated[] =
    ".main main\n"
    ".function main\n"
    "main: syscall NestedTest::Gate\n cnjump acc,main\n"
    " move acc,7\n ret\n"
    ".endfunction\n";
// Shared by the tests' thread and the nested program's thread, hence atomic. It outlives each
// test, so a test that uses the gate closes it again before it opens a program.
std::atomic<bool> gateOpen{false};
// Counts how often main has asked at the gate; a value above 0 proves that main has begun to run.
std::atomic<int> gateCalls{0};
// Answers 1 or 0 in the accumulator and never blocks: the waiting is the loop in kGated, which
// calls again until it gets a value other than 0. The null return means success, so a closed gate
// is not an error.
const char16_t* GateNative(Context* context, const u64*) {
    ++gateCalls;
    context->r[kRegAcc] = gateOpen.load() ? 1 : 0;
    return nullptr;
}
// The table spells the name with an underscore where the assembled source writes NestedTest::Gate;
// change both together.
const StaticNative kGate[] = {{u"NestedTest_Gate", GateNative}};

// Adds the files a nested program is opened from. They live in a scratch folder, under fixed
// names.
struct NestedFixture : Testing::NativeCallFixture {
    nbx_test::ScratchFolder scratch{u"nested"};

    // A settings file naming main.zex beside it; its path.
    std::u16string Program(const char* source) {
        // Assembles the source, writes the module and then a settings file that names it by a
        // relative path. A second call in one test writes to the same two names, so a test keeps
        // one program at a time. The checks are EXPECT_ because ASSERT_ cannot be used in a
        // function that returns a value.
        const Tools::Assembly assembly = Tools::Assemble(source);
        EXPECT_TRUE(assembly.Ok()) << assembly.ErrorText();
        const std::vector<u8> bytes = Tools::ModuleBytes(assembly.image);
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            scratch.PathOf(u"main.zex"),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            scratch.PathOf(u"vantrel.xml"),
            "<vantrel src=\"main.zex\"><vm jit_compiler=\"false\"/></vantrel>"));
        return scratch / u"vantrel.xml";
    }
    // An archive holding the module and, when asked, the settings.
    std::u16string Archive(const char* source, bool withSettings) {
        // Builds the same two files in memory and packs them into one archive, so nothing but the
        // archive itself reaches the scratch folder.
        const Tools::Assembly assembly = Tools::Assemble(source);
        EXPECT_TRUE(assembly.Ok()) << assembly.ErrorText();
        zgl_test::DirTree root;
        zgl_test::FileItem module;
        module.name = u"main.zex";
        module.data = Tools::ModuleBytes(assembly.image);
        root.files.push_back(module);
        if (withSettings) {
            const std::string settings =
                "<vantrel src=\"main.zex\"><vm jit_compiler=\"false\"/></vantrel>";
            zgl_test::FileItem document;
            document.name = u"vantrel.xml";
            document.data.assign(settings.begin(), settings.end());
            root.files.push_back(document);
        }
        const zgl_test::Bytes bytes = zgl_test::WriteTree(root, nullptr);
        // Two names, so that a test can write the archive with settings and the one without into
        // the same folder.
        const std::u16string name = withSettings ? u"program.arc" : u"bare.arc";
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            scratch.PathOf(name),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        return scratch / name;
    }
    // The cast is unchecked: pass only references made from the Zerova2VM factory.
    Zerova2VMObject* Machine(u64 reference) {
        return static_cast<Zerova2VMObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
};

// The opens that fail come first and use the same object as the one that succeeds, so the test
// also shows that a failed open leaves the object fit for another try.
TEST_F(NestedFixture, MainRunsAndItsExitCodeIsWaitedFor) {
    const std::u16string settings = Program(kFirstCharacter);
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    // Mode 2 is neither the folder mode 0 nor the archive mode 1. The settings path is a good one,
    // so only the mode can be the cause.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), Text(u"Zed"), 2}),
              1u);
    EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kNotOpened);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM,
                   {vm, Text(scratch / u"none.xml"), Text(u"Zed"), 0}),
              1u);
    // Not an archive.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), 0, 1}), 1u);

    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), Text(u"Zed"), 0}),
              0u);
    EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kFolder);
    SSystem::SString current(u"$(CURRENT)");
    Machine(vm)->ExpandPathVariables(current);
    // The character of settings just after the folder's text is the separator that joined folder
    // and file name. The expected value is thus the folder with its trailing separator, whichever
    // one the platform uses: a folder "a/b" gives "a/b/".
    EXPECT_EQ(std::u16string(current.GetText()),
              scratch.Text() + settings.substr(scratch.Text().size(), 1));
    // The waiting context has to count as running: one marked finished leaves the wait with 2, as
    // ARunningProgramTimesOut shows.
    c.StoreRunMode(kRunRunning);
    const u64 code = p.NewBlock(8);
    // With the largest time-out the call comes back when main has ended, however long the thread
    // takes to start.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 0u);
    EXPECT_EQ(*p.Host<u64>(code), u64{u'Z'});
    // The block has 8 bytes, so an 8-byte exit code at code + 1 would end one byte past it. The
    // pointer is refused although the program has finished and its code could be had.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code + 1, 0}),
              u"invalid pointer for codeExit at Zerova2VM::GetExitCode");
    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, {0});
    // The event is a live object of another class, so the refusal has to come from its type and
    // not from a null reference.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {event, 0, 0, 0}),
              u"invalid this pointer at Zerova2VM::OpenVM");
    Call(ulc_nakedcall_SSystem_Zerova2VM_ReleaseVM, {vm});
    EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kNotOpened);
}

TEST_F(NestedFixture, ArchiveModeReadsSettingsInsideTheArchive) {
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    // Without settings inside, nothing names the module to run, so the open fails even though the
    // archive holds main.zex.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM,
                   {vm, Text(Archive(kFirstCharacter, false)), Text(u"A"), 1}),
              1u);
    EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kNotOpened);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM,
                   {vm, Text(Archive(kFirstCharacter, true)), Text(u"A"), 1}),
              0u);
    EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kArchive);
    SSystem::SString current(u"[$(CURRENT)]");
    Machine(vm)->ExpandPathVariables(current);
    // A program in an archive gets an empty $(CURRENT). The brackets show that just the variable
    // was replaced and the text around it kept.
    EXPECT_EQ(std::u16string(current.GetText()), u"[]");
    c.StoreRunMode(kRunRunning);
    const u64 code = p.NewBlock(8);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 0u);
    EXPECT_EQ(*p.Host<u64>(code), u64{u'A'});
}

// main may nest deeply on the native stack (natives that call scripts
// again): its thread has a script thread's stack.
constexpr char kStackLooker[] =
    ".main main\n"
    ".function main\n"
    "main: syscall NestedTest::SeeStack\n move acc,3\n ret\n"
    ".endfunction\n";
// Written on the nested program's thread and read by the test after the wait for main. Its start
// value 0 fails the comparison if the native never ran.
std::atomic<std::size_t> stackSeen{0};
// Runs on the thread that executes main, so it measures that thread's stack and not the test's. It
// leaves the accumulator alone; the script sets its own answer 3 afterwards.
const char16_t* SeeStackNative(Context*, const u64*) {
    stackSeen = SSystem::CurrentThreadStackLeft();
    return nullptr;
}
const StaticNative kSeeStack[] = {{u"NestedTest_SeeStack", SeeStackNative}};

TEST_F(NestedFixture, MainRunsOnAScriptThreadsStack) {
    // Registered before OpenVM, because the module calls the native by name.
    RegisterStaticNatives(kSeeStack, 1);
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(Program(kStackLooker)), 0, 0}),
              0u);
    c.StoreRunMode(kRunRunning);
    const u64 code = p.NewBlock(8);
    // This wait also orders the two threads: stackSeen is read only after main has returned.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 0u);
    EXPECT_EQ(*p.Host<u64>(code), 3u);
    // Up to 1 MiB (1 << 20 bytes) may already be in use by the frames between the thread's start
    // and the native.
    EXPECT_GE(stackSeen.load(), SSystem::kScriptStackBytes - (1u << 20));
}

TEST_F(NestedFixture, ARunningProgramTimesOut) {
    RegisterStaticNatives(kGate, 1);
    // Closed before the open, since main starts asking as soon as it runs.
    gateOpen = false;
    const std::u16string settings = Program(kGated);
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), 0, 0}), 0u);
    c.StoreRunMode(kRunRunning);
    const u64 code = p.NewBlock(8);
    *p.Host<u64>(code) = 0x1234;
    // Time-out 0 asks without waiting: 4 says that main still runs. The 0x1234 put into the block
    // beforehand must survive, because no exit code exists yet.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, 0}), 4u);
    EXPECT_EQ(*p.Host<u64>(code), 0x1234u);
    // A waiter whose own thread stops leaves with 2.
    c.StoreRunMode(kRunFinished);
    // The context's own state ends the wait, even with the largest time-out and the gate closed.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 2u);
    // Set back, or the waits below would leave with 2 as well.
    c.StoreRunMode(kRunRunning);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, 20}), 4u);
    // Opened only after the time-out checks, which need a main that cannot finish.
    gateOpen = true;
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 0u);
    EXPECT_EQ(*p.Host<u64>(code), 7u);
    // A null code pointer is allowed for a caller that needs only the state. The program has
    // already finished, so time-out 0 is enough and a repeated wait still answers 0.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, 0, 0}), 0u);
}

TEST_F(NestedFixture, ReleasingEndsARunningProgram) {
    RegisterStaticNatives(kGate, 1);
    // The gate stays closed for the whole test: main cannot end by itself, so each release has to
    // stop it.
    gateOpen = false;
    const std::u16string settings = Program(kGated);
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    c.StoreRunMode(kRunRunning);
    // Released while main waits at the gate, and before main has begun.
    for (bool inMain : {true, false}) {
        // Reset before the open; a count left from an earlier round would let the wait below pass
        // before main has begun.
        gateCalls = 0;
        ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), 0, 0}), 0u);
        // The first round waits until main has asked at the gate. The second releases straight
        // after the open, when main may not have started.
        if (inMain) {
            ASSERT_TRUE(nbx_test::Eventually([] { return gateCalls.load() > 0; }));
        }
        Call(ulc_nakedcall_SSystem_Zerova2VM_ReleaseVM, {vm});
        EXPECT_EQ(Machine(vm)->GetOpenMode(), Zerova2VMObject::kNotOpened);
        // A released program leaves no exit code behind: the answer is 4, as for one that has not
        // finished, and not 0.
        EXPECT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, 0, 0}), 4u);
    }
    // Released with the object while main runs.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), 0, 0}), 0u);
    // ReleaseVM is not called here, so giving up the reference has to end the running main.
    p.vm->ReleaseReference(vm, &c);
}

TEST_F(NestedFixture, RestoreOpensTheProgramAgain) {
    const std::u16string settings = Program(kFirstCharacter);
    const u64 vm = New(ulc_new_object_SSystem_Zerova2VM);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_OpenVM, {vm, Text(settings), Text(u"Q"), 0}),
              0u);
    c.StoreRunMode(kRunRunning);
    const u64 code = p.NewBlock(8);
    // Saved only after main has finished, so the restored object's start state below can be told
    // apart from the saved one's.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Zerova2VM_GetExitCode, {vm, code, ~u64{0}}), 0u);
    SSystem::SSmartBuffer record;
    ASSERT_EQ(Machine(vm)->Save(&record, p.vm, &c), 0);
    std::vector<u8> bytes = Testing::FileBytes(record);
    // Makes sure that the first byte and both cuts, at 2 and 6, lie inside the record.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0u);  // folder mode

    // The record carries mode, path and the inner machine's objects, but no
    // run state: opening the program again runs its static initialiser, so
    // the restored program stands initialised, not finished, and its main
    // runs again (with an empty argument) once the restore is done.
    Zerova2VMObject restored;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(restored.Load(&in, p.vm, &c), 0);
    EXPECT_EQ(restored.GetOpenMode(), Zerova2VMObject::kFolder);
    EXPECT_EQ(restored.GetStartState(), EnvironmentVM::kInitializerDone);
    // Load alone stops at the initialised state; AfterLoad is the step that lets main run. Waiting
    // for the exit before it would wait for a main not yet started.
    ASSERT_EQ(restored.AfterLoad(p.vm, &c), 0);
    // A start value that main cannot answer here, so the 0 below must have been written by the
    // wait.
    u64 exit = 99;
    // Called on the object directly, since restored lives on the test's stack and has no reference
    // to pass to the native.
    EXPECT_EQ(restored.WaitForExit(&c, ~u64{0}, &exit), 0);
    EXPECT_EQ(exit, 0u);  // the first character of the empty argument
    // Cut records fail.
    for (u32 cut : {2u, 6u}) {
        // A fresh object for each cut, so that one failed load cannot influence the next.
        Zerova2VMObject partial;
        SSystem::SMemoryReferenceFile part;
        part.Open(bytes.data(), cut);
        EXPECT_NE(partial.Load(&part, p.vm, &c), 0) << cut;
    }
}

}  // namespace
}  // namespace nested_machine_test
