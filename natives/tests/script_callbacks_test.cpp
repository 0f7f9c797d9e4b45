// Call-backs into script interface objects: the argument slots of each
// window event, true only for a non-zero result, nothing called without an
// interface, texts and records copied to the call-back thread's stack (the
// composition-window record read back, the composition string and command
// name readable), a call-back started inside another refused, a throwing
// method answering false with one report, and posted procedures running
// methods 1, 0, 2 and deleting themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "natives/render_context_object.h"
#include "natives/script_callbacks.h"
#include "natives/volatile_object.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/machine_program.h"

namespace script_callbacks_test {
namespace {

using namespace ULCZerova2;
namespace events = ULCZerova2::window_events;

// One entry per probe run, in the order the methods ran. The five values are args[2] to args[6],
// so slots[0] holds the owner's reference and an event's own arguments start at slots[1].
struct CallRecord {
    int method;
    std::vector<u64> slots;  // after the interface
};
std::vector<CallRecord> calls;
// Left in the accumulator by the probes as the method's result; a call-back counts as handled when
// it is not zero.
u64 answer = 0;
// What the probe does besides recording.
enum class Extra { kNone, kNested, kThrow, kFillComposition, kReadTexts };
Extra extra = Extra::kNone;
CallbackTarget nestedTarget;
bool nestedAnswer = true;
// Script address that kFillComposition stores in the record. The fixture does not reset it, so a
// test sets it before choosing that mode.
u64 faceName = 0;
std::u16string textRead;
u32 kindRead = 0, lengthRead = 0;

// Maps one unit at a time, so a text without a terminator ends where the mapping ends instead of
// being read past its block. An address that maps nowhere gives an empty text.
std::u16string ReadText(VirtualMachine* vm, u64 address) {
    std::u16string text;
    for (;; address += 2) {
        const auto* unit = static_cast<const char16_t*>(vm->MapPointer(address, 2));
        if (!unit || !*unit)
            return text;
        text += *unit;
    }
}

// The template argument gives every table entry a function of its own, which is how a record can
// tell which method of the interface was run.
template <int Method>
const char16_t* Probe(Context* context, const u64* args) {
    // args[0] is the return address, args[1] the interface.
    calls.push_back({Method, std::vector<u64>(args + 2, args + 7)});
    // Set before the switch, so a method that throws has its result in the accumulator too. A
    // false answer then comes from the throw and not from a zero result.
    context->r[ULCZerova2Processor::kRegAcc] = answer;
    switch (extra) {
        case Extra::kNested:
            // Runs while the outer call is still active. Were it accepted, MouseMove would enter
            // Probe<0> with the same mode and add a second record.
            nestedAnswer = events::MouseMove(nestedTarget, 1, 2, 0);
            break;
        case Extra::kThrow:
            // A native throws by returning a text; nullptr is a normal return.
            return u"thrown by the key method";
        case Extra::kFillComposition: {
            // args[2] is the owner, so the record's script address is args[3]. Writes go to the
            // script's copy, not to the engine's structure.
            u8* record = static_cast<u8*>(context->machine->MapPointer(args[3], 176));
            const u32 flags = 1;
            const i32 position[2] = {33, -4};
            std::memcpy(record, &flags, 4);
            // Two 32-bit values side by side: x = 33 lands at byte 8 and y = -4 at byte 12.
            std::memcpy(record + 8, position, 8);
            std::memcpy(record + 40, &faceName, 8);
            break;
        }
        case Extra::kReadTexts: {
            const u8* record = static_cast<const u8*>(context->machine->MapPointer(args[3], 24));
            u64 text = args[3];
            // Method 3 gets a record that holds the kind at byte 0, the text's address at 8 and
            // the length at 20, which is why 24 bytes are mapped. For other methods args[3] is the
            // text's address itself.
            if (Method == 3 && record) {
                std::memcpy(&kindRead, record, 4);
                std::memcpy(&text, record + 8, 8);
                std::memcpy(&lengthRead, record + 20, 4);
            }
            textRead = ReadText(context->machine, text);
            break;
        }
        case Extra::kNone:
            break;
    }
    return nullptr;
}

// The names must match the syscalls of the fixture's program, where CallbackTest::M0 stands for
// CallbackTest_M0.
const StaticNative kProbes[] = {
    {u"CallbackTest_M0", Probe<0>}, {u"CallbackTest_M1", Probe<1>}, {u"CallbackTest_M2", Probe<2>},
    {u"CallbackTest_M3", Probe<3>}, {u"CallbackTest_M4", Probe<4>}, {u"CallbackTest_M5", Probe<5>},
};

// The low half is offset 0, the first word of the global section: the `object` label, whose word
// leads to the method table.
constexpr u64 kInterface = u64{0x04000000} << 32;  // module 0's global image

// The recording variables are globals shared by the tests, so the constructor clears the calls,
// the result, the mode and the reported boxes. The program member is built before the
// constructor's body, so the probes are registered after the program that names them.
struct CallbackFixture : ::testing::Test {
    CallbackFixture() {
        RegisterStaticNatives(kProbes, 6);
        calls.clear();
        answer = 0;
        extra = Extra::kNone;
        Testing::MachineProgram::Boxes().clear();
        owner = new ULCVolatileObject;
        ownerReference = p.vm->NewReference(owner, 0);
        target = {owner, p.vm, kInterface};
    }
    // A method's number is its place in `table`, so the order of the words decides which event
    // reaches which probe. The methods return straight after the syscall, which leaves the probe's
    // accumulator as their result.
    Testing::MachineProgram p{
        "m0: syscall CallbackTest::M0\n ret\n"
        "m1: syscall CallbackTest::M1\n ret\n"
        "m2: syscall CallbackTest::M2\n ret\n"
        "m3: syscall CallbackTest::M3\n ret\n"
        "m4: syscall CallbackTest::M4\n ret\n"
        "m5: syscall CallbackTest::M5\n ret\n"
        ".section global\n"
        "object: .u64 @global:table\n"
        "table:  .u64 @code:m0\n .u64 @code:m1\n .u64 @code:m2\n"
        "        .u64 @code:m3\n .u64 @code:m4\n .u64 @code:m5\n"};
    Object* owner = nullptr;
    u64 ownerReference = 0;
    CallbackTarget target;
};

TEST_F(CallbackFixture, WindowEventsCallTheirMethodsWithTheirSlots) {
    ASSERT_TRUE(p.Ok()) << p.error;
    const u64 r = ownerReference;
    // Negative arguments must arrive sign-extended to 64 bits: -3 is 0xFFFFFFFFFFFFFFFD. A value
    // widened without its sign would be 0xFFFFFFFD and fail the comparison.
    const u64 minus3 = static_cast<u64>(i64{-3});
    struct Case {
        const char* name;
        bool (*call)(const CallbackTarget&);
        int method;
        std::vector<u64> slots;
    };
    const Case cases[] = {
        {"move",
         [](const CallbackTarget& t) { return events::MouseMove(t, -3, 7, 0x10000); },
         0,
         {r, minus3, 7, 0x10000}},
        {"leave",
         [](const CallbackTarget& t) {
             events::MouseLeave(t, 0x20000);
             return true;
         },
         1,
         {r, 0x20000}},
        {"wheel",
         [](const CallbackTarget& t) { return events::MouseWheel(t, -256, 1, 2, 0); },
         2,
         {r, static_cast<u64>(i64{-256}), 1, 2, 0}},
        {"down",
         [](const CallbackTarget& t) { return events::ButtonDown(t, 5, -3, 0x1000002); },
         3,
         {r, 5, minus3, 0x1000002}},
        {"up",
         [](const CallbackTarget& t) { return events::ButtonUp(t, 5, 6, 0); },
         4,
         {r, 5, 6, 0}},
        {"double",
         [](const CallbackTarget& t) { return events::DoubleClick(t, 5, 6, 0); },
         5,
         {r, 5, 6, 0}},
        {"key down",
         [](const CallbackTarget& t) { return events::KeyDown(t, 0x41, 0x100000); },
         0,
         {r, 0x41, 0x100000}},
        {"key up",
         [](const CallbackTarget& t) { return events::KeyUp(t, 0x41, 0); },
         1,
         {r, 0x41, 0}},
        {"focus",
         [](const CallbackTarget& t) {
             events::FocusGained(t);
             return true;
         },
         2,
         {r}},
        {"blur",
         [](const CallbackTarget& t) {
             events::FocusLost(t);
             return true;
         },
         3,
         {r}},
        {"char",
         [](const CallbackTarget& t) { return events::Character(t, u'\xFF21'); },
         0,
         {r, 0xFF21}},
        {"timer",
         [](const CallbackTarget& t) {
             events::Timer(t, 1);
             return true;
         },
         0,
         {r, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The second result, 1 << 40, has zeros in its low 32 bits. It counts as true just when
        // the whole register is tested; cut to 32 bits it would read as false.
        for (const u64 result : {u64{0}, u64{1} << 40}) {
            calls.clear();
            answer = result;
            const bool handled = test.call(target);
            // An assertion that ends the test, because the lines below index calls[0].
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].method, test.method);
            for (std::size_t i = 0; i < test.slots.size(); ++i)
                EXPECT_EQ(calls[0].slots[i], test.slots[i]) << "slot " << i + 1;
            // Events without a result report true here by construction.
            if (result == 0 && test.name != std::string("leave") &&
                test.name != std::string("focus") && test.name != std::string("blur") &&
                test.name != std::string("timer"))
                EXPECT_FALSE(handled);
            else
                EXPECT_TRUE(handled);
        }
    }
}

TEST_F(CallbackFixture, NothingIsCalledWithoutInterfaceOwnerOrStandardMachine) {
    ASSERT_TRUE(p.Ok()) << p.error;
    answer = 1;
    // Each target lacks one part: the interface, the owner, the machine. The result is 1, so a
    // false answer shows that the method was not reached.
    const CallbackTarget missing[] = {
        {owner, p.vm, 0}, {nullptr, p.vm, kInterface}, {owner, nullptr, kInterface}};
    for (const CallbackTarget& t : missing) {
        EXPECT_FALSE(events::ButtonDown(t, 1, 1, 0));
        events::MouseLeave(t, 0);
    }
    EXPECT_TRUE(calls.empty());
    // An interface object that maps nowhere: nothing runs, false.
    EXPECT_FALSE(events::ButtonDown({owner, p.vm, u64{0x7FFF0000} << 32}, 1, 1, 0));
    EXPECT_TRUE(calls.empty());
}

TEST_F(CallbackFixture, TextsAndRecordsReachTheScriptAndComeBack) {
    ASSERT_TRUE(p.Ok()) << p.error;
    // The lock is held just to read the stack pointer and is released before the first call-back.
    // The value is compared again at the end of the test.
    ThreadObject* main = p.vm->LockMainContext();
    const u64 stackBefore = main->context.r[ULCZerova2Processor::kRegSp];
    p.vm->UnlockMainContext(main);

    // The composition window: the script sets the position and a face.
    faceName = p.NewText(u"Mincho");
    extra = Extra::kFillComposition;
    answer = 1;
    ZerovaGL::ZGLIMECompositionLayout layout{};
    // The probe leaves this field alone, so 99 coming back shows that the engine's values were
    // copied into the script's record before the call.
    layout.areaWidth = 99;  // the script's record starts from the engine's
    ASSERT_TRUE(events::CompositionWindow(target, &layout));
    EXPECT_EQ(layout.flags, 1u);
    EXPECT_EQ(layout.positionX, 33);
    EXPECT_EQ(layout.positionY, -4);
    EXPECT_EQ(layout.areaWidth, 99);
    ASSERT_NE(layout.fontFace, nullptr);
    EXPECT_EQ(std::u16string(layout.fontFace), u"Mincho");
    // A face address that maps nowhere gives no face; false leaves the
    // record alone.
    faceName = u64{0x7FFF0000} << 32;
    ASSERT_TRUE(events::CompositionWindow(target, &layout));
    EXPECT_EQ(layout.fontFace, nullptr);
    answer = 0;
    // The probe still writes 33 into its own copy. The 5 survives because a zero result skips the
    // copy back.
    layout.positionX = 5;
    EXPECT_FALSE(events::CompositionWindow(target, &layout));
    EXPECT_EQ(layout.positionX, 5);

    // The composition string and the command name are readable.
    extra = Extra::kReadTexts;
    const char16_t composing[] = u"\x304B\x306A";
    ZerovaGL::ZGLIMECompositionText text{1, composing, 2};
    (void)events::CompositionString(target, &text);
    EXPECT_EQ(calls.back().method, 3);
    EXPECT_EQ(kindRead, 1u);
    EXPECT_EQ(lengthRead, 2u);
    EXPECT_EQ(textRead, composing);
    (void)events::Command(target, u"ID_APP_EXIT", 7, -1);
    EXPECT_EQ(textRead, u"ID_APP_EXIT");
    // slots[0] is the owner and slots[1] the text's address, so 7 and -1 follow in slots[2] and
    // slots[3]. The -1 arrives as 64 set bits.
    EXPECT_EQ(calls.back().slots[2], 7u);
    EXPECT_EQ(calls.back().slots[3], ~u64{0});

    // Every copy is popped again.
    main = p.vm->LockMainContext();
    // Covers the accepted and the refused composition windows as well as the two texts; a copy
    // left behind on one of these paths would shift the pointer.
    EXPECT_EQ(main->context.r[ULCZerova2Processor::kRegSp], stackBefore);
    p.vm->UnlockMainContext(main);
}

TEST_F(CallbackFixture, NestedCallsAreRefusedAndThrowingMethodsAnswerFalse) {
    ASSERT_TRUE(p.Ok()) << p.error;
    // A method that starts another call-back on the same machine: the
    // inner one is refused, the outer one completes with its result.
    extra = Extra::kNested;
    nestedTarget = target;
    answer = 1;
    EXPECT_TRUE(events::KeyDown(target, 1, 0));
    EXPECT_FALSE(nestedAnswer);
    // A single record means that the inner probe did not run at all, rather than running and
    // answering false.
    EXPECT_EQ(calls.size(), 1u);
    // Afterwards the thread takes calls again.
    extra = Extra::kNone;
    EXPECT_TRUE(events::KeyDown(target, 1, 0));

    // A method that throws: false, one report.
    extra = Extra::kThrow;
    EXPECT_FALSE(events::KeyDown(target, 1, 0));
    // The fixture emptied the boxes, so this count belongs to the one throwing call above.
    EXPECT_EQ(Testing::MachineProgram::Boxes().size(), 1u);
    extra = Extra::kNone;
    EXPECT_TRUE(events::KeyDown(target, 1, 0));
}

TEST_F(CallbackFixture, PostedProceduresRunTheirThreeMethodsAndGo) {
    ASSERT_TRUE(p.Ok()) << p.error;
    // Created with new and not deleted here: the object owns itself until OnEnd, and must not be
    // touched after that call.
    auto* procedure = new ScriptProcedureCaller(owner, p.vm, kInterface);
    procedure->OnBegin();
    EXPECT_EQ(procedure->Run(), NBX_SUCCESS);
    procedure->OnEnd();  // deletes it (the sanitizers see a leak otherwise)
    ASSERT_EQ(calls.size(), 3u);
    // OnBegin runs method 1, Run method 0 and OnEnd method 2, so the table order differs from the
    // call order.
    EXPECT_EQ(calls[0].method, 1);
    EXPECT_EQ(calls[1].method, 0);
    EXPECT_EQ(calls[2].method, 2);
}

TEST_F(CallbackFixture, PaintPointsTheRenderContextObjectAtTheWindowsContext) {
    ASSERT_TRUE(p.Ok()) << p.error;
    auto* wrapper = new RenderContextObject;
    const u64 reference = p.vm->NewReference(wrapper, 0);
    ScriptPaintCaller caller;
    // The target and the reference must both be set before OnPaint, which passes the reference to
    // the script as the argument after the owner.
    caller.target = target;
    caller.renderContext = reference;
    caller.OnPaint(nullptr, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, 0);
    EXPECT_EQ(calls[0].slots[0], ownerReference);
    EXPECT_EQ(calls[0].slots[1], reference);
    // No context (null here): the object's cast to a render context fails.
    EXPECT_EQ(wrapper->DynamicCast(&ZerovaGL::S3DRenderContextInterface::classInfo), nullptr);
    EXPECT_EQ(std::u16string(wrapper->GetScriptClassName()), u"ZerovaGL::Window::RenderContext");
}

}  // namespace
}  // namespace script_callbacks_test
