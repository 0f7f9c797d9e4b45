// References, conversions, typed pointers and construction.
#include <algorithm>
#include <bit>

#include "script/builtins/array.h"
#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/call_this.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/number_pair_works.h"
#include "script/compiler/runtime/pointer_mapper.h"
#include "script/compiler/runtime/pointer_refusals.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"
#include "vm/machine/thread_object.h"

namespace natives_values {
using namespace Pellion;
using namespace Pellion::NativeWords;

namespace {

// A script pointer for a typed pointer's window: a new mapper over its
// buffer (one reference added) from the start of the view to the window's
// end, and the window's offset in the pointer's low half. The interpreter's
// window may step back to the view's start but never past its own end, and
// so may the script pointer. A pointer without buffer gives 0, no error.
u64 PointerOver(Context* c, PLTypedArrayPointer* p) {
    PLArrayBuffer* buffer = p ? p->GetBuffer() : nullptr;
    if (!buffer)
        return 0;
    buffer->AddRef();
    const u32 offset = p->GetOffset();
    const u64 end = u64{offset} + p->GetLength();
    const u64 pointer =
        NewScriptPointer(c->machine, buffer, 0, static_cast<u32>(std::min<u64>(end, 0xFFFFFFFFu)));
    return pointer ? pointer | offset : 0;
}

// The constructor arguments of new_Object and new_Pointer in an array
// (limit 0x7FFFFFFF, no element class), then the class's Construct.
PLObject* Construct(Context* c, const u64* a) {
    PLContext* ctx = Script(c);
    PLClass* cls = static_cast<PLClass*>(Object(a[0]));
    CallArguments arguments(c, a, 2, Low(a[1]));
    PLArray* array = ctx->NewArray(0x7FFFFFFF, nullptr);
    for (u32 i = 0; i < arguments.Count(); ++i) {
        PLObject::AddRef(arguments.Data()[i]);
        ctx->ReleaseObject(array->SetElementAt(ctx, i, arguments.Data()[i]));
    }
    PLObject* instance = cls ? cls->Construct(ctx, array) : nullptr;
    ctx->ReleaseObject(array);
    return instance;
}

}  // namespace
}  // namespace natives_values

namespace natives_values {
extern "C" {

// ---- references ----

const char16_t* npl_work___npl_add_ref(Context*, const u64* a) {
    PLObject::AddRef(Object(a[0]));
    return nullptr;
}

const char16_t* npl_work___npl_release_ref(Context* c, const u64* a) {
    if (PLContext* ctx = Script(c))
        ctx->ReleaseObject(Object(a[0]));
    else
        PLObject::Release(Object(a[0]));
    return nullptr;
}

// Words: a count n, then n object references (0: none) released from the
// last word to the first: compiled code pushes them in release order. A
// count past the words compiled code passes is refused.
const char16_t* npl_work___npl_release_refs(Context* c, const u64* a) {
    if (a[0] > PLCompiler::kReleaseRunLimit)
        return u"compiled script code asked to release too many references";
    for (u64 k = a[0]; k >= 1; --k) {
        u64 word = 0;
        if (ReadSlot(c, a, k, word) && word != 0)
            NBX_IGNORE_STATUS(npl_work___npl_release_ref(c, &word), "a release has no message");
    }
    return nullptr;
}

const char16_t* npl_work___npl_add_ptr_ref(Context* c, const u64* a) {
    if (PLPointerMapper* mapper = FindPointerMapper(c->machine, a[0]))
        mapper->AddPointer();
    return nullptr;
}

const char16_t* npl_work___npl_release_ptr_ref(Context* c, const u64* a) {
    ReleaseScriptPointer(c, a[0]);
    return nullptr;
}

// ---- conversions ----

const char16_t* npl_work___npl_realize_integer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* value = Object(a[0]);
    i64 out = 0;
    if (!value || !value->GetInteger(out)) {
        out = 0;
        Script(c)->RaiseError(u"整数へ変換できません");
    }
    SetWord(c, static_cast<u64>(out));
    return nullptr;
}

const char16_t* npl_work___npl_realize_real_number(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* value = Object(a[0]);
    double out = 0.0;
    if (!value || !value->GetNumber(out)) {
        out = 0.0;
        Script(c)->RaiseError(u"数値へ変換できません");
    }
    SetWord(c, std::bit_cast<u64>(out));
    return nullptr;
}

const char16_t* npl_work___npl_realize_pointer(Context* c, const u64* a) {
    PLTypedArrayPointer* p = AsTypedPointer(Object(a[0]));
    SetWord(c, p ? PointerOver(c, p) : 0);
    return nullptr;
}

const char16_t* npl_work___npl_bound_pointer(Context* c, const u64* a) {
    SetWord(c, 0);
    PLPointerMapper* mapper = FindPointerMapper(c->machine, a[0]);
    const u32 o = Low(a[0]);
    if (!mapper || !mapper->GetBuffer() || o > mapper->GetLength())
        return nullptr;
    // o + n in 64 bits: a count near 2^32 must not wrap below the length.
    u32 n = Low(a[1]);
    if (u64{o} + n > mapper->GetLength())
        n = mapper->GetLength() - o;
    mapper->GetBuffer()->AddRef();
    SetWord(c, NewScriptPointer(c->machine, mapper->GetBuffer(), mapper->GetOffset() + o, n));
    return nullptr;
}

// As bound_pointer, for an access the interpreter checks: arg 2 holds the
// bytes that must lie in the range from the pointer on (low half, at least
// the count) and the access kind (high half). A pointer without them gives
// 0, refused in the interpreter's words when the kind names an access.
// Otherwise the new range ends with the count's bytes (kBoundToTheEnd: the
// old range's end) but keeps the old start, and the pointer keeps its
// offset.
const char16_t* npl_work___npl_bound_access(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetWord(c, 0);
    PLPointerMapper* mapper = FindPointerMapper(c->machine, a[0]);
    const u32 o = Low(a[0]);
    const u32 length = mapper && mapper->GetBuffer() ? mapper->GetLength() : 0;
    u32 n = Low(a[1]);
    if (n == kBoundToTheEnd)
        n = o <= length ? length - o : 0;
    const u64 need = std::max<u64>(Low(a[2]), n);
    if (!mapper || !mapper->GetBuffer() || o > length || o + need > length) {
        // No access kind: a conversion, which gives null without a word.
        const PointerRefusal refusal = RefuseAccess(static_cast<u32>(a[2] >> 32), o, length);
        if (refusal.message)
            Script(c)->RaiseError(refusal.message, refusal.exceptionClass);
        return nullptr;
    }
    // The range ends with the n bytes and starts where the old one did, so
    // the pointer may step back as far as the interpreter's window may.
    mapper->GetBuffer()->AddRef();
    const u64 pointer =
        NewScriptPointer(c->machine, mapper->GetBuffer(), mapper->GetOffset(), o + n);
    SetWord(c, pointer ? pointer | o : 0);
    return nullptr;
}

const char16_t* npl_work___npl_create_pointer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetWord(c, 0);
    PLContext* ctx = Script(c);
    const u32 n = Low(a[0]);
    auto* buffer = new PLArrayBuffer(ctx->GetCachedClass(kCacheArrayBuffer));
    if (!buffer->SetOwnedLength(n)) {
        buffer->Release();
        return nullptr;
    }
    SetWord(c, NewScriptPointer(c->machine, buffer, 0, n));
    return nullptr;
}

// ---- construction ----

const char16_t* npl_work___npl_new_Array(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewArray(Low(a[1]), static_cast<PLClass*>(Object(a[0]))));
    return nullptr;
}

const char16_t* npl_work___npl_new_String(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    std::u16string text;
    if (a[0] && !ULCZerova2::ReadScriptText(c, a[0], text))
        text.clear();
    SetObject(c, Script(c)->NewString(SSystem::SString(text.c_str())));
    return nullptr;
}

const char16_t* npl_work___npl_new_integer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewInteger(static_cast<i64>(a[0]), 7));
    return nullptr;
}

const char16_t* npl_work___npl_new_real_number(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    SetObject(c, Script(c)->NewNumber(std::bit_cast<double>(a[0])));
    return nullptr;
}

const char16_t* npl_work___npl_new_Object(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    // A constructor runs with the new object as `this`.
    CompiledCallThis callThis(c);
    SetObject(c, Construct(c, a));
    return nullptr;
}

// A parameter of a number class bound: its own new number (the class's
// value with no arguments) takes the argument as an assignment of it
// would, raising as that assignment raises. Words: the class, the
// argument. acc: the number, owned (also when the assignment failed).
const char16_t* npl_work___npl_new_number_from(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    const u64 construct[2] = {a[0], 0};
    PLObject* number = Construct(c, construct);
    if (!number) {
        ctx->RaiseError(u"null への代入です");
    } else {
        PLObject* value = Object(a[1]);
        if (value)
            value->AddRef();
        else
            value = ctx->NewPointer(nullptr, nullptr);
        ctx->ReleaseObject(number->Assign(ctx, value));
        ctx->ReleaseObject(value);
    }
    SetObject(c, number);
    return nullptr;
}

// A number of compiled code's number pair. Words: the class (0: none),
// the form (0 a real, 1 a number in integer form, 2 a 64-bit Integer) and
// the value (a double's bits, or the integer). With a class, the number is
// the class's fresh value (as a variable of the class owns) set to the
// form and value; without, the number or Integer the interpreter's
// arithmetic makes. Form 3 (a call's result that came back as an object):
// the value is that object, owned, and goes to acc as it is. acc: the
// object, owned.
const char16_t* npl_work___npl_new_number_pair(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    if (a[1] == 2) {
        SetObject(c, ctx->NewInteger(static_cast<i64>(a[2]), kIntegerInt64));
        return nullptr;
    }
    if (a[1] == 3) {
        SetObject(c, Object(a[2]));
        return nullptr;
    }
    PLNumber* number = NumberOfPair(ctx, a[0], a[1], a[2]);
    SetObject(c, number);
    return number ? nullptr : u"compiled script code asked for a number of a class that makes none";
}

// A function's `this` and its first number parameters bound in one call.
// Words: the first of the registers that take the results, the count of
// (class, incoming word) pairs that follow, and flags: bit 0 set when the
// first pair is `this`, whose result is the implicit cast of the object to
// the class, as __npl_cast_object gives it; each other's a number of the
// class of its own that took the argument, as __npl_new_number_from makes
// it. Bit 1 + i set (i below 62): binding i is kept as its number's form
// (0 a real, 1 an integer form) and value (a double's bits or the int32
// sign-extended) in two registers, and the number goes. The registers
// follow one another (one per object, two per pair). The bindings stop at
// the first that leaves an exception pending; the registers of those not
// made hold 0.
const char16_t* npl_work___npl_bind_incoming(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    const u64 first = a[0];
    const u64 count = a[1];
    const u64 flags = a[2];
    u64 width = count;
    for (u64 i = 0; i < count && i < 62; ++i)
        width += (flags >> (1 + i)) & 1;
    if (first < ULCZerova2::Reg::kFirstTemporary || count > PLCompiler::kTemporaryLimit ||
        first + width > PLCompiler::kTemporaryLimit)
        return u"compiled script code asked to bind incoming values into bad "
               u"registers";
    for (u64 i = 0; i < width; ++i)
        c->r[first + i] = 0;
    u64 r = first;
    for (u64 i = 0; i < count; ++i) {
        u64 pair[3] = {0, 0, 0};
        if (!ReadSlot(c, a, 3 + 2 * i, pair[0]) || !ReadSlot(c, a, 4 + 2 * i, pair[1]))
            break;
        if (i == 0 && (flags & 1) != 0)
            NBX_IGNORE_STATUS(npl_work___npl_cast_object(c, pair), "a cast has no message");
        else
            NBX_IGNORE_STATUS(npl_work___npl_new_number_from(c, pair),
                              "a new number has no message");
        const u64 made = c->r[ULCZerova2Processor::kRegAcc];
        if (i < 62 && ((flags >> (1 + i)) & 1) != 0) {
            PLObject* object = Object(made);
            auto* number = object
                               ? static_cast<PLNumber*>(object->DynamicCast(&PLNumber::classInfo))
                               : nullptr;
            if (number) {
                c->r[r] = number->IsIntegerForm() ? 1 : 0;
                c->r[r + 1] = number->IsIntegerForm()
                                  ? static_cast<u64>(static_cast<i64>(number->GetIntegerValue()))
                                  : std::bit_cast<u64>(number->GetRealValue());
            }
            Script(c)->ReleaseObject(object);
            r += 2;
            if (!number && object && !Script(c)->HasPendingException()) {
                SetWord(c, 0);
                return u"compiled script code asked to bind a number pair of a class that "
                       u"makes no number";
            }
        } else {
            c->r[r++] = made;
        }
        if (Script(c)->HasPendingException())
            break;
    }
    SetWord(c, 0);
    return nullptr;
}

const char16_t* npl_work___npl_new_Pointer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* instance = Construct(c, a);
    u64 pointer = 0;
    if (PLTypedArrayPointer* p = AsTypedPointer(instance)) {
        // The window the constructor made (a buffer, an offset, a length),
        // as the interpreter's pointer sees it.
        pointer = PointerOver(c, p);
    } else {
        ctx->RaiseError(u"バッファポインタの構築に失敗しました");
    }
    ctx->ReleaseObject(instance);
    SetWord(c, pointer);
    return nullptr;
}

const char16_t* npl_work___npl_new_pointer(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLClass* cls = static_cast<PLClass*>(Object(a[0]));
    PLObject* v = cls ? cls->NewVariable(ctx) : nullptr;
    PLTypedArrayPointer* p = AsTypedPointer(v);
    if (!p) {
        ctx->RaiseError(u"ポインタオブジェクトの構築に失敗しました");
        ctx->ReleaseObject(v);
        SetObject(c, nullptr);
        return nullptr;
    }
    if (PLPointerMapper* mapper = FindPointerMapper(c->machine, a[1])) {
        const u32 o = Low(a[1]);
        PLArrayBuffer* buffer = mapper->GetBuffer();
        PLObject::AddRef(buffer);
        const u32 length = o < mapper->GetLength() ? mapper->GetLength() - o : 0;
        const i64 at = i64{mapper->GetOffset()} + o;
        // A structure pointer keeps its structure's element size.
        if (PLStructuredPointer* structure = AsStructuredPointer(p))
            structure->Point(ctx, buffer, at, length);
        else
            p->Attach(ctx, buffer, p->GetElementType(), at, length);
    }
    SetObject(c, v);
    return nullptr;
}

const char16_t* npl_work___npl_cast_object(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLClass* cls = static_cast<PLClass*>(Object(a[0]));
    PLObject* value = Object(a[1]);
    PLObject* result = value && cls ? cls->ConvertValue(ctx, value, Low(a[2])) : nullptr;
    if (value && !result) {
        SSystem::SString message(value->GetTypeName());
        message += u" から ";
        if (cls)
            message += cls->GetName();
        message += u" へキャストできません";
        ctx->RaiseError(message);
    }
    SetObject(c, result);
    return nullptr;
}

const char16_t* npl_work___npl_clone_object(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* value = Object(a[0]);
    SetObject(c, value ? value->Instantiate(Script(c)) : nullptr);
    return nullptr;
}

}  // extern "C"
}  // namespace natives_values
