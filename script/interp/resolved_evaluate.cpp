// PLContext: expressions from their resolved form. The first time an
// expression runs, its tokens are read once into a PLResolvedExpression
// (which first term, which operators follow, where each token lies); later
// runs replay those decisions and only move the cursor. Every decision the
// token reader makes from values (a cast, && and ||, ?:) or on tokens that
// are not well formed is left to it: the record hands the cursor back, and
// a cursor that is not where the record expects it is handed back too. So
// values, messages, positions and steps are the token reader's.
#include <memory>

#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/interp/operand_kinds.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "script/parse/resolved_expression.h"

namespace Pellion {

namespace {

using Resolved = PLResolvedExpression;

// Bounds on the reading of one record, so that hostile text costs little:
// the tokens an operand's extent may visit, how deeply operands nest, and
// the steps kept.
constexpr int kReadBudget = 4096;
constexpr int kMaxOperandDepth = 48;
constexpr size_t kMaxSteps = 256;

bool IsOperatorToken(PLCode* token) {
    return token && token->GetKind() == kCodeOperator;
}

u32 OperatorOf(PLCode* token) {
    return static_cast<PLCodeOperator*>(token)->GetOperator();
}

// Moves the cursor over the expression the token reader would evaluate at
// it with this minimum precedence, when its extent does not depend on any
// value; false when it may (the cursor is then anywhere).
bool SkipStaticOperand(PLCodeStream& stream, int minimumPrecedence, int depth, int& budget) {
    if (depth > kMaxOperandDepth || --budget < 0)
        return false;
    PLCode* token = stream.Next(0);
    if (!token)
        return false;
    switch (token->GetKind()) {
        case kCodeLiteral:
        case kCodeSymbol:
            break;
        case kCodeControl:
            if (static_cast<PLCodeControl*>(token)->GetKeyword() != kKeywordThis)
                return false;
            break;
        case kCodeOperator: {
            const u32 code = OperatorOf(token);
            const PLOperatorInfo& info = kOperatorTable[code];
            if (!(info.flags & kOpFlagPrefix) || code == kOpNew ||
                !SkipStaticOperand(stream, info.prefix, depth + 1, budget))
                return false;
            break;
        }
        case kCodeParenthesis: {
            // ( ... ) may be a cast, which reads on.
            const i32 bracket = static_cast<PLParenthesis*>(token)->GetBracket();
            if (bracket != kBracketSquare && bracket != kBracketCurly)
                return false;
            break;
        }
        default:
            return false;
    }
    while (!stream.AtEnd()) {
        if (--budget < 0)
            return false;
        PLCode* next = stream.Peek(0);
        if (IsOperatorToken(next)) {
            const u32 code = OperatorOf(next);
            const PLOperatorInfo& info = kOperatorTable[code];
            if (info.flags & kOpFlagPostfix) {
                if (minimumPrecedence >= info.postfix)
                    return true;
                stream.Skip();
                continue;
            }
            if (!(info.flags & kOpFlagBinary))
                return false;
            if (info.binary <= minimumPrecedence)
                return true;
            if (code == kOpLogicalAnd || code == kOpLogicalOr || code == kOpConditional)
                return false;
            stream.Skip();
            if (code == kOpMember || code == kOpScope) {
                if (!stream.MatchSymbol(nullptr))
                    return false;
                continue;
            }
            if (info.flags & kOpFlagSpecial)
                return false;
            const int precedence = info.binary - ((info.flags & kOpFlagRightAssociative) ? 1 : 0);
            if (!SkipStaticOperand(stream, precedence, depth + 1, budget))
                return false;
        } else if (PLCodeStream::IsGroup(next, kBracketSquare) ||
                   PLCodeStream::IsGroup(next, kBracketRound)) {
            stream.Skip();
        } else {
            return false;
        }
    }
    return true;
}

void AddStep(Resolved& record, Resolved::StepKind kind, u32 position, u32 next = 0,
             u32 operatorCode = 0, int precedence = 0, PLParenthesis* group = nullptr) {
    Resolved::Step step;
    step.kind = kind;
    step.position = position;
    step.next = next;
    step.operatorCode = operatorCode;
    step.precedence = precedence;
    step.group = group;
    record.steps.push_back(step);
}

// The operators after the first term, as the token reader's loop takes
// them, up to where it returns or a decision needs values.
void ReadSteps(Resolved& record, PLCodeStream& stream, int minimumPrecedence, int& budget) {
    while (true) {
        if (record.steps.size() >= kMaxSteps || budget <= 0) {
            AddStep(record, Resolved::kStepTokens, stream.Position());
            return;
        }
        if (stream.AtEnd()) {
            AddStep(record, Resolved::kStepReturn, stream.Position());
            return;
        }
        PLCode* token = stream.Peek(0);
        const u32 position = stream.Position();
        if (IsOperatorToken(token)) {
            const u32 code = OperatorOf(token);
            const PLOperatorInfo& info = kOperatorTable[code];
            if (info.flags & kOpFlagPostfix) {
                if (minimumPrecedence >= info.postfix) {
                    AddStep(record, Resolved::kStepReturn, position);
                    return;
                }
                stream.Skip();
                AddStep(record, Resolved::kStepPostfix, position, stream.Position(), code);
                continue;
            }
            if (!(info.flags & kOpFlagBinary)) {
                AddStep(record, Resolved::kStepTokens, position);
                return;
            }
            if (info.binary <= minimumPrecedence) {
                AddStep(record, Resolved::kStepReturn, position);
                return;
            }
            if (code == kOpLogicalAnd || code == kOpLogicalOr || code == kOpConditional ||
                ((info.flags & kOpFlagSpecial) && code != kOpMember && code != kOpScope)) {
                AddStep(record, Resolved::kStepTokens, position);
                return;
            }
            stream.Skip();
            if (code == kOpMember || code == kOpScope) {
                AddStep(record, Resolved::kStepMember, position, stream.Position(), code);
                if (!stream.MatchSymbol(nullptr)) {
                    AddStep(record, Resolved::kStepTokens, stream.Position());
                    return;
                }
                continue;
            }
            const int precedence = info.binary - ((info.flags & kOpFlagRightAssociative) ? 1 : 0);
            AddStep(record, Resolved::kStepBinary, position, stream.Position(), code, precedence);
            if (!SkipStaticOperand(stream, precedence, 1, budget)) {
                AddStep(record, Resolved::kStepTokens, stream.Position());
                return;
            }
            continue;
        }
        const bool subscript = PLCodeStream::IsGroup(token, kBracketSquare);
        if (subscript || PLCodeStream::IsGroup(token, kBracketRound)) {
            stream.Skip();
            AddStep(record, subscript ? Resolved::kStepSubscript : Resolved::kStepCall, position,
                    stream.Position(), 0, 0, static_cast<PLParenthesis*>(token));
            continue;
        }
        AddStep(record, Resolved::kStepTokens, position);
        return;
    }
}

// Reads the expression at the cursor (a copy of the caller's) once.
Resolved* ReadExpression(PLCodeStream stream, int minimumPrecedence) {
    auto record = std::make_unique<Resolved>();
    record->minimumPrecedence = minimumPrecedence;
    record->end = stream.GetEnd();
    PLCode* token = stream.Next(0);
    record->primaryToken = token;
    record->afterPrimary = stream.Position();
    if (!token)
        return record.release();
    int budget = kReadBudget;
    switch (token->GetKind()) {
        case kCodeLiteral:
            record->primary = Resolved::kPrimaryLiteral;
            break;
        case kCodeSymbol:
            record->primary = Resolved::kPrimarySymbol;
            break;
        case kCodeControl:
            if (static_cast<PLCodeControl*>(token)->GetKeyword() != kKeywordThis)
                return record.release();
            record->primary = Resolved::kPrimaryThis;
            break;
        case kCodeOperator: {
            const u32 code = OperatorOf(token);
            const PLOperatorInfo& info = kOperatorTable[code];
            if (!(info.flags & kOpFlagPrefix) || code == kOpNew)
                return record.release();
            record->primary = Resolved::kPrimaryPrefix;
            record->primaryOperator = code;
            record->primaryPrecedence = info.prefix;
            if (!SkipStaticOperand(stream, info.prefix, 1, budget)) {
                AddStep(*record, Resolved::kStepTokens, stream.Position());
                return record.release();
            }
            break;
        }
        case kCodeParenthesis:
            switch (static_cast<PLParenthesis*>(token)->GetBracket()) {
                case kBracketRound:
                    record->primary = Resolved::kPrimaryParenthesis;
                    break;
                case kBracketSquare:
                    record->primary = Resolved::kPrimaryArrayLiteral;
                    break;
                case kBracketCurly:
                    record->primary = Resolved::kPrimaryMapLiteral;
                    break;
                default:
                    return record.release();
            }
            break;
        default:
            return record.release();
    }
    ReadSteps(*record, stream, minimumPrecedence, budget);
    return record.release();
}

// The first reading of the expression at a token, published on it. Kept
// out of the look-up, which runs on every evaluation, so that the stream's
// copy costs only the first time.
[[gnu::noinline]] const Resolved* PublishReading(PLCode* token, const PLCodeStream& stream,
                                                 int minimumPrecedence) {
    return token->PublishResolved(ReadExpression(stream, minimumPrecedence));
}

// The literal of a record that is one number literal and nothing more,
// when `left operatorCode` would only read it; else null.
PLObject* LendableLiteral(const Resolved& resolved, PLObject* left, u32 operatorCode) {
    if (resolved.primary != Resolved::kPrimaryLiteral || resolved.steps.empty() ||
        resolved.steps.front().kind != Resolved::kStepReturn ||
        resolved.steps.front().position != resolved.afterPrimary ||
        !OnlyReadsRightNumber(operatorCode) || !left || !IsNumberCode(left->Dereference()))
        return nullptr;
    PLObject* literal = static_cast<PLCodeLiteral*>(resolved.primaryToken)->GetValue();
    return IsNumberCode(literal) ? literal : nullptr;
}

// Whether the step after `step` returns the value with the cursor where
// it is now: the step's result is the expression's value.
bool ReturnsNext(const Resolved& resolved, const Resolved::Step& step, u32 position) {
    const Resolved::Step* next = &step + 1;
    return next != resolved.steps.data() + resolved.steps.size() &&
           next->kind == Resolved::kStepReturn && next->position == position;
}

}  // namespace

PLObject* PLContext::EvaluateRightOperand(PLCodeStream& stream, int minimumPrecedence,
                                          PLObject* left, u32 operatorCode, bool* lent) {
    PLNestingGuard guard(this);
    if (guard.Exceeded())
        return nullptr;
    const Resolved* resolved =
        resolvedForm_ ? ResolvedExpressionAt(stream, minimumPrecedence) : nullptr;
    PLObject* literal = resolved ? LendableLiteral(*resolved, left, operatorCode) : nullptr;
    if (!literal) {
        // As EvaluateLending, inside this guard.
        if (resolved)
            return EvaluateResolved(*resolved, stream, minimumPrecedence, lent);
        DropPrimedSymbol();
        ClearQualifier();
        PLObject* value = EvaluatePrimary(stream);
        if (!SettleValue(value))
            return nullptr;
        return EvaluateOperators(stream, minimumPrecedence, value);
    }
    // What EvaluateResolved does for the literal, without its clone.
    ClearQualifier();
    PLCode* token = resolved->primaryToken;
    if (primedToken_ && primedToken_ != token)
        DropPrimedSymbol();
    currentIndex_ = token->GetPosition();
    stream.SetPosition(resolved->afterPrimary);
    if (pendingException_)
        return nullptr;
    *lent = true;
    return literal;
}

const PLResolvedExpression* PLContext::ResolvedExpressionAt(PLCodeStream& stream,
                                                            int minimumPrecedence) {
    PLCode* token = stream.Peek(0);
    if (!token)
        return nullptr;
    const Resolved* record = token->GetResolved();
    if (!record)
        record = PublishReading(token, stream, minimumPrecedence);
    if (record->primary == Resolved::kPrimaryTokens ||
        record->minimumPrecedence != minimumPrecedence || record->end != stream.GetEnd())
        return nullptr;
    return record;
}

PLObject* PLContext::EvaluateResolved(const PLResolvedExpression& resolved, PLCodeStream& stream,
                                      int minimumPrecedence, bool* lent, ValueUse* use) {
    ClearQualifier();
    PLCode* token = resolved.primaryToken;
    if (primedToken_ && primedToken_ != token)
        DropPrimedSymbol();
    currentIndex_ = token->GetPosition();
    stream.SetPosition(resolved.afterPrimary);
    PLObject* value = nullptr;
    // `value` is borrowed (a variable of a frame's own scope): it is read
    // by the steps and the operators without a reference, and given one
    // only where it is handed on.
    bool borrowed = false;
    auto own = [&] {
        if (borrowed)
            value->AddRef();
        borrowed = false;
    };
    auto drop = [&] {
        if (!borrowed)
            ReleaseObject(value);
        value = nullptr;
        borrowed = false;
    };
    switch (resolved.primary) {
        case Resolved::kPrimaryLiteral: {
            PLObject* literal = static_cast<PLCodeLiteral*>(token)->GetValue();
            value = literal ? literal->Clone(this) : nullptr;
            break;
        }
        case Resolved::kPrimarySymbol: {
            if (primedToken_ == token) {
                // Looked up by the statement's type test just before.
                primedToken_ = nullptr;
                value = primedValue_;
                borrowed = primedBorrowed_;
                primedValue_ = nullptr;
                primedBorrowed_ = false;
                SetQualifier(primedQualifier_);
                primedQualifier_ = nullptr;
                break;
            }
            auto* symbol = static_cast<PLCodeSymbol*>(token);
            const PLName name = NameOf(symbol->GetName());
            value = BorrowVariable(name, &symbol->GetScopeHints());
            borrowed = value != nullptr;
            if (!borrowed)
                value = EvaluateSymbol(name, &symbol->GetClassHint(), &symbol->GetScopeHints());
            break;
        }
        case Resolved::kPrimaryThis:
            if (!this_) {
                RaiseError(u"this は存在しません");
            } else {
                this_->AddRef();
                value = this_;
            }
            break;
        case Resolved::kPrimaryPrefix: {
            PLObject* operand = Evaluate(stream, resolved.primaryPrecedence);
            if (pendingException_)
                ReleaseObject(operand);
            else
                value =
                    ApplyUnaryOperator(operand ? operand : NullValue(), resolved.primaryOperator);
            break;
        }
        case Resolved::kPrimaryParenthesis:
            value = EvaluateParenthesis(stream, static_cast<PLParenthesis*>(token));
            break;
        case Resolved::kPrimaryArrayLiteral:
            value = EvaluateArrayLiteral(static_cast<PLParenthesis*>(token));
            break;
        case Resolved::kPrimaryMapLiteral:
            value = EvaluateMapLiteral(static_cast<PLParenthesis*>(token));
            break;
        case Resolved::kPrimaryTokens:
            break;
    }
    // As SettleValue, for a value that may be borrowed.
    auto settle = [&] {
        if (pendingException_) {
            drop();
            return false;
        }
        if (!value)
            value = NullValue();
        return true;
    };
    if (!settle())
        return nullptr;
    for (const Resolved::Step& step : resolved.steps) {
        // A cast or an operand read on past where the record expects the
        // next token: the token reader takes over from the cursor.
        if (step.kind == Resolved::kStepTokens || stream.Position() != step.position) {
            own();
            return EvaluateOperators(stream, minimumPrecedence, value);
        }
        if (step.kind == Resolved::kStepReturn) {
            if (lent)
                *lent = borrowed;
            else
                own();
            return value;
        }
        stream.SetPosition(step.next);
        switch (step.kind) {
            case Resolved::kStepPostfix: {
                // The old value's copy is the expression's value: a caller
                // that drops it needs none (a number's copy is a plain new
                // value, so making none changes nothing else).
                if (use && !use->truthOnly && ReturnsNext(resolved, step, stream.Position()) &&
                    IsNumberVariable(value)) {
                    PLObject* result = ApplyUnaryOperatorTo(value, step.operatorCode);
                    drop();
                    ReleaseObject(result);
                    use->decided = true;
                    return nullptr;
                }
                PLObject* copy = value->Instantiate(this);
                PLObject* result = ApplyUnaryOperatorTo(value, step.operatorCode);
                drop();
                ReleaseObject(result);
                value = copy;
                break;
            }
            case Resolved::kStepBinary: {
                ClearQualifier();
                bool rightLent = false;
                PLObject* right = EvaluateRightOperand(stream, step.precedence, value,
                                                       step.operatorCode, &rightLent);
                if (pendingException_) {
                    if (!rightLent)
                        ReleaseObject(right);
                    drop();
                    return nullptr;
                }
                // The last order test of numbers, when only its truth is
                // wanted: the operator's answer without its Boolean.
                PLNumberOrder order = kOrderLess;
                if (use && use->truthOnly && OrderOf(step.operatorCode, order) &&
                    ReturnsNext(resolved, step, stream.Position()) &&
                    DecideNumberOrder(value->Dereference(), right, order, use->truth)) {
                    use->decided = true;
                    drop();
                    if (!rightLent)
                        ReleaseObject(right);
                    return nullptr;
                }
                PLObject* result = ApplyBinaryOperatorTo(value, right, step.operatorCode);
                drop();
                if (!rightLent)
                    ReleaseObject(right);
                value = result;
                break;
            }
            case Resolved::kStepMember:
                own();
                value = EvaluateMemberAccess(stream, value, step.operatorCode);
                break;
            case Resolved::kStepSubscript:
                own();
                value = EvaluateSubscript(value, step.group);
                break;
            case Resolved::kStepCall:
                own();
                value = EvaluateCall(value, step.group);
                break;
            default:
                break;
        }
        if (!settle())
            return nullptr;
    }
    // Every record ends with a return or a hand-back; for safety all the same.
    own();
    return EvaluateOperators(stream, minimumPrecedence, value);
}

}  // namespace Pellion
