// Calls of script functions, positions, exceptions, members and elements.
#include <algorithm>
#include <cstring>
#include <vector>

#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/call_this.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/pair_slot_site.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/member_table.h"
#include "script/core/nesting_guard.h"

namespace natives_calls {
using namespace Pellion;
using namespace Pellion::NativeWords;

namespace {

// A function object, also when a variable holds it.
PLFunctionObject* AsFunction(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target
               ? static_cast<PLFunctionObject*>(target->DynamicCast(&PLFunctionObject::classInfo))
               : nullptr;
}

// Whether a call with `count` arguments may enter the prototype's
// compiled code directly: what the script machine's call would add (a
// native, a monitor, defaults, variadic arguments, a typed pointer
// parameter's view check) is not needed.
// Whether the prototype's own road is no more than its code: no native, no
// monitor, no variadic arguments, `count` parameters.
bool RunsItsCode(PLFunctionPrototype* prototype, u32 count) {
    return !prototype->GetNative() && prototype->GetBody() &&
           !(prototype->GetFlags() &
             (PLFunctionPrototype::kFlagVariadic | PLFunctionPrototype::kFlagSynchronized)) &&
           prototype->GetParameterCount() == count;
}

bool EntersDirectly(PLFunctionPrototype* prototype, u32 count) {
    if (!RunsItsCode(prototype, count))
        return false;
    for (u32 k = 0; k < count; ++k) {
        PLClass* type = prototype->GetParameterType(k);
        if (type && type->IsKindOf(&PLTypedArrayPointerClass::classInfo))
            return false;
    }
    return true;
}

// The overload at the index of the class's function of the name (null:
// none); *function receives the function found, which the caller releases.
PLFunctionPrototype* FindOverload(PLClass* cls, const char16_t* name, u32 index,
                                  PLFunctionObject** function) {
    *function = cls && name ? cls->FindFunction(PLName(name)) : nullptr;
    if (*function && index < (*function)->GetPrototypeCount())
        return (*function)->GetPrototype(index);
    return nullptr;
}

// FindOverload with the class's functions looked up through the call's
// hint of where the name stands; the function found (*function) is
// borrowed from the class's table.
PLFunctionPrototype* FindOverloadHinted(PLClass* cls, PLName name, u32 index, PLNameHint& hint,
                                        PLFunctionObject** function) {
    *function = nullptr;
    if (!cls || name.empty())
        return nullptr;
    const PLMemberTable& functions = cls->GetFunctionTable();
    const int at = functions.FindIndex(name, hint);
    PLObject* found = at >= 0 ? functions.GetEntry(static_cast<u32>(at))->value : nullptr;
    *function = found && found->GetTypeCode() == kTypeFunction
                    ? static_cast<PLFunctionObject*>(found)
                    : nullptr;
    if (*function && index < (*function)->GetPrototypeCount())
        return (*function)->GetPrototype(index);
    return nullptr;
}

// The binding of pair-result code's `this`: the object cast to the
// method's class (implicitly, as __npl_cast_object casts); false when that
// gives no object. The code borrows it. When the caller holds `self` for
// the call (`held`) and the cast gives `self` itself, nothing is counted;
// otherwise *owned is set and *cast is a reference made for the call, which
// the caller releases when the call returns.
bool CastThis(PLContext* ctx, PLFunctionPrototype* overload, PLObject* self, PLObject* target,
              bool held, PLObject** cast, bool* owned) {
    *owned = false;
    PLClass* owner = overload->GetOwnerClass();
    if (target && owner && owner->GetClassInfo() == &PLClass::classInfo &&
        target->GetOwnClass() == owner && target->Dereference() == target) {
        // What a script class's conversion gives an object of its own class.
        *cast = target;
        if (!held || target != self) {
            target->AddRef();
            *owned = true;
        }
        return true;
    }
    *cast = target && owner ? owner->ConvertValue(ctx, target, PLClass::kConvertImplicit) : nullptr;
    if (!*cast)
        return false;
    if (held && *cast == self)
        ctx->ReleaseObject(*cast);  // the caller's reference keeps it
    else
        *owned = true;
    return true;
}

// A virtual call through the script machine with the `count` arguments
// from word `first`, its result in acc; without an overload, the
// interpreter's message. Releases the function FindOverload found.
void InvokeOverload(Context* c, PLFunctionPrototype* overload, PLFunctionObject* function,
                    PLObject* self, const u64* a, u32 first, u32 count) {
    PLObject* result = nullptr;
    if (overload) {
        CallArguments arguments(c, a, first, count);
        CompiledCallThis callThis(c);
        result =
            Script(c)->InvokePrototype(overload, self, arguments.Data(), arguments.Count(), true);
    } else {
        Script(c)->RaiseError(u"関数が見つかりません");
    }
    PLObject::Release(function);
    SetObject(c, result);
}

// The kinds of the numbers a pair slot call pushes (4 bits each): a pair's
// form + 1, a machine double, a machine integer.
constexpr u64 kPairSlotDouble = 4;
constexpr u64 kPairSlotInteger = 5;

bool SameParameterClasses(PLFunctionPrototype* a, PLFunctionPrototype* b, u32 count) {
    for (u32 k = 0; k < count; ++k) {
        if (a->GetParameterType(k) != b->GetParameterType(k))
            return false;
    }
    return true;
}

// The word the pair entry takes for a number of the kind: a real's bits,
// or an integer's low 32 bits sign-extended (as a number parameter takes
// an integer); `integer` tells which.
u64 PairEntryWord(u64 kind, u64 word, bool& integer) {
    integer = kind != 1 && kind != kPairSlotDouble;
    return integer ? static_cast<u64>(static_cast<i64>(static_cast<i32>(static_cast<u32>(word))))
                   : word;
}

// The object the boxed call would have passed for a number of the kind.
PLObject* BoxedPairSlotNumber(Context* c, u64 kind, u64 word) {
    if (kind == kPairSlotDouble) {
        NBX_IGNORE_STATUS(npl_work___npl_new_real_number(c, &word), "a new number has no message");
    } else if (kind == kPairSlotInteger) {
        NBX_IGNORE_STATUS(npl_work___npl_new_integer(c, &word), "a new integer has no message");
    } else {
        const u64 pair[3] = {0, kind - 1, word};
        NBX_IGNORE_STATUS(npl_work___npl_new_number_pair(c, pair), "a plain number has no message");
    }
    return Object(c->r[ULCZerova2Processor::kRegAcc]);
}

// Writes argument slot k (as ReadSlot reads it) on the code's stack: in
// the stack window when it lies there, else through the memory map.
bool WriteSlot(Context* c, u64 k, u64 word) {
    const auto& w = c->stackWindow;
    const u64 relative = u64{c->SpOffset() - w.base} + k * 8;
    if (w.host && w.handle == c->SpHandle() && c->SpOffset() >= w.base &&
        relative + 8 <= w.length) {
        std::memcpy(w.host + relative, &word, 8);
        return true;
    }
    const u64 sp = c->r[ULCZerova2Processor::kRegSp];
    const u64 offset = u64{static_cast<u32>(sp)} + k * 8;
    if (offset > 0xFFFFFFF8u)
        return false;
    void* host = c->MapPointer((sp & 0xFFFFFFFF00000000ull) | offset, 8);
    if (!host)
        return false;
    std::memcpy(host, &word, 8);
    return true;
}

// The function a call compiled for the prototype reaches now that it was
// superseded, as the call's name gives it (a new reference, or null): a
// method's function object, which a redeclaration changed in place, or
// the global of the function's name.
PLFunctionObject* FunctionNamedFor(PLContext* ctx, PLFunctionPrototype* prototype) {
    PLFunctionObject* function = prototype->GetFunction();
    if (!function)
        return nullptr;
    if (prototype->GetOwnerClass()) {
        function->AddRef();
        return function;
    }
    PLObject* value = ctx->GetMachine()->GetMachineObject()->FindMember(
        ctx, PLName(function->GetName().GetText(), function->GetName().GetLength()));
    PLFunctionObject* found = AsFunction(value);
    PLObject::AddRef(found);
    ctx->ReleaseObject(value);
    return found;
}

// Calls what the name of a superseded prototype gives now, as the script
// machine's call of a function object does; acc takes the result.
void CallSupersededPrototype(Context* c, PLFunctionPrototype* prototype, PLObject* self,
                             PLObject** arguments, u32 count) {
    PLContext* ctx = Script(c);
    PLObject* result = nullptr;
    if (PLFunctionObject* function = FunctionNamedFor(ctx, prototype)) {
        result = ctx->CallFunction(function, self, arguments, count, true, nullptr);
        ctx->ReleaseObject(function);
    } else {
        ctx->RaiseError(u"関数ではありません");
    }
    SetObject(c, result);
}

}  // namespace
}  // namespace natives_calls

namespace natives_calls {
extern "C" {

// ---- calls ----

const char16_t* npl_work___npl_call_function_virtual(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLObject* self = Object(a[2]);
    const char16_t* name = Text(a[0]);
    PLFunctionObject* function = nullptr;
    // The class the interpreter searches (see npl_work___npl_call_function_slot).
    PLFunctionPrototype* overload =
        FindOverload(self ? self->GetClass() : nullptr, name, Low(a[1]), &function);
    InvokeOverload(c, overload, function, self, a, 4, Low(a[3]));
    return nullptr;
}

// A virtual call of compiled code. Words: the name, the overload index
// (low half) and the argument count (high half), the call's source node,
// its index (low half) with the first of three registers that take the
// answer (high half), the declared class of the variable `this` comes from
// (0: none), then `this` and the arguments as the compiled call pushes them.
// When the object's class gives, for the name and index, a compiled
// prototype that a direct call may enter (no native, monitor, defaults or
// typed pointer parameter, a const `this` only for a const method, and a
// `this` the code takes: PLFunctionPrototype::CompiledCodeTakesThis), the
// registers take true, its code word and the dereferenced `this`, and the
// code calls it. Otherwise the first is false and the call runs here
// as the script machine's virtual call, its result in acc.
const char16_t* npl_work___npl_call_function_slot(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    const char16_t* name = Text(a[0]);
    const u32 index = Low(a[1]);
    const u32 count = static_cast<u32>(a[1] >> 32);
    const u32 pair = std::min<u32>(static_cast<u32>(a[3] >> 32), 253);
    PLObject* self = Object(a[5]);
    PLObject* target = self ? self->Dereference() : nullptr;
    PLFunctionObject* function = nullptr;
    // The class the interpreter searches: the object's, or for a variable
    // that holds null its declared class (the method runs with a null
    // `this`, interpreted).
    PLFunctionPrototype* overload = FindOverload(
        self ? self->GetClass() : static_cast<PLClass*>(Object(a[4])), name, index, &function);
    c->r[pair] = 0;
    if (overload && overload->HasCompiledCode() && EntersDirectly(overload, count) &&
        overload->CompiledCodeTakesThis(target) &&
        (!self || !self->IsConstant() ||
         (overload->GetFlags() & PLFunctionPrototype::kFlagConst))) {
        const u32* code = overload->GetCompiledCode();
        c->r[pair] = ~u64{0};
        c->r[pair + 1] = u64{code[0]} | (u64{code[1]} << 32);
        c->r[pair + 2] = reinterpret_cast<std::uintptr_t>(target);
        // A call with a `this` leaves its caller none of its own; a static
        // method called on null inherits the caller's.
        c->r[ULCZerova2::Reg::kCurrentThis] = target ? 0 : CompiledCurrentThis(c);
        PLObject::Release(function);
        SetWord(c, 0);
        return nullptr;
    }
    ctx->SetCurrentPosition(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[2])),
                            Low(a[3]));
    InvokeOverload(c, overload, function, self, a, 6, count);
    return nullptr;
}

// A virtual call of compiled code whose arguments are numbers (see
// PLCompiler::CompilePairSlotCall). Words: the call's site (PLPairSlotSite:
// the name, the overload index, the argument count, the source position,
// the first of three registers that take the answer, the declared class of
// `this`'s variable, the prototype the call was compiled for and the hint
// of where the name stands among a class's functions), then `this`, the
// arguments' words and the word of their kinds. When the object's class
// gives a compiled overload that a direct call may enter, with a pair entry
// and parameters of the prototype's classes, the arguments' words and the
// kinds word become the pair entry's (values, integer-form bits) and the
// registers take true, the entry and the dereferenced `this` (one the
// code takes, PLFunctionPrototype::CompiledCodeTakesThis). Otherwise
// the first is false and the call runs here through the script machine on
// the objects the boxed call would have passed, its result in acc. When
// the site takes a number result as a pair, the entry answered is the pair
// entry of the override's pair-result code, and the third register `this`
// cast to the override's class (as the code's own binding would cast it),
// which that code borrows: when the native had to make a reference for
// the call, the forms word's kPairSlotReleaseThisBit tells the caller to
// release it afterwards. An override without such code, or a `this` that
// gives no object of its class, runs here.
const char16_t* npl_work___npl_call_function_pair_slot(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    auto* site = reinterpret_cast<PLPairSlotSite*>(static_cast<std::uintptr_t>(a[0]));
    if (!site) {
        SetWord(c, 0);
        return u"compiled script code called a method without its call's site";
    }
    const u32 index = site->index;
    const bool pairResult = site->pairResult;
    const u32 count = std::min<u32>(site->count, 7);
    const u32 pair = std::min<u32>(site->answer, 253);
    PLFunctionPrototype* compiledFor = site->compiledFor;
    u64 word = 0;
    u64 kinds = 0;
    if (!ReadSlot(c, a, 1, word) || !ReadSlot(c, a, 2 + count, kinds)) {
        SetWord(c, 0);
        return u"compiled script code called a method with words out of reach";
    }
    PLObject* self = Object(word);
    PLObject* target = self ? self->Dereference() : nullptr;
    PLFunctionObject* function = nullptr;
    PLFunctionPrototype* overload = FindOverloadHinted(self ? self->GetClass() : site->declared,
                                                       site->name, index, site->hint, &function);
    c->r[pair] = 0;
    PLObject* cast = nullptr;
    bool ownedThis = false;
    const u32 entry = !overload    ? 0
                      : pairResult ? overload->GetCompiledPairResultEntry()
                                   : overload->GetCompiledPairEntry();
    // The parameters are of the number classes of the prototype the call
    // was compiled for: none is a typed pointer.
    if (overload && overload->HasCompiledCode() && entry != 0 && RunsItsCode(overload, count) &&
        overload->CompiledCodeTakesThis(target) && compiledFor &&
        SameParameterClasses(overload, compiledFor, count) &&
        (!self || !self->IsConstant() ||
         (overload->GetFlags() & PLFunctionPrototype::kFlagConst)) &&
        (!pairResult || CastThis(ctx, overload, self, target, site->thisHeld, &cast, &ownedThis))) {
        u64 forms = ownedThis ? u64{1} << kPairSlotReleaseThisBit : 0;
        bool written = true;
        for (u32 k = 0; k < count && written; ++k) {
            bool integer = false;
            written = ReadSlot(c, a, 2 + k, word) &&
                      WriteSlot(c, 2 + k, PairEntryWord((kinds >> (4 * k)) & 0xF, word, integer));
            forms |= integer ? u64{1} << k : 0;
        }
        if (written && WriteSlot(c, 2 + count, forms)) {
            const u32* code = overload->GetCompiledCode();
            c->r[pair] = ~u64{0};
            c->r[pair + 1] = u64{entry} | (u64{code[1]} << 32);
            c->r[pair + 2] = reinterpret_cast<std::uintptr_t>(pairResult ? cast : target);
            // As for a slot call (above).
            c->r[ULCZerova2::Reg::kCurrentThis] = target ? 0 : CompiledCurrentThis(c);
            SetWord(c, 0);
            return nullptr;
        }
        if (ownedThis)
            ctx->ReleaseObject(cast);
        SetWord(c, 0);
        return u"compiled script code called a method with words out of reach";
    }
    // The function stays alive while the script machine runs it.
    PLObject::AddRef(function);
    ctx->SetCurrentPosition(site->node, site->sourceIndex);
    PLObject* boxes[7] = {};
    for (u32 k = 0; k < count; ++k) {
        if (ReadSlot(c, a, 2 + k, word))
            boxes[k] = BoxedPairSlotNumber(c, (kinds >> (4 * k)) & 0xF, word);
    }
    PLObject* result = nullptr;
    if (overload) {
        CompiledCallThis callThis(c);
        result = ctx->InvokePrototype(overload, self, boxes, count, true);
    } else {
        ctx->RaiseError(u"関数が見つかりません");
    }
    for (PLObject* box : boxes)
        ctx->ReleaseObject(box);
    PLObject::Release(function);
    SetObject(c, result);
    return nullptr;
}

const char16_t* npl_work___npl_call_function_obj(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* result = nullptr;
    if (PLFunctionObject* function = AsFunction(Object(a[0]))) {
        CallArguments arguments(c, a, 3, Low(a[2]));
        CompiledCallThis callThis(c);
        result = ctx->CallFunction(function, Object(a[1]), arguments.Data(), arguments.Count(),
                                   true, nullptr);
    } else {
        ctx->RaiseError(u"関数ではありません");
    }
    SetObject(c, result);
    return nullptr;
}

// __npl_call_function_obj for the global function a name gave when the
// code was compiled: once the host replaced it (its overloads superseded),
// the call takes what the name gives now.
const char16_t* npl_work___npl_call_function_named(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLFunctionObject* function = AsFunction(Object(a[0]));
    if (!function || function->GetPrototypeCount() == 0 ||
        !function->GetPrototype(0)->IsSuperseded())
        return npl_work___npl_call_function_obj(c, a);
    CallArguments arguments(c, a, 3, Low(a[2]));
    CompiledCallThis callThis(c);
    CallSupersededPrototype(c, function->GetPrototype(0), Object(a[1]), arguments.Data(),
                            arguments.Count());
    return nullptr;
}

const char16_t* npl_work___npl_call_function_proto(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    auto* prototype = reinterpret_cast<PLFunctionPrototype*>(static_cast<std::uintptr_t>(a[0]));
    PLObject* result = nullptr;
    if (prototype && prototype->IsSuperseded()) {
        CallArguments arguments(c, a, 3, Low(a[2]));
        CompiledCallThis callThis(c);
        CallSupersededPrototype(c, prototype, Object(a[1]), arguments.Data(), arguments.Count());
        return nullptr;
    }
    if (prototype) {
        CallArguments arguments(c, a, 3, Low(a[2]));
        CompiledCallThis callThis(c);
        result = Script(c)->InvokePrototype(prototype, Object(a[1]), arguments.Data(),
                                            arguments.Count(), false);
    }
    SetObject(c, result);
    return nullptr;
}

// The slow road of a direct call of compiled code (see CompileDirectCall):
// the call depth register already counts the call. What the script
// machine's call would do first: past the thread's call limit the nesting
// message, else one step of the context's budget. acc = true: go on.
const char16_t* npl_work___npl_enter_call(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    ctx->SetCurrentPosition(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[0])),
                            Low(a[1]));
    bool go = false;
    if (c->r[ULCZerova2::Reg::kCallDepth] > PLNestingGuard::kMaxCallDepth)
        ctx->RaiseError(kNestingTooDeepMessage);
    else
        go = ctx->ConsumeStep();
    SetTruth(c, go);
    return nullptr;
}

// The slow road of a direct call that names its callee (the prototype,
// the word above the position): acc = 3 when the prototype was superseded
// (the call goes to __npl_call_superseded, whose script machine call then
// counts it and spends its step), else as __npl_enter_call.
const char16_t* npl_work___npl_enter_direct_call(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    const auto* prototype =
        reinterpret_cast<const PLFunctionPrototype*>(static_cast<std::uintptr_t>(a[2]));
    if (prototype && prototype->IsSuperseded()) {
        Script(c)->SetCurrentPosition(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[0])),
                                      Low(a[1]));
        SetWord(c, 3);
        return nullptr;
    }
    return npl_work___npl_enter_call(c, a);
}

// A direct call whose callee was superseded, made through the script
// machine instead. Words: the prototype, the call's shape, then `this`,
// the arguments and (with the forms bit) the forms word as the direct call
// pushed them. The shape: bit k (k below 31) set when argument k is a
// machine integer, bit 32 + k when it is a number pair's value (its form
// the forms word's bit k, 1 for the integer form), bit 31 when the call
// takes the result as a 64-bit integer's word, bit 63 with a forms word.
// The arguments are boxed as the boxed call would have passed them; the
// call depth register already counts this call, which the script machine
// counts again.
const char16_t* npl_work___npl_call_superseded(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    auto* prototype = reinterpret_cast<PLFunctionPrototype*>(static_cast<std::uintptr_t>(a[0]));
    const u64 shape = a[1];
    const u32 count = std::min<u32>(prototype->GetParameterCount(), 31);
    u64 self = 0;
    u64 forms = 0;
    if (!ReadSlot(c, a, 2, self) || ((shape >> 63) && !ReadSlot(c, a, 3 + count, forms))) {
        SetWord(c, 0);
        return u"compiled script code called a function with words out of reach";
    }
    std::vector<PLObject*> arguments;
    std::vector<PLObject*> made;
    for (u32 k = 0; k < count; ++k) {
        u64 word = 0;
        if (!ReadSlot(c, a, 3 + k, word))
            break;
        PLObject* argument = Object(word);
        if ((shape >> k) & 1)
            argument = BoxedPairSlotNumber(c, kPairSlotInteger, word);
        else if ((shape >> (32 + k)) & 1)
            argument = BoxedPairSlotNumber(c, ((forms >> k) & 1) + 1, word);
        else if (!argument)
            argument = ctx->NewPointer(nullptr, nullptr);
        else
            argument = nullptr;
        if (argument)
            made.push_back(argument);
        arguments.push_back(argument ? argument : Object(word));
    }
    u64& depth = c->r[ULCZerova2::Reg::kCallDepth];
    --depth;
    {
        CompiledCallThis callThis(c);
        CallSupersededPrototype(c, prototype, Object(self), arguments.data(),
                                static_cast<u32>(arguments.size()));
    }
    ++depth;
    for (PLObject* object : made)
        ctx->ReleaseObject(object);
    if (!((shape >> 31) & 1))
        return nullptr;
    // The caller takes a 64-bit integer's word, as the callee's
    // integer-result code gave it: the result must be an integer.
    PLObject* result = Object(c->r[ULCZerova2Processor::kRegAcc]);
    i64 value = 0;
    bool whole = !result || ctx->HasPendingException();
    if (result && result->GetTypeCode() == kTypeInteger)
        whole = result->GetInteger(value);
    else if (result && result->GetTypeCode() == kTypeNumber &&
             static_cast<PLNumber*>(result)->IsIntegerForm())
        whole = result->GetInteger(value);
    ctx->ReleaseObject(result);
    SetWord(c, static_cast<u64>(value));
    return whole ? nullptr
                 : u"compiled script code takes an integer from a function declared again";
}

// ---- positions and exceptions ----

const char16_t* npl_work___npl_set_currrent_position(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    Script(c)->SetCurrentPosition(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[0])),
                                  Low(a[1]));
    return nullptr;
}

const char16_t* npl_work___npl_set_exception_position(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    Script(c)->SetErrorPosition(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[0])),
                                Low(a[1]));
    return nullptr;
}

const char16_t* npl_work___npl_mark_error_at_call(Context* c, const u64*) {
    if (!Script(c))
        return NoScriptContext(c);
    Script(c)->MarkErrorAtCall();
    return nullptr;
}

const char16_t* npl_work___npl_move_error_to_call(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    Script(c)->MoveErrorToCall(reinterpret_cast<PLCode*>(static_cast<std::uintptr_t>(a[0])),
                               Low(a[1]));
    return nullptr;
}

const char16_t* npl_work___npl_is_exception(Context* c, const u64*) {
    if (!Script(c))
        return NoScriptContext(c);
    SetTruth(c, Script(c)->HasPendingException());
    return nullptr;
}

const char16_t* npl_work___npl_throw_exception(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    const char16_t* message = Text(a[0]);
    Script(c)->RaiseError(message ? message : u"", Text(a[1]));
    return nullptr;
}

// ---- members and elements ----

const char16_t* npl_work___npl_get_member_as(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* object = Object(a[0]);
    const char16_t* name = Text(a[1]);
    PLObject* member = object && name ? object->FindMember(ctx, PLName(name)) : nullptr;
    if (!member) {
        SSystem::SString message(name ? name : u"");
        message += u" メンバが見つかりません";
        ctx->RaiseError(message);
    }
    SetObject(c, member);
    return nullptr;
}

const char16_t* npl_work___npl_get_element_as(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    PLObject* container = Object(a[0]);
    PLObject* index = Object(a[1]);
    PLObject* result = nullptr;
    if (!index) {
        ctx->RaiseError(u"要素の参照で指標が null です");
    } else if (!container) {
        ctx->RaiseError(u"null への要素参照です");
    } else if (index->IsInteger()) {
        i64 i = -1;
        // The limit is the largest index a subscript may use: it is passed on.
        if (index->GetInteger(i) && i >= 0 && i <= 0x7FFFFFFF &&
            static_cast<u64>(i) <= container->GetIndexLimit())
            result = container->GetElementAt(ctx, static_cast<u32>(i));
        else
            ctx->RaiseError(u"指標が範囲を超えています");
    } else {
        SSystem::SString text;
        if (index->ToString(text))
            result = container->FindMember(ctx, NameOf(text));
        else
            ctx->RaiseError(u"要素の参照で指標型が不正です");
    }
    SetObject(c, result);
    return nullptr;
}

}  // extern "C"
}  // namespace natives_calls
