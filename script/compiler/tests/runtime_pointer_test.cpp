// Script pointers: mappers in the object heap over script buffers, their
// counts and lifetime, bounds, and the way back to script pointer values.
#include <gtest/gtest.h>

#include <cstring>

#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/class/class.h"
#include "script/compiler/runtime/pointer_mapper.h"
#include "script/compiler/runtime/pointer_refusals.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"

namespace {

using Pellion::PLObject;
using Pellion::PLPointerMapper;
using runtime_test::RuntimeWorld;

PLPointerMapper* Mapper(RuntimeWorld& w, u64 pointer) {
    return Pellion::FindPointerMapper(w.program.vm, pointer);
}

TEST(RuntimePointers, TheLastReleaseRemovesTheMapperAndFreesTheBuffer) {
    RuntimeWorld w;
    const u64 p = w.Call(&ulc_nakedcall___npl_create_pointer, {16});
    ASSERT_NE(p, 0u);
    EXPECT_EQ(p & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(p >> 56, 7u);  // the default object heap
    PLPointerMapper* mapper = Mapper(w, p);
    ASSERT_NE(mapper, nullptr);
    EXPECT_STREQ(mapper->GetClassName(), "Pellion::PLPointerMapper");
    EXPECT_EQ(std::u16string(mapper->GetScriptClassName()), u"PointerMapper");
    EXPECT_EQ(mapper->GetPointerCount(), 1);
    Pellion::PLArrayBuffer* buffer = mapper->GetBuffer();
    buffer->AddRef();  // watch it outlive the mapper

    // Memory instructions reach the buffer's bytes through the mapper.
    u32* cell = w.program.Host<u32>(p + 12);
    ASSERT_NE(cell, nullptr);
    *cell = 0xCAFE;
    EXPECT_EQ(w.program.Host<u32>(p + 13), nullptr);  // past the mapped range
    u32 stored = 0;
    std::memcpy(&stored, buffer->GetViewData() + 12, 4);
    EXPECT_EQ(stored, 0xCAFEu);

    w.Call(&ulc_nakedcall___npl_add_ptr_ref, {p + 4});
    EXPECT_EQ(mapper->GetPointerCount(), 2);
    w.Call(&ulc_nakedcall___npl_release_ptr_ref, {p});
    EXPECT_EQ(Mapper(w, p), mapper);
    EXPECT_EQ(buffer->GetReferenceCount(), 2);
    w.Call(&ulc_nakedcall___npl_release_ptr_ref, {p});
    EXPECT_EQ(w.program.vm->GetObject(static_cast<u32>(p >> 32)), nullptr);
    EXPECT_EQ(buffer->GetReferenceCount(), 1);
    buffer->Release();
    // Words that name no mapper change nothing.
    const u64 block = w.program.NewBlock(8);
    for (u64 none : {u64{0}, p, block}) {
        w.Call(&ulc_nakedcall___npl_add_ptr_ref, {none});
        w.Call(&ulc_nakedcall___npl_release_ptr_ref, {none});
        EXPECT_EQ(w.Call(&ulc_nakedcall___npl_bound_pointer, {none, 4}), 0u);
    }
    EXPECT_NE(w.program.vm->GetObject(static_cast<u32>(block >> 32)), nullptr);
    EXPECT_EQ(w.TakeException(), "");
}

TEST(RuntimePointers, BoundsClampTheCountAndEndAtTheLength) {
    RuntimeWorld w;
    const u64 p = w.Call(&ulc_nakedcall___npl_create_pointer, {16});
    const struct {
        u32 offset;
        u64 count;
        bool made;
        u32 mappedOffset;
        u32 length;
    } cases[] = {
        {4, 8, true, 4, 8},           {4, 100, true, 4, 12},
        {4, 0xFFFFFFFF, true, 4, 12},  // o + n past 2^32 still clamps
        {16, 5, true, 16, 0},          // at the end: an empty range
        {17, 1, false, 0, 0},          // past it: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const u64 bound = w.Call(&ulc_nakedcall___npl_bound_pointer, {p + c.offset, c.count});
        ASSERT_EQ(bound != 0, c.made);
        if (!bound)
            continue;
        PLPointerMapper* m = Mapper(w, bound);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetOffset(), c.mappedOffset);
        EXPECT_EQ(m->GetLength(), c.length);
        EXPECT_EQ(m->GetBuffer(), Mapper(w, p)->GetBuffer());
        w.Call(&ulc_nakedcall___npl_release_ptr_ref, {bound});
    }
    w.Call(&ulc_nakedcall___npl_release_ptr_ref, {p});
}

// The bound of an access the interpreter checks: the whole element or
// structure must lie in the range, else the interpreter's refusal (none
// for a conversion) and no pointer.
TEST(RuntimePointers, AccessBoundsRefuseInTheInterpretersWords) {
    RuntimeWorld w;
    const u64 p = w.Call(&ulc_nakedcall___npl_create_pointer, {16});
    constexpr u64 kElement = u64{Pellion::kAccessElement} << 32;
    constexpr u64 kMember = u64{Pellion::kAccessMember} << 32;
    const struct {
        u64 pointer;
        u32 count;
        u64 needAndKind;
        u32 length;  // of the new range, from the old start; 0: none made
        const char* refusal;
    } cases[] = {
        {p + 4, 4, kElement | 4, 8, ""},
        {p + 4, 4, kMember | 12, 8, ""},  // the rest of the structure fits
        {p + 4, 4, kMember | 13, 0, "不正な構造体ポインタのメンバ参照です"},
        {p + 12, 8, kElement | 8, 0, "指標が範囲外です"},  // the one at the count
        {p + 16, 4, kElement | 4, 0, "指標が範囲外です"},
        {p + 20, 4, kElement | 4, 0, "指標が範囲を超えています"},
        {p + 0x80000000u, 4, kElement | 4, 0, "指標が範囲を超えています"},  // before the range
        {0, 4, kElement | 4, 0, "指標が範囲外です"},                        // null
        {4, 4, kElement | 4, 0, "指標が範囲を超えています"},
        {0, 4, kMember | 4, 0, "不正な構造体ポインタのメンバ参照です"},
        {p + 12, 8, 8, 0, ""},  // a conversion: null, no word
        // To the end of the range: the whole rest, when it holds the need.
        {p + 4, Pellion::kBoundToTheEnd, 8, 16, ""},
        {p + 12, Pellion::kBoundToTheEnd, 8, 0, ""},
        {p + 16, Pellion::kBoundToTheEnd, 8, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        SCOPED_TRACE(c.pointer & 0xFFFFFFFFu);
        const u64 bound =
            w.Call(&ulc_nakedcall___npl_bound_access, {c.pointer, c.count, c.needAndKind});
        EXPECT_EQ(w.TakeException(), c.refusal);
        ASSERT_EQ(bound != 0, c.length != 0);
        if (!bound)
            continue;
        PLPointerMapper* m = Mapper(w, bound);
        ASSERT_NE(m, nullptr);
        // The range keeps its start: the pointer keeps its offset.
        EXPECT_EQ(bound & 0xFFFFFFFFu, c.pointer & 0xFFFFFFFFu);
        EXPECT_EQ(m->GetOffset(), 0u);
        EXPECT_EQ(m->GetLength(), c.length);
        w.Call(&ulc_nakedcall___npl_release_ptr_ref, {bound});
    }
    w.Call(&ulc_nakedcall___npl_release_ptr_ref, {p});
}

TEST(RuntimePointers, ScriptPointerValuesToAndFromMappers) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    PLObject* ints = w.Eval("new Int32Pointer(4)");
    ASSERT_NE(ints, nullptr);
    PLObject* cls = w.Eval("Int32Pointer");
    PLObject* integer = w.Eval("Integer");
    PLObject* offsetView = w.Eval("new Int32Pointer(new ArrayBuffer(16), 8)");

    const u64 whole = w.Call(&ulc_nakedcall___npl_realize_pointer, {RuntimeWorld::Word(ints)});
    ASSERT_NE(Mapper(w, whole), nullptr);
    EXPECT_EQ(Mapper(w, whole)->GetLength(), 16u);
    // A window further on: the range runs from the view's start to the
    // window's end, and the pointer holds the window's offset.
    const u64 tail = w.Call(&ulc_nakedcall___npl_realize_pointer, {RuntimeWorld::Word(offsetView)});
    EXPECT_EQ(tail & 0xFFFFFFFFu, 8u);
    EXPECT_EQ(Mapper(w, tail)->GetOffset(), 0u);
    EXPECT_EQ(Mapper(w, tail)->GetLength(), 16u);

    // A pointer without buffer, or no pointer at all: null, no error.
    PLObject* empty = static_cast<Pellion::PLClass*>(cls)->NewVariable(ctx);
    ASSERT_NE(Pellion::AsTypedPointer(empty), nullptr);
    EXPECT_EQ(w.Call(&ulc_nakedcall___npl_realize_pointer, {RuntimeWorld::Word(empty)}), 0u);
    EXPECT_EQ(w.Call(&ulc_nakedcall___npl_realize_pointer, {RuntimeWorld::Word(integer)}), 0u);
    EXPECT_EQ(w.TakeException(), "");

    // Back to a script value: writes through the machine are seen there.
    *w.program.Host<i32>(whole + 8) = -77;
    PLObject* v = RuntimeWorld::Object(
        w.Call(&ulc_nakedcall___npl_new_pointer, {RuntimeWorld::Word(cls), whole + 4}));
    Pellion::PLTypedArrayPointer* typed = Pellion::AsTypedPointer(v);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetOffset(), 4u);
    EXPECT_EQ(typed->GetLength(), 12u);
    PLObject* element = v->GetElementAt(ctx, 1);
    EXPECT_EQ(RuntimeWorld::Text(element), "-77");
    PLObject::Release(element);
    EXPECT_EQ(w.Call(&ulc_nakedcall___npl_new_pointer, {RuntimeWorld::Word(integer), whole}), 0u);
    EXPECT_EQ(w.TakeException(), "ポインタオブジェクトの構築に失敗しました");

    // A pointer class constructed from arguments.
    PLObject* two = w.Eval("2");
    const u64 made = w.Call(&ulc_nakedcall___npl_new_Pointer,
                            {RuntimeWorld::Word(cls), 1, RuntimeWorld::Word(two)});
    ASSERT_NE(Mapper(w, made), nullptr);
    EXPECT_EQ(Mapper(w, made)->GetLength(), 8u);
    // A window on a buffer: its offset and length, not the whole buffer.
    PLObject* buffer = w.Eval("new ArrayBuffer(16)");
    PLObject* eight = w.Eval("8");
    PLObject* four = w.Eval("4");
    const u64 window = w.Call(&ulc_nakedcall___npl_new_Pointer,
                              {RuntimeWorld::Word(cls), 3, RuntimeWorld::Word(buffer),
                               RuntimeWorld::Word(eight), RuntimeWorld::Word(four)});
    ASSERT_NE(Mapper(w, window), nullptr);
    EXPECT_EQ(window & 0xFFFFFFFFu, 8u);
    EXPECT_EQ(Mapper(w, window)->GetOffset(), 0u);
    EXPECT_EQ(Mapper(w, window)->GetLength(), 12u);
    EXPECT_EQ(w.Call(&ulc_nakedcall___npl_new_Pointer, {RuntimeWorld::Word(integer), 0}), 0u);
    EXPECT_EQ(w.TakeException(), "バッファポインタの構築に失敗しました");

    for (u64 p : {whole, tail, made, window})
        w.Call(&ulc_nakedcall___npl_release_ptr_ref, {p});
    for (PLObject* o : {ints, cls, integer, offsetView, empty, v, two, buffer, eight, four})
        PLObject::Release(o);
}

}  // namespace
