// Operand records: loads of constants and variables, boxing and unboxing,
// truth values, references, clones, object casts, the exception check and
// the return path, read back as code listings and run on the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/class/class.h"
#include "script/compiler/tests/support/compiler_test_support.h"
#include "script/core/context.h"

namespace {

using compiler_test::CompilerRig;
using compiler_test::MakeConstant;
using compiler_test::PendingMessage;
using Pellion::PLCompiler;
namespace Reg = ULCZerova2::Reg;

// Writes a pointer the way the listings show a 64-bit immediate: 0x and sixteen upper-case hex
// digits with leading zeros, so that it can be pasted into an expected text.
std::string Address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// One more reference of an object, for a record that takes one over.
Pellion::PLObject* Held(Pellion::PLObject* object) {
    object->AddRef();
    return object;
}

struct OperandRig : CompilerRig {
    Pellion::PLContext* Ctx() { return world.Context(); }
    Pellion::PLClass* Cached(u32 index) { return Ctx()->GetCachedClass(index); }
    PLCompiler& C() { return *compiler; }
    // A variable reference operand.
    void Refer(PLCompiler::Operand& op, PLCompiler::Variable* v) {
        // With both flags set the record names a place and holds no value yet; loading it emits
        // the read. The class, type and pointer flag must agree with the variable, as they choose
        // the width and the kind of code.
        op.isReference = 1;
        op.isVariable = 1;
        op.variable = v;
        op.valueClass = v->declaredClass;
        op.valueType = v->valueType;
        op.isPointer = v->isPointer;
    }
};

TEST(CompilerOperands, ConstantsLoadIntoTemporaries) {
    OperandRig rig;
    Pellion::PLContext* ctx = rig.Ctx();
    Pellion::PLClass* intClass = rig.Cached(Pellion::kCacheInt);
    // The integer-form number takes two objects: an integer made from 3, then its cast to the
    // number class. The cast's result waits on the stack while the integer is released, and the
    // last pop puts it into r16.
    const struct {
        const char* name;
        Pellion::PLObject* value;
        std::string code;
        bool owned;
    } cases[] = {
        {"integer 5", ctx->NewInteger(5, 7), "add r16,#zero,5", false},
        {"integer 0", ctx->NewInteger(0, 7), "move r16,#zero", false},
        // A number is the script's own number, made anew in its form.
        {"number 2.5", ctx->NewNumber(2.5),
         "move r16,0x4004000000000000; push r16; syscall __npl_new_real_number; add.sp 8; "
         "move r16,acc",
         true},
        {"integer-form number 3", ctx->NewNumberInt32(3),
         "add r16,#zero,3; push r16; syscall __npl_new_integer; add.sp 8; move r16,acc; "
         "move acc,#one; push acc; push r16; move acc," +
             Address(rig.Cached(Pellion::kCacheNumber)) +
             "; push acc; syscall __npl_cast_object; add.sp 24; push acc; push r16; "
             "syscall __npl_release_ref; add.sp 8; pop r16",
         true},
        {"null", ctx->NewPointer(nullptr, nullptr), "move r16,#zero", false},
        {"string", ctx->NewString(u"ab"),
         "move acc,0x0500000000000000; push acc; syscall __npl_new_String; add.sp 8; "
         "move r16,acc",
         true},
        {"class", Held(intClass),
         "move r16," + Address(intClass) + "; push r16; syscall __npl_add_ref; add.sp 8", true},
    };
    // Taken once the table is built, so it includes the reference held for the class row. Loading
    // that row gives this reference up, which is why the count ends one lower; the emitted call to
    // __npl_add_ref takes its own when the code runs.
    const i32 classReferences = intClass->GetReferenceCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PLCompiler::Operand op(&rig.C());
        MakeConstant(op, c.value);
        const u32 at = rig.Here();
        ASSERT_TRUE(rig.C().LoadOperand(op, false));
        EXPECT_EQ(rig.Since(at), c.code);
        EXPECT_EQ(op.reg, 16);
        EXPECT_TRUE(op.inRegister);
        // Once the value is in a register the record drops its constant, so a second load cannot
        // emit it again.
        EXPECT_EQ(op.constant, nullptr);
        // A row that creates an object or adds a reference leaves the record owning it, in the
        // same register as the value. Plain integers and null own nothing.
        EXPECT_EQ(op.ownedRegister, c.owned ? 16 : -1);
        EXPECT_EQ(op.ownedIsObject, c.owned);
        // The record is taken apart by hand, without emitting a release, so that the next row
        // starts at r16 again.
        rig.C().ResetTemporaries();
        op.ownedRegister = -1;
    }
    // The compiler kept no reference of the class constant.
    EXPECT_EQ(intClass->GetReferenceCount(), classReferences - 1);
    EXPECT_EQ(PendingMessage(ctx), "");
}

TEST(CompilerOperands, ConstantsThatCannotLoadRaise) {
    OperandRig rig;
    Pellion::PLContext* ctx = rig.Ctx();
    const struct {
        const char* name;
        Pellion::PLObject* value;
        i32 valueType;
        u8 isPointer;
        const char* message;
    } cases[] = {
        {"undefined", ctx->NewReference(nullptr), PLCompiler::kTypeObject, 0,
         "不正なオブジェクト即値です"},
        {"class as int", Held(rig.Cached(Pellion::kCacheInt)), PLCompiler::kTypeInt32, 0,
         "不正な整数即値です"},
        {"class as double", Held(rig.Cached(Pellion::kCacheInt)), PLCompiler::kTypeDouble, 0,
         "不正な数値即値です"},
        {"integer as pointer", ctx->NewInteger(5, 7), PLCompiler::kTypeUint8, 1,
         "不正なポインタ即値です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PLCompiler::Operand op(&rig.C());
        MakeConstant(op, c.value);
        // The type set here overrides the one that came with the constant, so the load takes the
        // branch of a type the constant cannot satisfy. Each branch has its own message.
        op.valueType = c.valueType;
        op.isPointer = c.isPointer;
        EXPECT_FALSE(rig.C().LoadOperand(op, false));
        EXPECT_EQ(PendingMessage(ctx), c.message);
        // A failed load must not keep a temporary, or each error would shift the registers of the
        // code that follows.
        EXPECT_EQ(rig.C().temporaries.count, 0);
        ctx->ClearException();
    }
}

TEST(CompilerOperands, TruthValuesAreAllOnesOrZero) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    Pellion::PLContext* ctx = rig.Ctx();
    auto* i = c.DeclareVariable(SSystem::SString(u"i"), rig.Cached(Pellion::kCacheInt));
    // A plain slot of a machine double (the value of a double memory cell).
    auto* d = c.DeclareVariable(SSystem::SString(u"d"), rig.Cached(Pellion::kCacheLong));
    // Only the value type changes; the slot keeps its eight bytes. The load therefore stays
    // load.64, while the test against zero becomes the floating-point compare.
    d->valueType = PLCompiler::kTypeDouble;
    auto* b = c.DeclareVariable(SSystem::SString(u"b"), rig.Cached(Pellion::kCacheBoolean));
    auto* s = c.DeclareVariable(SSystem::SString(u"s"), rig.Cached(Pellion::kCacheString));
    // Constants are decided while compiling, so integer 2 becomes #fill with no compare. Variables
    // are first copied from the cache register to r16, because the compare overwrites its operand
    // and would otherwise destroy the cached value. The cache lives on between rows, hence r7, r6,
    // r5 and r4 in turn.
    const struct {
        const char* name;
        Pellion::PLObject* constant;
        PLCompiler::Variable* variable;
        const char* code;
    } cases[] = {
        {"true", ctx->NewBoolean(true), nullptr, "move r16,#fill"},
        {"false", ctx->NewBoolean(false), nullptr, "move r16,#zero"},
        {"integer 2", ctx->NewInteger(2, 7), nullptr, "move r16,#fill"},
        {"int", nullptr, i, "load.int32 r7,[bp-8]; move r16,r7; cmp.ne r16,#zero"},
        {"double", nullptr, d, "load.64 r6,[bp-16]; move r16,r6; fcmp.ne r16,#zero"},
        {"boolean", nullptr, b, "load.int8 r5,[bp-24]; move r16,r5"},
        {"object", nullptr, s,
         "load.64 r4,[bp-56]; move r16,r4; push r16; syscall __npl_operator_boolean; add.sp 8; "
         "push acc; pop r16"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PLCompiler::Operand op(&c);
        if (row.constant)
            MakeConstant(op, row.constant);
        else
            rig.Refer(op, row.variable);
        const u32 at = rig.Here();
        ASSERT_TRUE(c.ToBoolean(op));
        EXPECT_EQ(rig.Since(at), row.code);
        EXPECT_EQ(op.valueClass, rig.Cached(Pellion::kCacheBoolean));
        EXPECT_EQ(op.valueType, PLCompiler::kTypeInt8);
        EXPECT_EQ(op.reg, 16);
        // Gives r16 back, which the next row expects to receive.
        c.FreeOperand(op);
        EXPECT_EQ(c.temporaries.count, 0);
    }
}

TEST(CompilerOperands, BoxAndUnboxShapes) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    Pellion::PLContext* ctx = rig.Ctx();
    {
        PLCompiler::Operand op(&c);
        MakeConstant(op, ctx->NewInteger(5, 7));
        u32 at = rig.Here();
        ASSERT_TRUE(c.Box(op));
        EXPECT_EQ(rig.Since(at),
                  "add r16,#zero,5; push r16; syscall __npl_new_integer; add.sp 8; move r16,acc");
        EXPECT_TRUE(op.IsObject());
        EXPECT_EQ(op.ownedRegister, 16);
        EXPECT_EQ(op.valueClass, rig.Cached(Pellion::kCacheInteger));
        // Boxed values stay as they are.
        at = rig.Here();
        ASSERT_TRUE(c.Box(op));
        EXPECT_EQ(rig.Since(at), "");
        // Back to a number: the object's reference is released.
        at = rig.Here();
        ASSERT_TRUE(c.Unbox(op));
        const std::string unboxed = rig.Since(at);
        // The text is cut where the exception check begins. The number is read and pushed before
        // the object is released, since the release may destroy the object; the inner push and pop
        // keep the temporaries across the call, and the last pop brings the number into r16.
        EXPECT_EQ(unboxed.substr(0, unboxed.find("; cnjump r128")),
                  "push r16; syscall __npl_realize_integer; add.sp 8; push acc; push r16,1; "
                  "push r16; syscall __npl_release_ref; add.sp 8; pop r16,1; pop r16");
        EXPECT_EQ(op.valueType, PLCompiler::kTypeInt64);
        EXPECT_EQ(op.ownedRegister, -1);
        c.FreeOperand(op);
    }
    {
        PLCompiler::Operand op(&c);
        MakeConstant(op, ctx->NewNumber(0.5));
        const u32 at = rig.Here();
        ASSERT_TRUE(c.Box(op));
        EXPECT_EQ(rig.Since(at),
                  "move r16,0x3FE0000000000000; push r16; syscall __npl_new_real_number; "
                  "add.sp 8; move r16,acc");
        EXPECT_EQ(op.valueClass, rig.Cached(Pellion::kCacheNumber));
        c.FreeOperand(op);
    }
    {
        // A typed pointer with a displacement and a pointer reference of its
        // own: the address (the offset moved and checked, the mapper handle
        // kept) is boxed, the old reference released.
        Pellion::PLClass* pointerClass = rig.Cached(Pellion::kCacheFirstPointer + 5);
        PLCompiler::Operand op(&c);
        ASSERT_EQ(c.AllocTemporary(), 16);
        ASSERT_EQ(c.AllocTemporary(), 17);
        // r16 holds the address and r17 the reference to give back, two registers that the box
        // must reduce to one.
        op.SetRegister(16, pointerClass);
        op.displacement = 4;
        op.ownedRegister = 17;
        op.ownedIsObject = 0;
        const u32 at = rig.Here();
        ASSERT_TRUE(c.Box(op));
        // The upper 32 bits are set aside in r18 and the offset is added to the lower 32 only. A
        // sum of 0x80000000 or more becomes exactly 0x80000000: 0x100 + 4 gives 0x104, but
        // 0x7FFFFFFE + 4 gives 0xFFFFFFFF - 0x7FFFFFFF = 0x80000000. The new object waits on the
        // stack while r17 is released.
        EXPECT_EQ(rig.Since(at),
                  "move r18,r16; srl r18,r18,32; sll r18,r18,32; move acc,r16; "
                  "and acc,#ffffffff; add acc,acc,4; move r19,acc; srl r19,r19,31; "
                  "cmp.ne r19,#zero; or acc,r19; and acc,#ffffffff; srl r19,r19,33; sub acc,r19; "
                  "or acc,r18; push acc; "
                  "move acc," +
                      Address(pointerClass) +
                      "; push acc; syscall __npl_new_pointer; add.sp 16; push acc; push r16,2; "
                      "push r17; syscall __npl_release_ptr_ref; add.sp 8; pop r16,2; pop r16");
        EXPECT_TRUE(op.IsObject());
        EXPECT_EQ(op.ownedRegister, 16);
        // The offset is now part of the boxed address; leaving it in the record would add it a
        // second time.
        EXPECT_EQ(op.displacement, 0);
        EXPECT_EQ(c.temporaries.count, 1);
        c.FreeOperand(op);
    }
    EXPECT_EQ(PendingMessage(ctx), "");
}

TEST(CompilerOperands, PointerVariablesStayInPinnedCacheRegisters) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    auto* p = c.DeclareVariable(SSystem::SString(u"p"), rig.Cached(Pellion::kCacheFirstPointer));
    PLCompiler::Operand op(&c);
    rig.Refer(op, p);
    u32 at = rig.Here();
    ASSERT_TRUE(c.LoadOperand(op, false));
    EXPECT_EQ(rig.Since(at), "load.64 r7,[bp-32]");
    EXPECT_EQ(op.reg, 7);
    EXPECT_TRUE(op.registerIsCache);
    // The record uses the cache register itself instead of a copy, so the pin must hold as long as
    // the record does; without it another variable could take r7. Entry 6 of the cache is r7.
    EXPECT_EQ(c.cache[6].pinCount, 1u);
    // A memory location based on the pinned register loads into a temporary.
    op.isReference = 1;
    // Turns the record by hand into the 16-bit cell at [r7+8], with the pinned register as its
    // base.
    op.isVariable = 0;
    op.displacement = 8;
    op.isPointer = 0;
    op.valueType = PLCompiler::kTypeInt16;
    at = rig.Here();
    ASSERT_TRUE(c.LoadOperand(op, false));
    EXPECT_EQ(rig.Since(at), "load.int16 r16,[r7+8]");
    // The base is no longer needed once the cell has been read, so the load gives the pin back.
    EXPECT_EQ(c.cache[6].pinCount, 0u);
    EXPECT_EQ(op.reg, 16);
    c.FreeOperand(op);
    // Forced into a temporary, the cache register is copied and unpinned.
    PLCompiler::Operand forced(&c);
    rig.Refer(forced, p);
    // p is still cached in r7, so this load only pins the entry again.
    ASSERT_TRUE(c.LoadOperand(forced, false));
    at = rig.Here();
    // With true the value must end in a temporary, which later code can overwrite without changing
    // p.
    ASSERT_TRUE(c.LoadOperand(forced, true));
    EXPECT_EQ(rig.Since(at), "move r16,r7");
    EXPECT_EQ(c.cache[6].pinCount, 0u);
    EXPECT_FALSE(forced.registerIsCache);
    c.FreeOperand(forced);
    EXPECT_EQ(c.temporaries.count, 0);
}

TEST(CompilerOperands, ReleaseOwnedSavesTemporariesAndFreesTheOwnedRegister) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    auto* i = c.DeclareVariable(SSystem::SString(u"i"), rig.Cached(Pellion::kCacheInt));
    // Leaves i dirty in r7, so the release has something to write back before its call.
    c.CacheStore(i, 20);
    PLCompiler::Operand op(&c);
    op.SetRegister(c.AllocTemporary(), rig.Cached(Pellion::kCacheFirstPointer));
    op.ownedRegister = c.AllocTemporary();
    op.ownedIsObject = 0;
    const u32 at = rig.Here();
    c.ReleaseOwned(op);
    // The write-back comes first, while r7 still holds the value. Both temporaries are then saved,
    // r17 is pushed once more as the argument, and the pop restores them after the call.
    EXPECT_EQ(rig.Since(at),
              "store.int32 [bp-8],r7; push r16,2; push r17; syscall __npl_release_ptr_ref; "
              "add.sp 8; pop r16,2");
    EXPECT_EQ(op.ownedRegister, -1);
    EXPECT_EQ(c.temporaries.count, 1);
    // The cache is emptied as well, so code after the release reads variables from their slots and
    // does not rely on registers the call may have changed.
    EXPECT_EQ(c.cache[6].variable, nullptr);
    c.FreeOperand(op);
    EXPECT_EQ(c.temporaries.count, 0);
}

TEST(CompilerOperands, MoveOperandHandsOverRegistersAndSharesTheConstant) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    Pellion::PLObject* text = rig.Ctx()->NewString(u"t");
    PLCompiler::Operand src(&c);
    MakeConstant(src, text);
    PLCompiler::Operand dst(&c);
    const i32 before = text->GetReferenceCount();
    c.MoveOperand(dst, src);
    EXPECT_EQ(dst.constant, text);
    EXPECT_EQ(src.constant, text);
    // A constant is shared, not handed over: both records keep it, and each holds a reference of
    // its own.
    EXPECT_EQ(text->GetReferenceCount(), before + 1);
    ASSERT_TRUE(c.LoadOperand(src, false));
    PLCompiler::Operand third(&c);
    c.MoveOperand(third, src);
    EXPECT_EQ(third.reg, 16);
    EXPECT_EQ(third.ownedRegister, 16);
    EXPECT_EQ(src.reg, -1);
    // Ownership moves with the register. If both records still named r16 as owned, the same
    // reference would be released twice.
    EXPECT_EQ(src.ownedRegister, -1);
    EXPECT_FALSE(src.inRegister);
    // The live list holds exactly the records that exist.
    int live = 0;
    for (auto* op = c.liveOperands; op; op = op->next)
        ++live;
    // The records that were moved from still count: dst, src and third are all in the list until
    // they are destroyed.
    EXPECT_EQ(live, 3);
    c.FreeOperand(third);
}

TEST(CompilerOperands, ReferencesClonesAndCasts) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    auto* s = c.DeclareVariable(SSystem::SString(u"s"), rig.Cached(Pellion::kCacheString));
    {
        PLCompiler::Operand op(&c);
        rig.Refer(op, s);
        const u32 at = rig.Here();
        ASSERT_TRUE(c.AddReference(op));
        // The object is copied from the cache to r16 first, so the reference belongs to a register
        // that does not change when s is assigned.
        EXPECT_EQ(rig.Since(at),
                  "load.64 r7,[bp-32]; move r16,r7; push r16; syscall __npl_add_ref; add.sp 8");
        EXPECT_EQ(op.ownedRegister, 16);
        // Clearing the owner by hand keeps the record from still claiming the reference when it is
        // freed.
        op.ownedRegister = -1;
        c.FreeOperand(op);
    }
    {
        PLCompiler::Operand op(&c);
        op.SetRegister(c.AllocTemporary(), rig.Cached(Pellion::kCacheFirstPointer));
        const u32 at = rig.Here();
        ASSERT_TRUE(c.AddReference(op));
        // A pointer's reference gets a register of its own: r17 keeps a copy of the address to
        // release, while r16 remains the value.
        EXPECT_EQ(rig.Since(at), "push r16; syscall __npl_add_ptr_ref; add.sp 8; move r17,r16");
        EXPECT_EQ(op.ownedRegister, 17);
        EXPECT_FALSE(op.ownedIsObject);
        op.ownedRegister = -1;
        c.FreeTemporary(17);
        c.FreeOperand(op);
    }
    {
        // The old value of s++ : a copy made by the runtime.
        PLCompiler::Operand op(&c);
        rig.Refer(op, s);
        PLCompiler::Operand old(&c);
        // Occupies r16 so that the clone lands in r17 and the call has a live temporary to
        // preserve.
        ASSERT_EQ(c.AllocTemporary(), 16);
        const u32 at = rig.Here();
        ASSERT_TRUE(c.CloneValue(old, op));
        // No load appears because s is still cached in r7. The result moves from acc only after
        // the pop, which would otherwise put the original back into r17.
        EXPECT_EQ(rig.Since(at),
                  "move r17,r7; push r16,2; push r17; syscall __npl_clone_object; add.sp 8; "
                  "pop r16,2; move r17,acc");
        EXPECT_EQ(old.ownedRegister, 17);
        // The source still names the variable, so the new value of s can be stored through it
        // afterwards.
        EXPECT_TRUE(op.isReference);
        old.ownedRegister = -1;
        c.FreeOperand(old);
        c.ResetTemporaries();
    }
    {
        PLCompiler::Operand op(&c);
        MakeConstant(op, rig.Ctx()->NewInteger(3, 7));
        PLCompiler::Operand copy(&c);
        const u32 at = rig.Here();
        ASSERT_TRUE(c.CloneValue(copy, op));
        // Cloning a constant happens while compiling: a second object with the same value is made
        // and no code is emitted.
        EXPECT_EQ(rig.Since(at), "");
        ASSERT_NE(copy.constant, nullptr);
        EXPECT_NE(copy.constant, op.constant);
        i64 value = 0;
        EXPECT_TRUE(copy.constant->GetInteger(value));
        EXPECT_EQ(value, 3);
    }
    {
        Pellion::PLClass* target = rig.Cached(Pellion::kCacheException);
        PLCompiler::Operand op(&c);
        rig.Refer(op, s);
        // Forgets the r7 that earlier blocks loaded, so the listing begins with the load of s.
        c.CacheClear();
        const u32 at = rig.Here();
        ASSERT_TRUE(c.CastObject(op, target, true));
        const std::string code = rig.Since(at);
        // The three argument words account for the 24 bytes taken off the stack. As with the
        // clone, r16 is restored before the result replaces it. The exception check that follows
        // is cut off.
        EXPECT_EQ(code.substr(0, code.find("; cnjump r128")),
                  "load.64 r7,[bp-32]; move r16,r7; push r16,1; move acc,#one; push acc; "
                  "move acc," +
                      Address(target) +
                      "; push r16; push acc; syscall __npl_cast_object; add.sp 24; pop r16,1; "
                      "move r16,acc");
        EXPECT_EQ(op.valueClass, target);
        EXPECT_EQ(op.ownedRegister, 16);
        op.ownedRegister = -1;
        c.FreeOperand(op);
    }
    EXPECT_EQ(PendingMessage(rig.Ctx()), "");
}

TEST(CompilerOperands, ExceptionCheckReturnsNullWithThePosition) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    // Only the address of node matters: the check emits it as a number, and nothing reads what it
    // points to.
    int node = 0;
    c.sourceNode = reinterpret_cast<Pellion::PLCode*>(&node);
    c.sourceIndex = 12;
    u32 at = rig.Here();
    c.EmitExceptionCheck(false);
    // Without a pending exception the jump skips the whole block. Otherwise the node and the index
    // 12 go to the native as two words, acc becomes zero as the result, and the frame is taken
    // down as in a normal return.
    EXPECT_EQ(rig.Since(at),
              "cnjump r128,+40; move r16," + Address(&node) +
                  "; add r17,#zero,12; push r16,2; syscall __npl_set_exception_position; "
                  "add.sp 16; move acc,#zero; move sp,bp; pop bp,2; ret");
    at = rig.Here();
    // After a script call: a callee's failed return conversion moves to
    // this position.
    c.EmitExceptionCheck(true);
    EXPECT_EQ(rig.Since(at),
              "cnjump r128,+40; move r16," + Address(&node) +
                  "; add r17,#zero,12; push r16,2; syscall __npl_move_error_to_call; "
                  "add.sp 16; move acc,#zero; move sp,bp; pop bp,2; ret");
}

// What the exception-position native saw.
u64 g_positionWords[2];

const char16_t* SetExceptionPosition(ULCZerova2Processor::Context*, const u64* args) {
    // A range push leaves its lowest register at the lowest address, so r16, the node, arrives as
    // the first word and r17, the index, as the second.
    g_positionWords[0] = args[0];
    g_positionWords[1] = args[1];
    return nullptr;
}

TEST(CompilerOperands, ExceptionCheckRunsOnTheMachine) {
    // The natives leave the pending-exception register 1 or 0.
    for (u64 pending : {u64{0}, u64{1}}) {
        SCOPED_TRACE(pending);
        OperandRig rig;
        PLCompiler& c = rig.C();
        ULCZerova2::ExecutableModuleMaker& m = *rig.maker;
        int node = 0;
        c.sourceNode = reinterpret_cast<Pellion::PLCode*>(&node);
        c.sourceIndex = 77;
        // The check's failing path ends with a pop of two registers from bp on and a ret, so the
        // function must open with the matching push and set bp to sp.
        m.EmitPushRange(Reg::kBp, 2);
        m.EmitMove(Reg::kBp, Reg::kSp);
        // 5 is the result of neither path: the exception path returns 0 and the normal one 9, so a
        // 5 at the end would mean that neither had set acc.
        m.EmitMoveInteger(Reg::kAcc, 5);
        c.EmitExceptionCheck(false);
        m.EmitMoveInteger(Reg::kAcc, 9);
        c.EmitReturnPath(Reg::kAcc);

        compiler_test::MakerRunner runner(m);
        runner.Machine().AddNative(u"__npl_set_exception_position", SetExceptionPosition);
        runner.Context().r[Reg::kPendingException] = pending;
        // Cleared for each run, so the run without an exception shows zeros and not the words of
        // another test.
        g_positionWords[0] = g_positionWords[1] = 0;
        ASSERT_EQ(runner.Call(0), nullptr);
        EXPECT_EQ(runner.Context().r[Reg::kAcc], pending ? 0u : 9u);
        EXPECT_EQ(g_positionWords[0],
                  pending ? static_cast<u64>(reinterpret_cast<std::uintptr_t>(&node)) : 0u);
        EXPECT_EQ(g_positionWords[1], pending ? 77u : 0u);
    }
}

u64 g_released = 0;

// A native that leaves the temporaries in a mess, as a call into scripts
// may.
const char16_t* ReleaseAndClobber(ULCZerova2Processor::Context* context, const u64* args) {
    g_released = args[0];
    // r16 to r23 cover the three temporaries the caller has in use, so a register that was not
    // saved would come back as 0xDEAD.
    for (int r = 16; r < 24; ++r)
        context->r[r] = 0xDEAD;
    return nullptr;
}

TEST(CompilerOperands, ReleasedReferencesLeaveTheTemporariesOnTheMachine) {
    OperandRig rig;
    PLCompiler& c = rig.C();
    ULCZerova2::ExecutableModuleMaker& m = *rig.maker;
    m.EmitPushRange(Reg::kBp, 2);
    m.EmitMove(Reg::kBp, Reg::kSp);
    PLCompiler::Operand op(&c);
    const i32 value = c.AllocTemporary();
    // Belongs to no record, yet it must survive the release too: all temporaries in use are saved,
    // not only those of the operand.
    const i32 other = c.AllocTemporary();
    op.SetRegister(value, rig.Cached(Pellion::kCacheString));
    op.ownedRegister = c.AllocTemporary();
    op.ownedIsObject = 1;
    m.EmitMoveInteger(static_cast<u32>(value), 11);
    m.EmitMoveInteger(static_cast<u32>(other), 22);
    m.EmitMoveInteger(static_cast<u32>(op.ownedRegister), 33);
    // Saves r16 to r18 and passes r18, which holds 33, to the native; the values 11 and 22 must
    // come back from the stack.
    c.ReleaseOwned(op);
    // Copies both values to registers outside the range the native overwrites, where they can be
    // read once the function has returned.
    m.EmitMove(30, static_cast<u32>(value));
    m.EmitMove(31, static_cast<u32>(other));
    // The reference is already released and the record owns nothing more, so the return path below
    // has none to release for it.
    c.FreeOperand(op);
    m.EmitMove(Reg::kAcc, Reg::kZero);
    c.EmitReturnPath(Reg::kAcc);

    compiler_test::MakerRunner runner(m);
    runner.Machine().AddNative(u"__npl_release_ref", ReleaseAndClobber);
    g_released = 0;
    ASSERT_EQ(runner.Call(0), nullptr);
    EXPECT_EQ(g_released, 33u);
    EXPECT_EQ(runner.Context().r[30], 11u);
    EXPECT_EQ(runner.Context().r[31], 22u);
}

}  // namespace
