// The interpreter's road into compiled code: a script machine with a
// bytecode machine attached runs a prototype's compiled code, passes this
// and the arguments in 8-byte slots, takes the result from acc, and turns
// a failure of the machine into a script exception at the failing code's
// position after releasing what the frame owned.
#include <gtest/gtest.h>

#include <string>

#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/runtime/bytecode_runner.h"
#include "script/compiler/tests/support/runtime_module.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "vm/machine/thread_object.h"

namespace {

using Pellion::PLObject;
using runtime_test::RuntimeWorld;

// this at [sp+8], then the arguments; acc is the result.
const char kCompiled[] =
    // add2(a, b): a + b through the operator native.
    "add2:   load.64 r1,[sp+24]\n"
    "        push r1\n"
    "        load.64 r1,[sp+24]\n"
    "        push r1\n"
    "        syscall __npl_operator_add\n"
    "        add.sp 16\n"
    "        ret\n"
    // toInt(a): the integer of a, or null with the exception pending.
    "toInt:  load.64 r1,[sp+16]\n"
    "        push r1\n"
    "        syscall __npl_realize_integer\n"
    "        add.sp 8\n"
    "        move r2,acc\n"
    "        syscall __npl_is_exception\n"
    "        cnjump acc,fine\n"
    "        move acc,#zero\n"
    "        ret\n"
    "fine:   push r2\n"
    "        syscall __npl_new_integer\n"
    "        add.sp 8\n"
    "        ret\n"
    // hold(a): a linked slot owns a reference of a, then the machine faults.
    "hold:   load.64 r1,[sp+16]\n"
    "        push r1\n"
    "        syscall __npl_add_ref\n"
    "        add.sp 8\n"
    "        push r1\n"
    "        push #one\n"
    "        push yp\n"
    "        move yp,sp\n"
    "bad:    load.64 r2,[zp]\n"
    "after:  ret\n";

// Fixture for calls from script into assembled code. SetUp loads the module into the world's
// bytecode machine, attaches that machine to the script machine and then points each script
// function's prototype at a label. The script bodies all return 0, so an answer such as 7 from
// add2(3, 4) can only come from the compiled code, and a 0 shows the interpreter ran instead.
class RuntimeCompiledCall : public testing::Test {
protected:
    void SetUp() override {
        compiled = runtime_test::AssembleInProcess(kCompiled);
        // A fatal check: the code below loads the module and takes label addresses from it, which
        // needs an assembly without errors.
        ASSERT_TRUE(compiled.error.empty()) << compiled.error;
        ULCZerova2::StandardVM& vm = *w.program.vm;
        ASSERT_EQ(vm.AddModuleWith(vm.GetAuxContext(), compiled.module.get(), -1), nullptr);
        runner = Pellion::AttachBytecodeMachine(&w.machine, &vm);
        // The functions must exist in the script before Compile can evaluate them by name. Their
        // parameter lists still matter, since the caller counts the arguments and fills in
        // defaults from them.
        ASSERT_TRUE(
            w.Run("function add2(a, b) { return 0; }"
                  "function addDefault(a, b = 10) { return 0; }"
                  "function toInt(a) { return 0; }"
                  "function hold(a) { return 0; }"));
        Compile("add2", "add2");
        // Shares the code of add2, which always reads two argument slots. The default for b must
        // therefore be in its slot before the code is entered: addDefault(1) gives 1 + 10.
        Compile("addDefault", "add2");
        Compile("toInt", "toInt");
        Compile("hold", "hold");
    }
    // Members are destroyed in reverse order, so the assembled module goes before the world that
    // holds the machine. It has to leave the machine here, while both still exist.
    void TearDown() override { w.program.vm->RemoveModule(compiled.module.get()); }

    // The script function's prototype runs the label's code.
    void Compile(const char* function, const std::string& label) {
        PLObject* value = w.Eval(function);
        ASSERT_NE(value, nullptr);
        // f is borrowed from value and holds no reference of its own, which is why value is
        // released only after the prototype has been changed.
        auto* f = static_cast<Pellion::PLFunctionObject*>(
            value->Dereference()->DynamicCast(&Pellion::PLFunctionObject::classInfo));
        ASSERT_NE(f, nullptr);
        // An address packs the segment in the upper 32 bits and the offset in the lower 32:
        // 0x0000000200000010 would be handed on as offset 0x10, segment 2.
        const u64 at = compiled.Address(label);
        f->GetPrototype(0)->SetCompiledCode(static_cast<u32>(at), static_cast<u32>(at >> 32));
        PLObject::Release(value);
    }

    // The text of an expression's result, with the result released. A call that answers no object
    // reads "null", and its exception stays pending for TakeException.
    std::string Eval(const char* text) {
        PLObject* r = w.Eval(text);
        std::string out = RuntimeWorld::Text(r);
        PLObject::Release(r);
        return out;
    }

    RuntimeWorld w;
    runtime_test::AssembledModule compiled;
    Pellion::PLBytecodeRunner* runner = nullptr;
};

TEST_F(RuntimeCompiledCall, ArgumentsDefaultsAndResults) {
    // Attaching links both ways: the script machine knows its bytecode machine, and that machine
    // reports its failures to the script machine.
    EXPECT_EQ(w.machine.GetAttachedMachine(), w.program.vm);
    EXPECT_EQ(w.program.vm->exceptionHandler, &w.machine);
    EXPECT_EQ(Eval("add2(3, 4)"), "7");
    // The code adds through the operator native, so it follows the script's rules for mixed
    // operands: text and a number are joined.
    EXPECT_EQ(Eval("add2(\"a\", 4)"), "a4");
    EXPECT_EQ(Eval("addDefault(1)"), "11");  // the default, instantiated
    EXPECT_EQ(Eval("addDefault(1) + addDefault(2)"), "23");
    EXPECT_EQ(w.TakeException(), "");
    // More arguments than parameters (overload choice lets none through
    // by name; a prototype call does).
    PLObject* value = w.Eval("add2");
    auto* add2 = static_cast<Pellion::PLFunctionObject*>(
        value->Dereference()->DynamicCast(&Pellion::PLFunctionObject::classInfo));
    // The same object is lent three times to a function of two parameters. The call is refused
    // with a message and no result.
    PLObject* three[3] = {value, value, value};
    EXPECT_EQ(w.Script()->InvokePrototype(add2->GetPrototype(0), nullptr, three, 3, false),
              nullptr);
    EXPECT_EQ(w.TakeException(), "引数が多すぎます");
    PLObject::Release(value);
    // The processor context is made once and bound to the script context.
    auto* thread = static_cast<ULCZerova2::ThreadObject*>(w.Script()->GetProcessorContext());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->context.plContext, w.Script());
    EXPECT_EQ(Eval("add2(1, 1)"), "2");
    EXPECT_EQ(w.Script()->GetProcessorContext(), thread);
}

TEST_F(RuntimeCompiledCall, ANativeErrorStaysPendingAndTheCallAnswersNull) {
    EXPECT_EQ(Eval("toInt(\"12\")"), "12");
    // An array gives no integer, so the code sees the pending exception, skips __npl_new_integer
    // and returns zero in acc, which the caller reads as null.
    EXPECT_EQ(Eval("toInt([1])"), "null");
    EXPECT_EQ(w.TakeException(), "整数へ変換できません");
}

TEST_F(RuntimeCompiledCall, AMachineFaultIsRaisedAtItsPositionAfterReleasingTheFrame) {
    u32 askedOffset = 0, askedSegment = 0;
    Pellion::PLCode* node = nullptr;
    // The lookup captures node by reference, because the node is only known further down. It must
    // be set before the call that faults, and these locals must outlive that call.
    runner->SetPositionLookup([&](Pellion::PLCode*& n, u32& index, u32 offset, u32 segment) {
        askedOffset = offset;
        askedSegment = segment;
        n = node;
        index = 5;
        return true;
    });
    // Starts with one reference, the test's own. The code of hold adds a second and faults before
    // giving it back, so a count of 1 afterwards proves that the unwinding released it.
    PLObject* held = w.Script()->NewString(u"held");
    Pellion::PLFunctionObject* hold = nullptr;
    {
        PLObject* value = w.Eval("hold");
        hold = static_cast<Pellion::PLFunctionObject*>(
            value->Dereference()->DynamicCast(&Pellion::PLFunctionObject::classInfo));
        // Takes a reference of its own, since value is released at the end of this block and hold
        // is used after it.
        hold->AddRef();
        PLObject::Release(value);
    }
    node = hold->GetPrototype(0)->GetBody();  // a node of the script
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Eval("add2(1, 1)"), "2");  // the processor context exists now
    auto* thread = static_cast<ULCZerova2::ThreadObject*>(w.Script()->GetProcessorContext());
    ASSERT_NE(thread, nullptr);
    const u64 spBefore = thread->context.r[ULCZerova2Processor::kRegSp];
    PLObject* r = w.Script()->CallFunction(hold, nullptr, &held, 1, true, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(held->GetReferenceCount(), 1);  // the frame's reference released
    ASSERT_TRUE(w.Script()->HasPendingException());
    EXPECT_EQ(w.Script()->GetErrorNode(), node);
    EXPECT_EQ(w.Script()->GetErrorIndex(), 5u);
    const u64 bad = compiled.Address("bad");
    // The reported offset may lie anywhere within the faulting instruction, so it is checked
    // against the range from its label up to the next one.
    EXPECT_GE(askedOffset, static_cast<u32>(bad));
    EXPECT_LT(askedOffset, static_cast<u32>(compiled.Address("after")));
    EXPECT_EQ(askedSegment, static_cast<u32>(bad >> 32));
    EXPECT_NE(w.TakeException(), "");
    EXPECT_EQ(w.Script()->GetProcessorContext(), thread);
    // The stack pointer is back where it was before the call and the chain of linked slots is
    // empty. A leftover link would make a later unwinding walk a dead frame.
    EXPECT_EQ(thread->context.r[ULCZerova2Processor::kRegSp], spBefore);
    EXPECT_EQ(thread->context.r[ULCZerova2Processor::kRegYp], 0u);
    // The context runs compiled code again afterwards.
    EXPECT_EQ(Eval("add2(2, 2)"), "4");
    PLObject::Release(hold);
    PLObject::Release(held);
}

TEST_F(RuntimeCompiledCall, WithoutAPositionTheCurrentOneStays) {
    PLObject* held = w.Script()->NewString(u"held");
    // No lookup is installed in this test, so the index 9 set here must be the one the exception
    // reports.
    w.Script()->SetCurrentPosition(nullptr, 9);
    PLObject* value = w.Eval("hold");
    auto* hold = static_cast<Pellion::PLFunctionObject*>(
        value->Dereference()->DynamicCast(&Pellion::PLFunctionObject::classInfo));
    EXPECT_EQ(w.Script()->CallFunction(hold, nullptr, &held, 1, true, nullptr), nullptr);
    EXPECT_EQ(w.Script()->GetErrorIndex(), 9u);
    EXPECT_NE(w.TakeException(), "");
    EXPECT_EQ(held->GetReferenceCount(), 1);
    PLObject::Release(value);
    PLObject::Release(held);
}

TEST_F(RuntimeCompiledCall, DetachingClearsTheHandlerAndCallsAreInterpretedAgain) {
    // The prototypes keep their compiled addresses. Only the attachment is gone, and that alone
    // sends the call back to the script body.
    w.machine.DetachBytecodeMachine();
    EXPECT_EQ(w.program.vm->exceptionHandler, nullptr);
    EXPECT_EQ(w.machine.GetAttachedMachine(), nullptr);
    EXPECT_EQ(Eval("add2(3, 4)"), "0");  // the script body
}

TEST_F(RuntimeCompiledCall, AContextHandsItsProcessorContextBackWhenDestroyed) {
    PLObject* value = w.Eval("add2");
    auto* add2 = static_cast<Pellion::PLFunctionObject*>(
        value->Dereference()->DynamicCast(&Pellion::PLFunctionObject::classInfo));
    // A second context on the same script machine needs a processor context of its own for
    // compiled code; it gets one during the call below.
    auto* other = new Pellion::PLContext(&w.machine, nullptr);
    PLObject* two[2] = {w.Script()->NewInteger(2, 7), w.Script()->NewInteger(5, 7)};
    PLObject* r = other->InvokePrototype(add2->GetPrototype(0), nullptr, two, 2, false);
    EXPECT_EQ(RuntimeWorld::Text(r), "7");
    auto* thread = static_cast<ULCZerova2::ThreadObject*>(other->GetProcessorContext());
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread, w.Script()->GetProcessorContext());
    // The thread object outlives the script context: it goes back to the machine's pool with its
    // link cleared, so the pointer taken above can still be read.
    delete other;
    EXPECT_EQ(thread->context.plContext, nullptr);
    ULCZerova2::ThreadObject* pooled = w.program.vm->TakePooledContext();
    EXPECT_EQ(pooled, thread);
    // Handed back after the check, so that the pool holds it again as it did before.
    w.program.vm->ReturnPooledContext(pooled);
    for (PLObject* o : {r, two[0], two[1], value})
        PLObject::Release(o);
}

}  // namespace
