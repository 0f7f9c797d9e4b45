// Members read as number pairs: __npl_get_member_pair gives a member that
// is a Number or an Integer as its form and value, and anything else as
// the object; __npl_pair_operate runs an operator of objects on a number
// made of a pair and such an object, its result a pair again.
#include <algorithm>
#include <bit>

#include "script/builtins/number.h"
#include "script/compiler/runtime/member_pair_site.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/number_pair_works.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/member_table.h"

namespace MemberPairWorks {

NPL_DEFINE_WORK_TABLES(NPL_OPERATOR_NATIVES)

}  // namespace MemberPairWorks

namespace natives_member_pairs {
using namespace Pellion;
using namespace Pellion::NativeWords;

namespace {

// The form register a word names, kept below the special registers.
u32 MemberPairFormRegister(u64 word) {
    return std::min<u32>(Low(word), 255);
}

// The member of the name (null: none): a plain script object's member
// found through the read's hint and borrowed from its table (`owned`
// false), anything else's as its FindMember answers it (owned).
PLObject* LookUpMember(PLContext* ctx, PLObject* object, PLName name, PLNameHint& hint,
                       bool& owned) {
    owned = true;
    if (!object || name.empty())
        return nullptr;
    if (object->GetClassInfo() != &PLGenericObject::classInfo)
        return object->FindMember(ctx, name);
    owned = false;
    const PLMemberTable& members = static_cast<PLGenericObject*>(object)->GetMembers();
    const int at = members.FindIndex(name, hint);
    return at >= 0 ? members.GetEntry(static_cast<u32>(at))->value : nullptr;
}

// A number's or an Integer's pair: true with form and value set; false
// for any other value.
bool MemberPairOf(PLObject* value, u64& form, u64& word) {
    if (!value)
        return false;
    if (value->GetTypeCode() == kTypeInteger) {
        form = 2;
        word = static_cast<u64>(static_cast<PLInteger*>(value)->GetValue());
        return true;
    }
    if (value->GetTypeCode() != kTypeNumber)
        return false;
    const auto* number = static_cast<PLNumber*>(value);
    form = number->IsIntegerForm() ? 1 : 0;
    word = number->IsIntegerForm() ? static_cast<u64>(static_cast<i64>(number->GetIntegerValue()))
                                   : std::bit_cast<u64>(number->GetRealValue());
    return true;
}

}  // namespace
}  // namespace natives_member_pairs

namespace Pellion {

i32 PairOperatorWorkIndex(const char16_t* native) {
    return NativeWords::IndexOfNative(MemberPairWorks::kNames, MemberPairWorks::kWorkCount, native);
}

}  // namespace Pellion

namespace natives_member_pairs {
extern "C" {

// Words: the object, the read's site (PLMemberPairSite: the member's name,
// the register that takes the form, the hint of where the name stands).
// A member that is a Number or an Integer: the form (0 a real, 1 an integer
// form, 2 an Integer) and acc its value (a double's bits, the int32
// sign-extended, the 64-bit integer). Any other member: form 3 and acc the
// member, a reference the code owns. No member: the message
// __npl_get_member_as raises, form 0 and acc 0.
const char16_t* npl_work___npl_get_member_pair(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    auto* site = reinterpret_cast<PLMemberPairSite*>(static_cast<std::uintptr_t>(a[1]));
    if (!site) {
        SetWord(c, 0);
        return u"compiled script code read a member without its read's site";
    }
    const u32 formRegister = MemberPairFormRegister(site->form);
    PLObject* object = Object(a[0]);
    bool owned = true;
    PLObject* member = LookUpMember(ctx, object, site->name, site->hint, owned);
    c->r[formRegister] = 0;
    if (!member) {
        SSystem::SString message(site->name.empty() ? u"" : site->name.data(),
                                 static_cast<int>(site->name.size()));
        message += u" メンバが見つかりません";
        ctx->RaiseError(message);
        SetWord(c, 0);
        return nullptr;
    }
    u64 form = 0;
    u64 word = 0;
    if (MemberPairOf(member, form, word)) {
        if (owned)
            ctx->ReleaseObject(member);
        c->r[formRegister] = form;
        SetWord(c, word);
        return nullptr;
    }
    if (!owned)
        member->AddRef();
    c->r[formRegister] = 3;
    SetObject(c, member);
    return nullptr;
}

// Words: the operator's work (PairOperatorWorkIndex), the left pair's form
// (0, 1 or 2) and value, its class (0: none), the right object (the call
// releases it), the register that takes the result's form (low half; the
// high half 1 for a comparison), and the message for an operator that gives
// nothing without an exception (0: none). The operator runs on a number of
// the class made of the pair (an Integer for form 2), as the operator of
// the number would. acc: the result's value, its form in the register; for
// a comparison acc is the truth (all bits set or clear).
const char16_t* npl_work___npl_pair_operate(Context* c, const u64* a) {
    if (!Script(c))
        return NoScriptContext(c);
    PLContext* ctx = Script(c);
    const u32 formRegister = MemberPairFormRegister(a[5]);
    const bool comparison = (a[5] >> 32) != 0;
    PLObject* right = Object(a[4]);
    PLObject* left =
        a[1] == 2 ? static_cast<PLObject*>(ctx->NewInteger(static_cast<i64>(a[2]), kIntegerInt64))
                  : NumberOfPair(ctx, a[3], a[1], a[2]);
    c->r[formRegister] = 0;
    if (!left || a[0] >= MemberPairWorks::kWorkCount) {
        ctx->ReleaseObject(left);
        ctx->ReleaseObject(right);
        SetWord(c, 0);
        return u"compiled script code asked for an unknown pair operation";
    }
    const u64 words[2] = {reinterpret_cast<std::uintptr_t>(left),
                          reinterpret_cast<std::uintptr_t>(right)};
    const char16_t* failure = MemberPairWorks::kWorks[a[0]](c, words);
    PLObject* result = Object(c->r[ULCZerova2Processor::kRegAcc]);
    ctx->ReleaseObject(left);
    ctx->ReleaseObject(right);
    if (!result && !ctx->HasPendingException() && a[6] != 0)
        ctx->RaiseError(Text(a[6]));
    u64 form = 0;
    u64 word = 0;
    if (comparison) {
        word = result && result->IsTrue() ? ~u64{0} : 0;
    } else if (result && !MemberPairOf(result, form, word) && !failure) {
        failure = u"compiled script code met an operator result that is no number";
    }
    ctx->ReleaseObject(result);
    c->r[formRegister] = form;
    SetWord(c, word);
    return failure;
}

}  // extern "C"
}  // namespace natives_member_pairs
