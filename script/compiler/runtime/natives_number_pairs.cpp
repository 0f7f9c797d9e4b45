// __npl_update_number_pair: a number variable kept by compiled code as its
// form and value takes an object (`=` or a compound assignment), or steps
// (`++`, `--`), through the object operator's own work on a number made of
// the pair, in one call.
#include <algorithm>
#include <bit>

#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/number_pair_works.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"

namespace NumberPairWorks {

#define NPL_NUMBER_PAIR_WORKS(X) \
    NPL_OPERATOR_MOVE_NATIVES(X) \
    X(__npl_operator_increment)  \
    X(__npl_operator_decrement)
NPL_DEFINE_WORK_TABLES(NPL_NUMBER_PAIR_WORKS)
#undef NPL_NUMBER_PAIR_WORKS

}  // namespace NumberPairWorks

namespace Pellion {

PLNumber* NumberOfPair(PLContext* ctx, u64 cls, u64 form, u64 value) {
    auto* numberClass = static_cast<PLClass*>(NativeWords::Object(cls));
    PLObject* object = numberClass ? numberClass->NewVariable(ctx) : ctx->NewNumber(0.0);
    auto* number =
        object ? static_cast<PLNumber*>(object->DynamicCast(&PLNumber::classInfo)) : nullptr;
    if (!number) {
        PLObject::Release(object);
        return nullptr;
    }
    if (form == 1)
        number->SetInteger(static_cast<i32>(static_cast<u32>(value)));
    else
        number->SetReal(std::bit_cast<double>(value));
    return number;
}

i32 NumberPairWorkIndex(const char16_t* native) {
    return NativeWords::IndexOfNative(NumberPairWorks::kNames, NumberPairWorks::kWorkCount, native);
}

}  // namespace Pellion

namespace natives_number_pairs {
using namespace Pellion;
using namespace Pellion::NativeWords;

extern "C" {

// Words: the work's index (NumberPairWorkIndex), the form (0 a real, 1 an
// integer form) and value of the pair, the variable's class, the object,
// the register that takes the new form (low half) with 1 in the high half
// when the call releases the object, and the message for a work that gives
// nothing without an exception (0: none). acc: the new value. The work's
// exception stays pending; the pair is then as the number was left.
const char16_t* npl_work___npl_update_number_pair(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    const u32 formRegister = std::min<u32>(Low(a[5]), 255);
    PLObject* value = Object(a[4]);
    PLNumber* number =
        a[0] < NumberPairWorks::kWorkCount ? NumberOfPair(ctx, a[3], a[1], a[2]) : nullptr;
    if (!number) {
        if (a[5] >> 32)
            ctx->ReleaseObject(value);
        SetWord(c, 0);
        return u"compiled script code asked for an unknown number pair update";
    }
    const u64 words[2] = {reinterpret_cast<std::uintptr_t>(number),
                          reinterpret_cast<std::uintptr_t>(value)};
    const char16_t* message = NumberPairWorks::kWorks[a[0]](c, words);
    PLObject* result = Object(c->r[ULCZerova2Processor::kRegAcc]);
    if (!result && !ctx->HasPendingException() && a[6] != 0)
        ctx->RaiseError(Text(a[6]));
    ctx->ReleaseObject(result);
    c->r[formRegister] = number->IsIntegerForm() ? 1 : 0;
    const u64 word = number->IsIntegerForm()
                         ? static_cast<u64>(static_cast<i64>(number->GetIntegerValue()))
                         : std::bit_cast<u64>(number->GetRealValue());
    ctx->ReleaseObject(number);
    if (a[5] >> 32)
        ctx->ReleaseObject(value);
    SetWord(c, word);
    return message;
}

// A number pair's object (as __npl_new_number_pair makes it) cast to a
// class (as __npl_cast_object casts it, implicitly), in one call; the
// object made first goes. Words: the pair's class, its form and value, the
// class of the cast. acc: the cast's result.
const char16_t* npl_work___npl_cast_number_pair(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    const char16_t* message = npl_work___npl_new_number_pair(c, a);
    PLObject* number = Object(c->r[ULCZerova2Processor::kRegAcc]);
    if (message) {
        Script(c)->ReleaseObject(number);
        SetWord(c, 0);
        return message;
    }
    const u64 words[3] = {a[3], reinterpret_cast<std::uintptr_t>(number), 0};
    message = npl_work___npl_cast_object(c, words);
    Script(c)->ReleaseObject(number);
    return message;
}

}  // extern "C"
}  // namespace natives_number_pairs
