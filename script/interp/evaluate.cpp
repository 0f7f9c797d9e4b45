// PLContext: expression evaluation straight from the token list.
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/class/class.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_object.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"
#include "script/core/reference.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

// Evaluates expressions by precedence climbing: EvaluatePrimary reads one term, and
// EvaluateOperators applies what follows as long as it binds tighter than the given minimum,
// calling Evaluate again for right operands. If a resolved form of the expression exists,
// EvaluateResolved does the work instead. Member access leaves its object in the context's
// qualifier, and the next call takes it from there as its this object, so the order of setting,
// taking and clearing it matters. Values are counted references that the operator steps consume
// and replace. A failure shows in pendingException_, while a null result without one stands for
// script null.
SSystem::SString Text(PLName name) {
    return SSystem::SString(name.data(), static_cast<int>(name.size()));
}

// A code beyond the table gives "?", so building an error message cannot itself read out of
// bounds.
SSystem::SString OperatorText(u32 code) {
    return SSystem::SString(code < kOperatorCount ? kOperatorTable[code].text : u"?");
}

// Relies on the type keywords being numbered without other keywords between boolean and double.
bool IsTypeKeyword(u32 keyword) {
    return keyword >= kKeywordBoolean && keyword <= kKeywordDouble;
}

// CallWithArray for the arguments of a call, in the array the call made for
// them: no one else reaches that array, so its elements are passed without
// a reference each. An empty slot is left to CallWithArray, which makes it.
PLObject* CallWithOwnArguments(PLContext& ctx, PLFunctionObject* function, PLObject* thisObject,
                               PLArray* arguments) {
    constexpr u32 kStackArguments = 32;
    const u32 count = arguments->GetLength();
    PLObject* local[kStackArguments];
    // Turns false for too many arguments or at the first empty slot. With 33 arguments the loop
    // body never runs and the array goes to CallWithArray as a whole.
    bool filled = count <= kStackArguments;
    for (u32 i = 0; filled && i < count; ++i) {
        local[i] = arguments->PeekElement(i);
        filled = local[i] != nullptr;
    }
    if (!filled)
        return ctx.CallWithArray(function, thisObject, arguments, true, nullptr);
    // The pointers in local are borrowed from arguments, so the caller must hold that array until
    // the call has returned.
    return ctx.CallFunction(function, thisObject, local, count, true, nullptr);
}

// Cache slot of a type keyword: boolean .. double.
u32 TypeKeywordCacheIndex(u32 keyword) {
    // The distance from boolean is the same in both lists, so kKeywordBoolean gives kCacheBoolean
    // and the next keyword the next slot. Pass only keywords that IsTypeKeyword accepts.
    return kCacheBoolean + (keyword - kKeywordBoolean);
}

}  // namespace

// Script null is a real pointer object without a target. Operators can thus be applied to it like
// to other values, and code recognizes it by a null Dereference.
PLObject* PLContext::NullValue() {
    return NewPointer(nullptr, nullptr);
}

// Reads operators whose precedence is above minimumPrecedence; 0 takes a whole expression and 1
// stops at a comma. No lent flag is passed, so the result is a counted reference that the caller
// releases.
PLObject* PLContext::Evaluate(PLCodeStream& stream, int minimumPrecedence) {
    return EvaluateLending(stream, minimumPrecedence, nullptr);
}

// Only the resolved path is given lent and use. The token path leaves both untouched and returns a
// counted reference, so callers must set them up beforehand and be ready for the ordinary kind of
// result.
PLObject* PLContext::EvaluateLending(PLCodeStream& stream, int minimumPrecedence, bool* lent,
                                     ValueUse* use) {
    PLNestingGuard guard(this);
    if (guard.Exceeded())
        return nullptr;
    // Having resolved forms enabled does not mean that this position has one; without it the
    // tokens are evaluated as usual.
    if (resolvedForm_) {
        if (const PLResolvedExpression* resolved = ResolvedExpressionAt(stream, minimumPrecedence))
            return EvaluateResolved(*resolved, stream, minimumPrecedence, lent, use);
    }
    // This path reads the first term itself, so a value primed by ParseTypeName would go stale.
    // The qualifier is cleared as well, or a call in this expression could pick up the object of
    // an earlier member access.
    DropPrimedSymbol();
    ClearQualifier();
    PLObject* value = EvaluatePrimary(stream);
    if (!SettleValue(value))
        return nullptr;
    return EvaluateOperators(stream, minimumPrecedence, value);
}

// A failed evaluation also gives false, so a caller that must tell the two apart has to look at
// pendingException_.
bool PLContext::EvaluateTruth(PLCodeStream& stream) {
    ValueUse use;
    use.truthOnly = true;
    PLObject* value = EvaluateLending(stream, 0, nullptr, &use);
    // With truthOnly set, the answer may come back in use without a value object. In that case
    // value is neither tested nor released.
    if (use.decided)
        return use.truth && !pendingException_;
    const bool truth = !pendingException_ && value && value->IsTrue();
    ReleaseObject(value);
    return truth;
}

void PLContext::EvaluateDiscarded(PLCodeStream& stream) {
    ValueUse use;
    ReleaseObject(EvaluateLending(stream, 0, nullptr, &use));
}

// Called after each step to restore what the next one relies on: true means value is not null,
// false means an exception is pending and value has been released. A function that returned
// nothing thus becomes script null, which can be compared or assigned.
bool PLContext::SettleValue(PLObject*& value) {
    if (pendingException_) {
        ReleaseObject(value);
        value = nullptr;
        return false;
    }
    if (!value)
        value = NullValue();
    return true;
}

// Takes over the reference in value, which must not be null. In `1 + 2 * 3` the right side of + is
// evaluated with the precedence of + as its minimum, so the tighter * is taken there and 1 + 6
// gives 7. In `1 - 2 - 3` the inner call stops at the second minus, so this loop computes -1 and
// then -4.
PLObject* PLContext::EvaluateOperators(PLCodeStream& stream, int minimumPrecedence,
                                       PLObject* value) {
    while (!stream.AtEnd()) {
        PLCode* token = stream.Peek(0);
        if (token->GetKind() == kCodeOperator) {
            const u32 code = static_cast<PLCodeOperator*>(token)->GetOperator();
            const PLOperatorInfo& info = kOperatorTable[code];
            if (info.flags & kOpFlagPostfix) {
                if (minimumPrecedence >= info.postfix)
                    break;
                stream.Skip();
                // The copy has to be made before the operator changes the object, since a postfix
                // expression yields the old value: with i at 5, `i++` leaves 6 in i and 5 as the
                // value. The original's reference is consumed by ApplyUnaryOperator.
                PLObject* copy = value->Instantiate(this);
                ReleaseObject(ApplyUnaryOperator(value, code));
                value = copy;
            } else if (!(info.flags & kOpFlagBinary)) {
                // An operator that is neither postfix nor binary cannot follow a finished term.
                RaiseError(u"数式の書式エラー：二項演算子の用法が不正です");
                ReleaseObject(value);
                return nullptr;
            } else {
                if (info.binary <= minimumPrecedence)
                    break;
                stream.Skip();
                if (code == kOpLogicalAnd || code == kOpLogicalOr) {
                    const bool left = value->IsTrue();
                    ReleaseObject(value);
                    // The left side settles && when it is false and || when it is true. In `false
                    // && f()` the tokens of f() are stepped over without a call. The result is a
                    // boolean object in either case, not one of the operands.
                    const bool decided = code == kOpLogicalAnd ? !left : left;
                    if (decided) {
                        SkipExpression(stream, info.binary);
                        value = NewBoolean(left);
                    } else {
                        PLObject* right = Evaluate(stream, info.binary);
                        if (pendingException_) {
                            ReleaseObject(right);
                            return nullptr;
                        }
                        value = NewBoolean(right && right->IsTrue());
                        ReleaseObject(right);
                    }
                } else if (code == kOpMember || code == kOpScope) {
                    value = EvaluateMemberAccess(stream, value, code);
                } else if (code == kOpConditional) {
                    value = EvaluateConditional(stream, value);
                } else if (info.flags & kOpFlagSpecial) {
                    // Reached for an operator that the table flags as special but that has no
                    // branch above, so a new special operator needs its own branch here.
                    SSystem::SString message(u"内部エラー：");
                    message += OperatorText(code);
                    message += u" は未定義の特殊演算子です";
                    RaiseError(message);
                    ReleaseObject(value);
                    return nullptr;
                } else {
                    // Without this, the object of a member access on the left could be taken as
                    // this by a call on the right.
                    ClearQualifier();
                    // Lowering the minimum by one lets the inner call take another operator of the
                    // same level, which makes it group to the right: `a = b = 1` assigns b first.
                    // Other operators stop there and group to the left.
                    const int precedence =
                        info.binary - ((info.flags & kOpFlagRightAssociative) ? 1 : 0);
                    PLObject* right = Evaluate(stream, precedence);
                    if (pendingException_) {
                        ReleaseObject(right);
                        ReleaseObject(value);
                        return nullptr;
                    }
                    value = ApplyBinaryOperator(value, right, code);
                }
            }
        } else if (PLCodeStream::IsGroup(token, kBracketSquare)) {
            // Subscripts and calls are applied without a precedence test, so they bind to the term
            // just read: in `-a[0]` the element is fetched while the operand is evaluated, before
            // the minus is applied.
            stream.Skip();
            value = EvaluateSubscript(value, static_cast<PLParenthesis*>(token));
        } else if (PLCodeStream::IsGroup(token, kBracketRound)) {
            stream.Skip();
            value = EvaluateCall(value, static_cast<PLParenthesis*>(token));
        } else if (PLCodeStream::IsGroup(token, kBracketCurly)) {
            // The token is not skipped and value is not released here; SettleValue below sees the
            // exception, releases value and ends the loop.
            RaiseError(u"数式の書式エラー：{} 括弧が不正です");
        } else {
            RaiseError(u"数式の書式エラー：項間に演算子がありません");
        }
        if (!SettleValue(value))
            return nullptr;
    }
    return value;
}

// Reads a single term and, for a prefix operator, its operand. It may return null without an
// exception, which SettleValue then turns into script null.
PLObject* PLContext::EvaluatePrimary(PLCodeStream& stream) {
    PLCode* token = stream.Next(0);
    if (!token) {
        RaiseError(u"数式の解釈中に文末に到達しました");
        return nullptr;
    }
    currentIndex_ = token->GetPosition();
    switch (token->GetKind()) {
        case kCodeLiteral: {
            PLObject* literal = static_cast<PLCodeLiteral*>(token)->GetValue();
            // The literal object belongs to the token, which is evaluated again on each pass of a
            // loop. Handing out a clone keeps script changes away from it.
            return literal ? literal->Clone(this) : nullptr;
        }
        case kCodeControl: {
            const u32 keyword = static_cast<PLCodeControl*>(token)->GetKeyword();
            if (keyword == kKeywordFunction)
                return EvaluateFunctionLiteral(stream);
            if (keyword == kKeywordThis) {
                if (!this_) {
                    RaiseError(u"this は存在しません");
                    return nullptr;
                }
                this_->AddRef();
                return this_;
            }
            if (keyword == kKeywordSuper)
                return EvaluateSuper(stream);
            if (IsTypeKeyword(keyword)) {
                // A type keyword used as a term yields its class object, which is what lets `(int)
                // x` be recognized as a cast and `int[]` as an array class.
                PLClass* cls = classCache_[TypeKeywordCacheIndex(keyword)];
                if (!cls) {
                    SSystem::SString message(kKeywordTexts[keyword]);
                    message += u" は定義されていない基本型です";
                    RaiseError(message);
                    return nullptr;
                }
                cls->AddRef();
                return cls;
            }
            RaiseError(u"数式中に不正な予約語が含まれています");
            return nullptr;
        }
        case kCodeOperator: {
            const u32 code = static_cast<PLCodeOperator*>(token)->GetOperator();
            const PLOperatorInfo& info = kOperatorTable[code];
            // An operator at the start of a term must be a prefix one; `* 3`, for instance, lacks
            // its left operand.
            if (!(info.flags & kOpFlagPrefix)) {
                SSystem::SString message(OperatorText(code));
                message += u" 演算子には左辺が必要です";
                RaiseError(message);
                return nullptr;
            }
            if (code == kOpNew)
                return EvaluateNew(stream);
            // The operand extends only over operators that bind tighter than the prefix operator;
            // looser ones are left for the caller and apply to the result.
            PLObject* operand = Evaluate(stream, info.prefix);
            if (pendingException_) {
                ReleaseObject(operand);
                return nullptr;
            }
            return ApplyUnaryOperator(operand ? operand : NullValue(), code);
        }
        case kCodeParenthesis: {
            auto* group = static_cast<PLParenthesis*>(token);
            // Brackets mean something else here than after a value: as the first term a square
            // group is an array literal and a curly one a map literal, while EvaluateOperators
            // treats a square group as a subscript and a curly one as an error.
            if (group->GetBracket() == kBracketSquare)
                return EvaluateArrayLiteral(group);
            if (group->GetBracket() == kBracketCurly)
                return EvaluateMapLiteral(group);
            if (group->GetBracket() != kBracketRound)
                return nullptr;
            return EvaluateParenthesis(stream, group);
        }
        case kCodeSymbol: {
            auto* symbol = static_cast<PLCodeSymbol*>(token);
            // The class hint is stored in the token, so it carries over from one evaluation of
            // this symbol to the next.
            return EvaluateSymbol(NameOf(symbol->GetName()), &symbol->GetClassHint());
        }
        default:
            RaiseError(u"内部エラー：未定義コードを解釈できません");
            return nullptr;
    }
}

// The group is evaluated first, and only its value tells whether this is grouping or a cast. For a
// cast the operand is read from the outer stream, after the group.
PLObject* PLContext::EvaluateParenthesis(PLCodeStream& stream, PLParenthesis* group) {
    PLCodeStream inner(group);
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    PLObject* value = Evaluate(inner, 0);
    // Restored before the first return, so an error inside the group does not leave currentNode_
    // pointing at it.
    currentNode_ = savedNode;
    if (pendingException_ || !value || value->GetTypeCode() != kTypeClass)
        return value;
    // A class in parentheses casts the operand that follows.
    auto* cls = static_cast<PLClass*>(value);
    // Operators of precedence 15 or lower stay in the stream and apply to the converted value,
    // while calls and subscripts are still taken: `(int) a[0]` converts the element, not a.
    PLObject* operand = Evaluate(stream, 15);
    if (pendingException_) {
        ReleaseObject(operand);
        ReleaseObject(value);
        return nullptr;
    }
    PLObject* converted = cls->ConvertValue(this, operand, PLClass::kConvertExplicit);
    // ConvertValue may refuse by returning null without raising anything; the error naming both
    // types is then raised here.
    if (!converted && !pendingException_) {
        const char16_t* type = operand ? operand->GetTypeName() : nullptr;
        SSystem::SString message(type ? type : u"null");
        message += u" から ";
        message += cls->GetName();
        message += u" へキャストできません";
        RaiseError(message);
    }
    ReleaseObject(operand);
    // Since cls is only a view of value, value is released after the last use of cls.
    ReleaseObject(value);
    return converted;
}

// Looks for a variable, then a class, and only then for the built-in words, so a variable named
// `null` or `true` hides the constant. Callers without a token pass no hint and get the plain
// class search.
PLObject* PLContext::EvaluateSymbol(PLName name, PLClassHint* hint, PLScopeHints* scopeHints) {
    if (PLObject* found = LookupVariable(name, scopeHints))
        return found;
    // A null from the look-up with an exception pending means that it failed, so the search must
    // not go on as if the name were unknown.
    if (pendingException_)
        return nullptr;
    if (machine_) {
        if (PLClass* cls = hint ? machine_->FindClass(name, *hint) : machine_->FindClass(name)) {
            cls->AddRef();
            return cls;
        }
    }
    if (name == PLName(u"null"))
        return NullValue();
    if (name == PLName(u"true"))
        return NewBoolean(true);
    if (name == PLName(u"false"))
        return NewBoolean(false);
    // Undefined is an empty reference object, whereas null is an empty pointer object.
    if (name == PLName(u"undefined"))
        return NewReference(nullptr);
    SSystem::SString message(u"未定義シンボル '");
    message += Text(name);
    message += u"'";
    RaiseError(message);
    return nullptr;
}

// Consumes left and reads the member name from the stream. The object is kept in the qualifier, so
// that in `a.f(1)` the call step that follows can run f with a as this.
PLObject* PLContext::EvaluateMemberAccess(PLCodeStream& stream, PLObject* left, u32 operatorCode) {
    PLCode* symbol = stream.MatchSymbol(nullptr);
    if (!symbol) {
        ReleaseObject(left);
        RaiseError(u"数式の書式エラー：メンバが指定されていません");
        return nullptr;
    }
    const SSystem::SString& nameText = static_cast<PLCodeSymbol*>(symbol)->GetName();
    const PLName name = NameOf(nameText);
    PLClass* searched = nullptr;
    // The qualifier takes over the caller's reference to left, which is why the returns below do
    // not release it.
    SetQualifier(left);
    // The scope operator searches the functions of the class that left itself names; the member
    // operator searches those of left's own class.
    if (operatorCode == kOpScope) {
        PLObject* target = left->Dereference();
        if (target && target->GetTypeCode() == kTypeClass)
            searched = static_cast<PLClass*>(target);
        else
            ClearQualifier();
    } else {
        searched = left->GetClass();
    }
    // Functions of the class come first, so a member of the same name is found only when the class
    // has no such function.
    PLObject* member = searched ? searched->FindFunction(name) : nullptr;
    if (!member)
        member = left->FindMember(this, name);
    if (!member) {
        if (!pendingException_) {
            SSystem::SString message(nameText);
            message += u" メンバが見つかりません";
            RaiseError(message);
        }
        return nullptr;
    }
    // Public is the zero access value, so ordinary members skip the check altogether.
    if ((member->GetAttributes() & kAccessMask) != 0 && !CheckMemberAccess(left, member, name)) {
        ReleaseObject(member);
        return nullptr;
    }
    return member;
}

// Only the chosen branch is run; the other is passed over as tokens, so its calls and assignments
// have no effect. Both cases use 2 for the middle part and 4 for the last, and these numbers must
// stay the same in SkipExpression.
PLObject* PLContext::EvaluateConditional(PLCodeStream& stream, PLObject* condition) {
    const bool truth = condition->IsTrue();
    ReleaseObject(condition);
    PLObject* value = nullptr;
    if (truth) {
        value = Evaluate(stream, 2);
        // Whatever value holds at this point is released by SettleValue in EvaluateOperators,
        // which sees the pending exception.
        if (pendingException_)
            return value;
        if (!stream.MatchOperator(kOpColon)) {
            ReleaseObject(value);
            RaiseError(u"数式の書式エラー：? に対応する : が見つかりません");
            return nullptr;
        }
        SkipExpression(stream, 4);
    } else {
        SkipExpression(stream, 2);
        if (!stream.MatchOperator(kOpColon)) {
            RaiseError(u"数式の書式エラー：? に対応する : が見つかりません");
            return nullptr;
        }
        value = Evaluate(stream, 4);
    }
    return value;
}

// Consumes value and covers three uses: `A[]` on a class names its array class, an integer index
// fetches an element, and another index is turned into text and used as a member name.
PLObject* PLContext::EvaluateSubscript(PLObject* value, PLParenthesis* group) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target) {
        ReleaseObject(value);
        RaiseError(u"null の要素を参照しようとしています");
        return nullptr;
    }
    if (target->GetTypeCode() == kTypeClass && group->GetChildren().GetLength() == 0) {
        PLClass* arrayClass =
            machine_ ? machine_->GetArrayClass(static_cast<PLClass*>(target), 1) : nullptr;
        ReleaseObject(value);
        // The static form is used because arrayClass is null when there is no machine.
        PLObject::AddRef(arrayClass);
        return arrayClass;
    }
    PLCodeStream inner(group);
    PLObject* index = Evaluate(inner, 0);
    if (pendingException_) {
        ReleaseObject(index);
        ReleaseObject(value);
        return nullptr;
    }
    PLObject* result = nullptr;
    // Both no value at all and a null pointer object count as a missing index.
    if (!index || !index->Dereference()) {
        RaiseError(u"要素の参照で指標が null です");
    } else if (index->IsInteger()) {
        i64 n = 0;
        NBX_IGNORE_STATUS(index->GetInteger(n),
                          "IsInteger answered above, so the value has an integer");
        // The range is tested on the 64-bit number before it is narrowed; otherwise 4294967296
        // would turn into element 0.
        if (n < 0 || static_cast<u64>(n) > value->GetIndexLimit())
            RaiseError(u"指標が範囲を超えています");
        else
            result = value->GetElementAt(this, static_cast<u32>(n));
    } else {
        SSystem::SString key;
        if (!index->ToString(key)) {
            RaiseError(u"要素の参照で指標型が不正です");
        } else {
            // A text index reaches the same members as the dot form, so `a["x"]` has to pass the
            // same access check as `a.x`.
            result = value->FindMember(this, NameOf(key));
            if (result && (result->GetAttributes() & kAccessMask) != 0 &&
                !CheckMemberAccess(value, result, NameOf(key))) {
                ReleaseObject(result);
                result = nullptr;
            }
        }
    }
    ReleaseObject(index);
    ReleaseObject(value);
    return result;
}

// Consumes value. The result may be null without an exception when the function returns nothing,
// and EvaluateOperators then makes it script null.
PLObject* PLContext::EvaluateCall(PLObject* value, PLParenthesis* group) {
    // A variable holding a function is called through: the value's target
    // decides what is called.
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target) {
        ReleaseObject(value);
        RaiseError(u"null を関数として呼び出そうとしています");
        return nullptr;
    }
    // The qualifier is taken before the arguments are evaluated, because their own expressions
    // clear or replace it. In `a.f(b.g())` the call of f would otherwise lose a.
    PLObject* qualifier = TakeQualifier();
    PLArray* arguments = NewArray(kUnboundedArrayLimit, nullptr);
    EvaluateArgumentGroup(arguments, group);
    PLObject* result = nullptr;
    if (!pendingException_) {
        // A class can be called like a function, which constructs an instance just as new does. If
        // an argument failed, nothing is called at all.
        if (target->GetTypeCode() == kTypeFunction)
            result = CallWithOwnArguments(*this, static_cast<PLFunctionObject*>(target), qualifier,
                                          arguments);
        else if (target->GetTypeCode() == kTypeClass)
            result = static_cast<PLClass*>(target)->Construct(this, arguments);
        else
            RaiseError(u"関数ではないオブジェクトの関数の呼び出しです");
    }
    ReleaseObject(arguments);
    ReleaseObject(qualifier);
    // target is reached through value, so value is held until the call is over.
    ReleaseObject(value);
    return result;
}

// Handles `super(...)` and `super.name`; on its own, super is not a value and raises an error.
PLObject* PLContext::EvaluateSuper(PLCodeStream& stream) {
    if (!this_) {
        RaiseError(u"this は存在しません");
        return nullptr;
    }
    // The base is taken from currentClass_, not from the class of the object. When code of B runs
    // on an object of a class derived from B, super has to mean the base of B, or it would find
    // B's own functions again.
    PLClass* superClass = currentClass_ ? currentClass_->GetSuperClass() : nullptr;
    if (!superClass) {
        RaiseError(u"super は存在しません");
        return nullptr;
    }
    if (PLParenthesis* group = stream.MatchGroup(kBracketRound)) {
        PLFunctionObject* init = superClass->GetConstructor();
        if (!init) {
            RaiseError(u"super クラスにコンストラクタは存在しません");
            return nullptr;
        }
        PLArray* arguments = NewArray(kUnboundedArrayLimit, nullptr);
        EvaluateArgumentGroup(arguments, group);
        PLObject* result = nullptr;
        if (!pendingException_)
            result = CallWithArray(init, this_, arguments, false, nullptr);
        ReleaseObject(arguments);
        return result;
    }
    if (stream.MatchOperator(kOpMember)) {
        PLCode* symbol = stream.MatchSymbol(nullptr);
        if (!symbol) {
            RaiseError(u"super メンバが指定されていません");
            return nullptr;
        }
        const SSystem::SString& name = static_cast<PLCodeSymbol*>(symbol)->GetName();
        // Members are tried before functions here, the reverse of EvaluateMemberAccess. For a
        // member the base class becomes the qualifier, for a function it is this_, so `super.f()`
        // runs the base version on the current object.
        if (PLObject* member = superClass->FindMember(this, NameOf(name))) {
            // SetQualifier takes over a reference, so one is added for it first.
            superClass->AddRef();
            SetQualifier(superClass);
            return member;
        }
        if (PLFunctionObject* function = superClass->FindFunction(NameOf(name))) {
            this_->AddRef();
            SetQualifier(this_);
            return function;
        }
        SSystem::SString message(name);
        message += u" メンバが見つかりません";
        RaiseError(message);
        return nullptr;
    }
    RaiseError(u"数式中に不正な予約語が含まれています");
    return nullptr;
}

// Returns a prototype that the caller owns and must delete or hand to a function object, or null
// after raising an error.
PLFunctionPrototype* PLContext::ParsePrototypeGroup(PLParenthesis* group,
                                                    const char16_t* fallbackMessage) {
    SSystem::SParserErrorLogger logger;
    auto* prototype = new PLFunctionPrototype;
    PLCodeStream stream(group);
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    const int failed = prototype->ParseParameters(this, stream, &logger);
    currentNode_ = savedNode;
    if (failed) {
        // Parameter errors collect in the local logger and only the first is raised; the caller's
        // fallback text is used when nothing was logged.
        const auto* first = logger.GetError(0);
        RaiseError(first ? first->message.GetText() : fallbackMessage);
        delete prototype;
        return nullptr;
    }
    return prototype;
}

// The prototype may be null, as for class functions whose prototypes are added one by one
// afterwards. Each function also gets a fresh object as its `prototype` member, which EvaluateNew
// instantiates when the function is used with new.
PLFunctionObject* PLContext::NewScriptFunction(PLFunctionPrototype* prototype,
                                               PLClass* functionClass) {
    auto* function = new PLFunctionObject(prototype, functionClass);
    ReleaseObject(
        function->SetMember(this, u"prototype", new PLDynamicObject(nullptr, kTypeDynamicObject)));
    return function;
}

// After the parameters come an optional colon with the return type and an optional arrow with the
// owner class, in that order, and then a body that must be present.
PLObject* PLContext::EvaluateFunctionLiteral(PLCodeStream& stream) {
    PLParenthesis* parameters = stream.MatchGroup(kBracketRound);
    if (!parameters) {
        RaiseError(u"関数に引数がありません");
        return nullptr;
    }
    PLFunctionPrototype* prototype = ParsePrototypeGroup(parameters, u"関数の引数の書式が不正です");
    if (!prototype)
        return nullptr;
    if (stream.MatchOperator(kOpColon))
        prototype->SetReturnClass(ParseType(stream));
    if (stream.MatchOperator(kOpArrow))
        prototype->SetOwnerClass(ParseType(stream));
    PLParenthesis* body = stream.MatchGroup(kBracketCurly);
    if (!body) {
        delete prototype;
        RaiseError(u"関数の実装がありません");
        return nullptr;
    }
    prototype->SetBody(body);
    // The scope is that of the moment the literal is evaluated, which lets the function body reach
    // the variables around it when it is called later.
    prototype->SetScope(GetCurrentScope());
    // The machine supplies a class that matches this signature, so it is asked only after return
    // and owner classes are set. Without a machine the general function class serves.
    PLClass* functionClass =
        machine_ ? machine_->GetFunctionClass(prototype) : classCache_[kCacheFunction];
    return NewScriptFunction(prototype, functionClass);
}

// Reads the type, then square groups, then an optional argument group, and only then decides what
// to build: an instance of a class, an array, or an object modelled on a function's prototype.
PLObject* PLContext::EvaluateNew(PLCodeStream& stream) {
    // ParseTypeName is used rather than ParseType because new also accepts values that are not
    // classes, such as functions.
    PLObject* type = ParseTypeName(stream);
    if (!type) {
        if (!pendingException_)
            RaiseError(u"new 演算子の型指定が不正です");
        return nullptr;
    }
    u32 dimensions = 0;
    PLParenthesis* first = nullptr;
    // Counts the dimensions and remembers the first group, which holds the length: `new int[3][]`
    // gives two dimensions and a length of 3.
    while (PLParenthesis* group = stream.MatchGroup(kBracketSquare)) {
        if (!first)
            first = group;
        ++dimensions;
    }
    PLArray* arguments = nullptr;
    // Without parentheses arguments stays null, so `new A` and `new A()` differ in what Construct
    // receives.
    if (PLParenthesis* group = stream.MatchGroup(kBracketRound)) {
        arguments = NewArray(kUnboundedArrayLimit, nullptr);
        EvaluateArgumentGroup(arguments, group);
    }
    PLObject* result = nullptr;
    PLObject* typeTarget = type->Dereference();
    if (pendingException_) {
        // nothing more
    } else if (!typeTarget || typeTarget->GetTypeCode() != kTypeClass) {
        if (dimensions) {
            RaiseError(u"new で配列型の指定が不正です");
        } else {
            // The target of the `prototype` member is the model for the new object. If there is
            // none, an empty dynamic object is used.
            PLObject* prototypeMember = type->FindMember(this, u"prototype");
            PLObject* model = prototypeMember ? prototypeMember->Dereference() : nullptr;
            result =
                model ? model->Instantiate(this) : new PLDynamicObject(nullptr, kTypeDynamicObject);
            ReleaseObject(prototypeMember);
            if (result && typeTarget && typeTarget->GetTypeCode() == kTypeFunction) {
                // The function runs with the new object as this, in the role of a constructor. If
                // it returns an object, that one replaces the object made above.
                PLObject* made = CallWithArray(static_cast<PLFunctionObject*>(typeTarget), result,
                                               arguments, false, nullptr);
                if (made) {
                    ReleaseObject(result);
                    result = made;
                }
            }
        }
    } else {
        auto* cls = static_cast<PLClass*>(typeTarget);
        if (!dimensions) {
            result = cls->Construct(this, arguments);
        } else {
            // The elements of an array with n dimensions are arrays with n - 1: for `new int[3][]`
            // the element class is the one-dimensional int array.
            PLClass* element = dimensions == 1
                                   ? cls
                                   : machine_->GetArrayClass(cls, static_cast<int>(dimensions - 1));
            u32 limit = kUnboundedArrayLimit;
            if (first && first->GetChildren().GetLength()) {
                PLCodeStream inner(first);
                PLObject* size = Evaluate(inner, 0);
                i64 n = 0;
                // A size that is not an integer leaves the array unbounded. Others are clamped
                // before narrowing: -5 becomes 0, and a size above kUnboundedArrayLimit becomes
                // that limit.
                if (size && size->IsInteger() && size->GetInteger(n))
                    limit = n < 0 ? 0
                                  : (n > kUnboundedArrayLimit ? kUnboundedArrayLimit
                                                              : static_cast<u32>(n));
                ReleaseObject(size);
            }
            if (!pendingException_)
                result = NewArray(limit, element);
        }
    }
    ReleaseObject(arguments);
    ReleaseObject(type);
    // The object may already exist when a constructor function raises, so the result is dropped
    // here instead of being returned along with the exception.
    if (pendingException_) {
        ReleaseObject(result);
        return nullptr;
    }
    return result;
}

// On an error the partly filled array is still returned; the caller notices the pending exception
// and releases it.
PLObject* PLContext::EvaluateArrayLiteral(PLParenthesis* group) {
    PLArray* array = NewArray(kUnboundedArrayLimit, nullptr);
    PLCodeStream stream(group);
    u32 index = 0;
    PLClass* common = nullptr;
    bool same = true;
    while (!stream.AtEnd()) {
        PLObject* value = Evaluate(stream, 1);
        if (pendingException_) {
            ReleaseObject(value);
            break;
        }
        // Tracks whether all elements have the class of the first one. An element without a value
        // counts as having no class, which also prevents a common one.
        PLClass* cls = value ? value->GetOwnClass() : nullptr;
        if (index == 0)
            common = cls;
        else if (cls != common)
            same = false;
        ReleaseObject(array->SetElementAt(this, index++, value));
        if (pendingException_)
            break;
        // A comma at the very end is accepted, because the loop ends there: `[1, 2,]` has two
        // elements.
        if (!stream.AtEnd() && !stream.MatchOperator(kOpComma)) {
            RaiseError(u"配列要素が ',' が区切られていません");
            break;
        }
    }
    // Elements of one class make a typed array, so `[1, 2]` gets the array class of its elements
    // while `[1, "a"]` and `[]` stay untyped.
    if (!pendingException_ && index && same && common && machine_) {
        array->SetElementClass(common);
        array->SetOwnClass(machine_->GetArrayClass(common, 1));
    }
    return array;
}

// As with array literals, an error returns the partly filled map and leaves the exception for the
// caller to see.
PLObject* PLContext::EvaluateMapLiteral(PLParenthesis* group) {
    auto* map = new PLDynamicObject(classCache_[kCacheHashMap], kTypeDynamicObject);
    PLCodeStream stream(group);
    while (!stream.AtEnd() && !pendingException_) {
        SSystem::SString key;
        PLCode* token = stream.Peek(0);
        // A plain name before a colon is the key text itself and is not looked up: `{a : 1}` has
        // the key "a" even if a variable a exists. To use the variable's value, write `{(a) : 1}`.
        if (token->GetKind() == kCodeSymbol && PLCodeStream::IsOperator(stream.Peek(1), kOpColon)) {
            key = static_cast<PLCodeSymbol*>(token)->GetName();
            stream.Skip();
        } else {
            // Precedence 2 leaves the colon unread, as in the middle part of a conditional, so
            // that it can be matched below.
            PLObject* keyValue = Evaluate(stream, 2);
            if (pendingException_) {
                ReleaseObject(keyValue);
                break;
            }
            const bool ok = keyValue && keyValue->ToString(key);
            ReleaseObject(keyValue);
            if (!ok) {
                RaiseError(u"連想配列キーを評価できません");
                break;
            }
        }
        if (!stream.MatchOperator(kOpColon)) {
            RaiseError(u"連想配列キーが ':' で値と区切られていません");
            break;
        }
        PLObject* value = Evaluate(stream, 1);
        if (pendingException_) {
            ReleaseObject(value);
            break;
        }
        ReleaseObject(map->SetMember(this, NameOf(key), value));
        if (!stream.AtEnd() && !stream.MatchOperator(kOpComma)) {
            RaiseError(u"連想配列要素が ',' が区切られていません");
            break;
        }
    }
    return map;
}

// ---- operators ----

PLObject* PLContext::ApplyUnaryOperator(PLObject* value, u32 operatorCode) {
    // The To form only borrows its operand and returns a reference of its own, so releasing value
    // afterwards is right even when the result is the same object.
    PLObject* result = ApplyUnaryOperatorTo(value, operatorCode);
    ReleaseObject(value);
    return result;
}

// Needs a value that is not null and does not release it. The result is a new reference, or null
// with an exception pending.
PLObject* PLContext::ApplyUnaryOperatorTo(PLObject* value, u32 operatorCode) {
    PLObject* result = nullptr;
    switch (operatorCode) {
        case kOpPlus:
            result = value->UnaryPlus(this);
            break;
        case kOpMinus:
            result = value->Negate(this);
            break;
        case kOpBitNot:
            result = value->BitNot(this);
            break;
        case kOpIncrement:
        case kOpDecrement:
            // Constants are refused here, before the object's own Increment or Decrement runs.
            if (value->IsConstant()) {
                RaiseError(operatorCode == kOpIncrement
                               ? u"const オブジェクトへのインクリメントです"
                               : u"const オブジェクトへのデクリメントです");
            } else {
                result =
                    operatorCode == kOpIncrement ? value->Increment(this) : value->Decrement(this);
            }
            break;
        case kOpNot:
            result = NewBoolean(!value->IsTrue());
            break;
        case kOpNew:
            // Returns the operand itself, with a reference added because the wrapper releases
            // value.
            value->AddRef();
            result = value;
            break;
        default: {
            SSystem::SString message(u"内部エラー：");
            message += OperatorText(operatorCode);
            message += u" は定義されない単項演算子です";
            RaiseError(message);
            break;
        }
    }
    // An object that does not support the operator may answer null without raising anything; that
    // silence becomes an error here, so the script does not go on with a missing value.
    if (!result && !pendingException_) {
        SSystem::SString message(OperatorText(operatorCode));
        message += u" 単項演算子は評価されませんでした";
        RaiseError(message);
    }
    return result;
}

// Consumes both operands. Code that wants to keep them uses the To form.
PLObject* PLContext::ApplyBinaryOperator(PLObject* left, PLObject* right, u32 operatorCode) {
    PLObject* result = ApplyBinaryOperatorTo(left, right, operatorCode);
    ReleaseObject(left);
    ReleaseObject(right);
    return result;
}

PLObject* PLContext::ApplyBinaryOperatorTo(PLObject* left, PLObject* right, u32 operatorCode) {
    PLObject* result = nullptr;
    // Handled before the null test because null operands are legal here. The targets are compared
    // by address, so two variables that point at one object are identical, and so are two nulls.
    // For the negated operator the outer comparison flips the answer: equal targets give true ==
    // false, which is false.
    if (operatorCode == kOpIdentical || operatorCode == kOpNotIdentical) {
        PLObject* a = left ? left->Dereference() : nullptr;
        PLObject* b = right ? right->Dereference() : nullptr;
        result = NewBoolean((a == b) == (operatorCode == kOpIdentical));
    } else if (!left || !right) {
        SSystem::SString message(u"null への演算子 ");
        message += OperatorText(operatorCode);
        message += u" は定義されていません";
        RaiseError(message);
    } else {
        switch (operatorCode) {
            case kOpPlus:
                result = left->Add(this, right);
                break;
            case kOpMinus:
                result = left->Subtract(this, right);
                break;
            case kOpMultiply:
                result = left->Multiply(this, right);
                break;
            case kOpDivide:
                result = left->Divide(this, right);
                break;
            case kOpModulo:
                result = left->Modulo(this, right);
                break;
            case kOpBitAnd:
                result = left->BitAnd(this, right);
                break;
            case kOpBitOr:
                result = left->BitOr(this, right);
                break;
            case kOpBitXor:
                result = left->BitXor(this, right);
                break;
            case kOpShiftRightUnsigned:
                result = left->ShiftRightUnsigned(this, right);
                break;
            case kOpShiftLeft:
                result = left->ShiftLeft(this, right);
                break;
            case kOpShiftRight:
                result = left->ShiftRight(this, right);
                break;
            case kOpEqual:
                result = left->IsEqual(this, right);
                break;
            case kOpNotEqual:
                result = left->IsNotEqual(this, right);
                break;
            case kOpLessOrEqual:
                result = left->IsLessOrEqual(this, right);
                break;
            case kOpLess:
                result = left->IsLess(this, right);
                break;
            case kOpGreaterOrEqual:
                result = left->IsGreaterOrEqual(this, right);
                break;
            case kOpGreater:
                result = left->IsGreater(this, right);
                break;
            case kOpLogicalAnd:
                // Both operands are already evaluated at this point, so nothing is
                // short-circuited. EvaluateOperators handles these two operators itself and does
                // not come here for them.
                result = NewBoolean(left->IsTrue() && right->IsTrue());
                break;
            case kOpLogicalOr:
                result = NewBoolean(left->IsTrue() || right->IsTrue());
                break;
            case kOpAssign:
            case kOpAddAssign:
            case kOpSubtractAssign:
            case kOpMultiplyAssign:
            case kOpDivideAssign:
            case kOpModuloAssign:
            case kOpBitAndAssign:
            case kOpBitOrAssign:
            case kOpBitXorAssign:
            case kOpShiftRightUnsignedAssign:
            case kOpShiftLeftAssign:
            case kOpShiftRightAssign:
                // One test covers all assigning operators, which is why they share this group of
                // labels before being told apart below.
                if (left->IsConstant()) {
                    RaiseError(u"const オブジェクトへの代入です");
                    break;
                }
                switch (operatorCode) {
                    case kOpAssign:
                        result = left->Assign(this, right);
                        break;
                    case kOpAddAssign:
                        result = left->AddAssign(this, right);
                        break;
                    case kOpSubtractAssign:
                        result = left->SubtractAssign(this, right);
                        break;
                    case kOpMultiplyAssign:
                        result = left->MultiplyAssign(this, right);
                        break;
                    case kOpDivideAssign:
                        result = left->DivideAssign(this, right);
                        break;
                    case kOpModuloAssign:
                        result = left->ModuloAssign(this, right);
                        break;
                    case kOpBitAndAssign:
                        result = left->BitAndAssign(this, right);
                        break;
                    case kOpBitOrAssign:
                        result = left->BitOrAssign(this, right);
                        break;
                    case kOpBitXorAssign:
                        result = left->BitXorAssign(this, right);
                        break;
                    case kOpShiftRightUnsignedAssign:
                        result = left->ShiftRightUnsignedAssign(this, right);
                        break;
                    case kOpShiftLeftAssign:
                        result = left->ShiftLeftAssign(this, right);
                        break;
                    // The default stands for kOpShiftRightAssign, the one label of the outer group
                    // without a case here. An assigning operator added to that group needs its own
                    // case, or it would shift.
                    default:
                        result = left->ShiftRightAssign(this, right);
                        break;
                }
                break;
            case kOpMemberPointer:
                // The left object becomes the qualifier and the right value the result, so a call
                // that follows runs the right-hand function with left as this. Both get a
                // reference, since the wrapper releases its operands.
                left->AddRef();
                SetQualifier(left);
                right->AddRef();
                result = right;
                break;
            case kOpInstanceOf: {
                // The right side may be a variable that points at a class, so its target is tested
                // rather than the value itself.
                PLObject* cls = right->Dereference();
                if (!cls || cls->GetTypeCode() != kTypeClass) {
                    RaiseError(u"instanceof の右辺が型指定ではありません");
                    break;
                }
                result = NewBoolean(left->IsInstanceOf(static_cast<PLClass*>(cls)) != nullptr);
                break;
            }
            case kOpComma:
                // The left side was evaluated for its effects, and the wrapper drops its value;
                // only the right one is passed on.
                right->AddRef();
                result = right;
                break;
            case kOpScope:
            case kOpMember: {
                // EvaluateOperators consumes these two itself, since their right side is a name
                // and not an expression, so arriving here is an internal error.
                SSystem::SString message(u"内部エラー：");
                message += OperatorText(operatorCode);
                message += u" は定義されない二項演算子です";
                RaiseError(message);
                break;
            }
            default: {
                SSystem::SString message(OperatorText(operatorCode));
                message += u" は定義されない二項演算子です";
                RaiseError(message);
                break;
            }
        }
    }
    if (!result && !pendingException_) {
        SSystem::SString message(OperatorText(operatorCode));
        message += u" 演算子は評価されませんでした";
        RaiseError(message);
    }
    return result;
}

// ---- skipping and types ----

void PLContext::SkipExpression(PLCodeStream& stream, int minimumPrecedence) {
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded()) {
        // When the nesting is too deep, the rest of the stream is used up, so the callers that
        // share it meet its end instead of descending further.
        while (stream.Next(0)) {
        }
        return;
    }
    PLCode* token = stream.Peek(0);
    if (!token)
        return;
    if (token->GetKind() == kCodeControl) {
        const u32 keyword = static_cast<PLCodeControl*>(token)->GetKeyword();
        if (keyword == kKeywordFunction) {
            stream.Skip();
            // A function literal is passed over token by token until its body, taking in
            // parameters and types on the way. A semicolon also stops the search when there is no
            // body.
            while (PLCode* t = stream.Next(0)) {
                if (PLCodeStream::IsGroup(t, kBracketCurly) ||
                    PLCodeStream::IsOperator(t, kOpSemicolon))
                    break;
            }
        } else if (keyword == kKeywordThis || keyword == kKeywordSuper || IsTypeKeyword(keyword)) {
            stream.Skip();
        } else {
            // Other keywords cannot start a term, so they are left in the stream for the caller.
            return;
        }
    } else if (token->GetKind() == kCodeOperator) {
        const u32 code = static_cast<PLCodeOperator*>(token)->GetOperator();
        if (!(kOperatorTable[code].flags & kOpFlagPrefix))
            return;
        stream.Skip();
        SkipExpression(stream, kOperatorTable[code].prefix);
    } else {
        // A literal, a symbol or a bracket group is a single token, so one step passes it, however
        // much the group contains.
        stream.Skip();
    }
    while (PLCode* t = stream.Peek(0)) {
        if (t->GetKind() == kCodeOperator) {
            const u32 code = static_cast<PLCodeOperator*>(t)->GetOperator();
            const PLOperatorInfo& info = kOperatorTable[code];
            if (info.flags & kOpFlagPostfix) {
                // These limits are the same as in EvaluateOperators. A change to the precedence
                // rules there has to be repeated in this loop.
                if (minimumPrecedence >= info.postfix)
                    return;
                stream.Skip();
                continue;
            }
            if (!(info.flags & kOpFlagBinary) || info.binary <= minimumPrecedence)
                return;
            stream.Skip();
            if (code == kOpMember || code == kOpScope) {
                // The name after a member operator is dropped as a plain symbol, since it is not
                // an expression of its own.
                stream.MatchSymbol(nullptr);
            } else if (code == kOpConditional) {
                // The same 2 and 4 as in EvaluateConditional. A nested conditional is passed
                // together with its own colon, which would otherwise be mistaken for the outer
                // one.
                SkipExpression(stream, 2);
                stream.SkipOptional(kOpColon);
                SkipExpression(stream, 4);
            } else {
                SkipExpression(stream,
                               info.binary - ((info.flags & kOpFlagRightAssociative) ? 1 : 0));
            }
        } else if (PLCodeStream::IsGroup(t, kBracketRound) ||
                   PLCodeStream::IsGroup(t, kBracketSquare)) {
            stream.Skip();
        } else {
            return;
        }
    }
}

PLObject* PLContext::ParseTypeName(PLCodeStream& stream) {
    return ParseTypeName(stream, false);
}

// Returns a counted reference that need not be a class; callers check. Each failing return leaves
// the stream where it started, so the same tokens can be read again as an expression. With prime
// set, a null result may also mean that the symbol was found, is not a class, and now waits in the
// primed fields.
PLObject* PLContext::ParseTypeName(PLCodeStream& stream, bool prime) {
    const u32 start = stream.Position();
    PLCode* token = stream.Peek(0);
    if (!token)
        return nullptr;
    PLObject* result = nullptr;
    if (token->GetKind() == kCodeSymbol) {
        const SSystem::SString& name = static_cast<PLCodeSymbol*>(token)->GetName();
        stream.Skip();
        // Classes are tried before variables here, the opposite of EvaluateSymbol, because a type
        // is the likelier meaning in this position.
        PLClass* cls = FindClass(NameOf(name), &static_cast<PLCodeSymbol*>(token)->GetClassHint());
        if (cls) {
            // A less-than sign after the name may open a type argument or be a comparison. If no
            // type and closing sign follow, the stream returns to this point and the plain class
            // is used.
            const u32 afterName = stream.Position();
            if (cls == classCache_[kCacheHashMap] && stream.MatchOperator(kOpLess)) {
                PLClass* valueClass = ParseType(stream);
                if (valueClass && stream.MatchOperator(kOpGreater) && machine_)
                    cls = machine_->GetHashMapClass(valueClass);
                else
                    stream.SetPosition(afterName);
            } else if (cls == classCache_[kCacheFunction] && stream.MatchOperator(kOpLess)) {
                // A temporary signature used only to ask the machine for the matching class. The
                // list gives return type, owner class and then parameters, so `<int, A, int, int>`
                // means a function that returns int, belongs to A and takes two ints.
                PLFunctionPrototype prototype;
                bool ok = true;
                // For void no return class is set on the prototype.
                if (!stream.MatchKeyword(kKeywordVoid))
                    prototype.SetReturnClass(ParseType(stream));
                if (stream.MatchOperator(kOpComma)) {
                    prototype.SetOwnerClass(ParseType(stream));
                    while (stream.MatchOperator(kOpComma)) {
                        PLClass* parameter = ParseType(stream);
                        if (!parameter) {
                            ok = false;
                            break;
                        }
                        prototype.AddParameter(parameter, u"a0");
                    }
                }
                if (ok && stream.MatchOperator(kOpGreater) && machine_)
                    cls = machine_->GetFunctionClass(&prototype);
                else
                    stream.SetPosition(afterName);
            }
            // FindClass returns an uncounted class, so this adds the reference that the caller
            // will release.
            cls->AddRef();
            result = cls;
        } else if (!prime) {
            result = LookupVariable(NameOf(name));
            if (!result) {
                stream.SetPosition(start);
                return nullptr;
            }
        } else {
            // The qualifier the look-up sets (a function's scope or object)
            // is kept apart, then left as the look-up would have left it.
            PLObject* before = TakeQualifier();
            PLScopeHints* hints = &static_cast<PLCodeSymbol*>(token)->GetScopeHints();
            // The borrowing look-up comes first because it adds no reference. If it cannot serve
            // the name, the ordinary one does, and borrowed records which kind result is.
            result = BorrowVariable(NameOf(name), hints);
            const bool borrowed = result != nullptr;
            if (!borrowed)
                result = LookupVariable(NameOf(name), hints);
            PLObject* set = TakeQualifier();
            // Exactly one of the two qualifiers goes back into qualifier_. If the look-up set a
            // new one, the earlier one is released; otherwise it is put back unchanged.
            if (set)
                ReleaseObject(before);
            qualifier_ = set ? set : before;
            if (!result) {
                stream.SetPosition(start);
                return nullptr;
            }
            if (result->GetTypeCode() != kTypeClass) {
                // Member steps that follow are read below; unless they end
                // on a class, the statement is an expression that starts
                // with this value.
                DropPrimedSymbol();
                primedToken_ = token;
                primedValue_ = result;  // the look-up's reference, or borrowed
                primedBorrowed_ = borrowed;
                // The object is now held both by qualifier_ and by primedQualifier_, so it needs a
                // second reference.
                if (set)
                    set->AddRef();
                primedQualifier_ = set;
                if (!PLCodeStream::IsOperator(stream.Peek(0), kOpMember) &&
                    !PLCodeStream::IsOperator(stream.Peek(0), kOpScope)) {
                    // Rewinding lets the expression start at this symbol again, and the primed
                    // value can then spare it a second look-up.
                    stream.SetPosition(start);
                    return nullptr;
                }
                result->AddRef();  // the member walk below holds its own
            } else if (borrowed) {
                result->AddRef();  // the caller's, as from LookupVariable
            }
        }
    } else if (token->GetKind() == kCodeControl &&
               IsTypeKeyword(static_cast<PLCodeControl*>(token)->GetKeyword())) {
        // Keyword types return at once, before the member loop, and an empty cache slot fails
        // without consuming the token.
        PLClass* cls =
            classCache_[TypeKeywordCacheIndex(static_cast<PLCodeControl*>(token)->GetKeyword())];
        if (!cls)
            return nullptr;
        stream.Skip();
        cls->AddRef();
        return cls;
    } else {
        return nullptr;
    }
    // Follows a path such as `A.B.C`, swapping result for the member found at each step. A missing
    // name or member gives up on the whole path and rewinds to the start.
    while (PLCodeStream::IsOperator(stream.Peek(0), kOpMember) ||
           PLCodeStream::IsOperator(stream.Peek(0), kOpScope)) {
        stream.Skip();
        PLCode* symbol = stream.MatchSymbol(nullptr);
        PLObject* target = result->Dereference();
        PLObject* member =
            symbol && target
                ? target->FindMember(this, NameOf(static_cast<PLCodeSymbol*>(symbol)->GetName()))
                : nullptr;
        // target is reached through result, so result is released only after the member has been
        // looked up.
        ReleaseObject(result);
        if (!member) {
            stream.SetPosition(start);
            return nullptr;
        }
        result = member;
    }
    return result;
}

PLClass* PLContext::ParseType(PLCodeStream& stream) {
    return ParseType(stream, false);
}

// Priming makes sense only when resolved forms are in use, because token evaluation discards a
// primed symbol before reading its first term.
PLClass* PLContext::ParseStatementType(PLCodeStream& stream) {
    return ParseType(stream, resolvedForm_);
}

// Accepts only a class. Otherwise the stream is rewound and null returned without raising an error
// of its own, which lets a statement be tried as a declaration first and then as an expression.
// The returned class carries no reference for the caller, so it must not be released.
PLClass* PLContext::ParseType(PLCodeStream& stream, bool prime) {
    const u32 start = stream.Position();
    PLObject* type = ParseTypeName(stream, prime);
    if (!type)
        return nullptr;
    if (type->GetTypeCode() != kTypeClass) {
        ReleaseObject(type);
        stream.SetPosition(start);
        return nullptr;
    }
    // A declaration: the statement has no first term.
    DropPrimedSymbol();
    auto* cls = static_cast<PLClass*>(type);
    // Classes are held by the machine or their outer class.
    ReleaseObject(type);
    return ParseArraySuffix(stream, cls);
}

// Counts the bracket pairs after a type: `int[][]` gives two dimensions. Without any, or without a
// machine, cls is returned unchanged.
PLClass* PLContext::ParseArraySuffix(PLCodeStream& stream, PLClass* cls) {
    int dimensions = 0;
    while (PLParenthesis* group = stream.MatchGroup(kBracketSquare)) {
        // The error does not stop the reading, and a class is still returned, so callers learn of
        // it only through pendingException_.
        if (group->GetChildren().GetLength())
            RaiseError(u"配列型の記述に配列長が含まれています");
        ++dimensions;
    }
    if (!dimensions || !machine_)
        return cls;
    return machine_->GetArrayClass(cls, dimensions);
}

// Stores the values from index 0 on. After an error the array keeps what was stored so far, so
// callers must test pendingException_ before using it.
void PLContext::EvaluateArguments(PLObject* array, PLCodeStream& stream) {
    u32 index = 0;
    while (!stream.AtEnd()) {
        // Precedence 1 ends each argument at its comma. Arguments are evaluated and stored from
        // left to right, one at a time.
        PLObject* value = Evaluate(stream, 1);
        if (pendingException_) {
            ReleaseObject(value);
            return;
        }
        // The callers' arrays are new PLArrays: they keep the reference.
        if (array->GetTypeCode() == kTypeArray)
            static_cast<PLArray*>(array)->TakeElement(this, index++, value);
        else
            ReleaseObject(array->SetElementAt(this, index++, value));
        if (pendingException_)
            return;
        // As in array literals, a comma after the last argument is accepted, so `f(1, 2,)` passes
        // two.
        if (!stream.AtEnd() && !stream.MatchOperator(kOpComma)) {
            RaiseError(u"引数の書式が不正です");
            return;
        }
    }
}

// An empty group leaves the array at length 0, so `f()` is a call with an empty argument array,
// not with none.
void PLContext::EvaluateArgumentGroup(PLObject* array, PLParenthesis* group) {
    PLCodeStream stream(group);
    EvaluateArguments(array, stream);
}

}  // namespace Pellion
