// Running a slot program: each statement and expression takes the token
// reader's own steps (nesting guards, positions, current nodes, the
// qualifier, the same value operations on the same objects, the same
// lent operands and shortcuts), with the variables the body declares read
// from slots instead of looked up through the frames' tables. A slot is
// let go where the token reader's frame would let its scope go, in the
// scope's order.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "script/builtins/array.h"
#include "script/builtins/number.h"
#include "script/builtins/number_classes.h"
#include "script/builtins/root_classes.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/interp/operand_kinds.h"
#include "script/interp/slot_program.h"
#include "script/parse/code.h"

namespace Pellion {

namespace {

// The final target of a value: a number is its own, without the virtual
// call.
inline PLObject* FinalTarget(PLObject* value) {
    return IsNumberCode(value) ? value : value->Dereference();
}

// A parameter a held long may be given: an untyped one, or one of an
// integer class, which takes the Integer the long stands for (its overload
// test and its binding read only the value).
inline bool TakesHeldLong(PLClass* type) {
    return !type || type->GetClassInfo() == &PLIntegerClass::classInfo;
}

}  // namespace

class PLSlotRunner {
public:
    // Runs the call whose slot frame is the context's top frame; known to
    // the context as its innermost program while it lives.
    PLSlotRunner(PLContext& ctx, const PLSlotProgram& program, PLObject** slots, i64* longs,
                 PLFunctionObject* heldFunction)
        : c_(ctx),
          slots_(slots),
          longs_(longs),
          heldFunction_(heldFunction),
          outer_(ctx.slotRunner_),
          frameIndex_(ctx.frames_.GetLength() - 1),
          open_(&program.callScope) {
        ctx.slotRunner_ = this;
    }
    ~PLSlotRunner() { c_.slotRunner_ = outer_; }
    PLSlotRunner(const PLSlotRunner&) = delete;
    PLSlotRunner& operator=(const PLSlotRunner&) = delete;

    // Whether FindThisBelow, with the context's frames `count` long, would
    // find no `this` by the first two frames it reads (a slot program's
    // frames); false when it may.
    static bool NoThisInCall(const PLContext& ctx, u32 count) {
        const u32 floor = ctx.thisFloor_;
        if (count == 0 || count - 1 < floor)
            return true;
        const PLContext::Frame& top = ctx.frames_[count - 1];
        if (top.thisObject)
            return false;
        if (top.boundary || count < 2 || count - 2 < floor)
            return true;
        const PLContext::Frame& next = ctx.frames_[count - 2];
        return !next.thisObject && next.boundary;
    }

    // A call: binds the parameters, runs the body, lets the slots go.
    // Inline in both its callers (RunSlotProgram and DirectCall): a call
    // the less on every script call.
    [[gnu::always_inline]] static inline void Run(PLContext& ctx, const PLSlotProgram& program,
                                                  PLFunctionPrototype* prototype,
                                                  PLObject** arguments, u32 count, bool given,
                                                  const i64* givenLongs, PLHeldLong* heldResult);

    void RunList(const PLSlotList& list);
    // RunList's steps, inline where a loop runs its body.
    [[gnu::always_inline]] inline void RunStatements(const PLSlotList& list);
    void ReleaseScope(const PLSlotScope& scope);

    static std::vector<const PLSlotRunner*> Running(const PLContext& ctx);

    u32 FrameIndex() const { return frameIndex_; }
    void MakeScopes(std::vector<PLNamespace*>& scopes) const;

private:
    // What the caller wants of a value, as the resolved form's ValueUse.
    struct Use {
        bool truthOnly = false;
        bool decided = false;
        bool truth = false;
    };
    // A first term the statement's type test looked up already.
    struct Primed {
        PLObject* value;
        bool borrowed;
        PLObject* qualifier;
    };

    // A slot's variable: a held long becomes the Integer and the reference
    // to it that binding the Integer would have made.
    PLObject* SlotObject(u32 slot) const {
        PLObject* value = slots_[slot];
        return value == HeldLongMark() ? Box(slot) : value;
    }
    PLObject* Box(u32 slot) const;
    // The value a long in flight stands for, one reference.
    PLObject* BoxHeld(const PLHeldLong& held) const;
    // The integer of a long in flight or of an Integer operand.
    bool HeldOrInteger(PLObject* value, const PLHeldLong& held, i64& out) const {
        if (value == HeldLongMark()) {
            out = held.value;
            return true;
        }
        return IntegerOperand(value, out);
    }
    // An Integer operand as the number operators read it: a held long, or
    // a value whose final target is an Integer (`passesOn`: its operators
    // are the target's). False for anything else.
    bool IntegerOperand(PLObject* value, i64& out) const;
    // An argument `a + b` or `a - b` whose operands are Integers (a slot,
    // or a literal on the right): its value, with the steps Quick takes
    // for it, and no Integer made. False (nothing done) for anything else.
    bool HeldLongArgument(const PLSlotExpression& expression, i64& out);
    // Quick's order test whose truth alone is wanted, of a held long and
    // an integral right operand. False (nothing done) for anything else.
    bool HeldLongOrder(const PLSlotExpression& expression, Use* use);
    void RunStatement(const PLSlotStatement& statement);
    // An expression statement of a short shape the way Quick takes it,
    // without the statement's guard either; false (nothing done) when it
    // does not fit.
    bool QuickStatement(const PLSlotStatement& statement);
    // A short shape's Integer step (PLSlotExpression::IntegerStep) where
    // Quick would take it on the Integer's own cores: no budget, nothing
    // pending, no qualifier to clear, the slot an Integer variable and the
    // right operand an integral Integer or Number. Quick's steps for it
    // (the position, the truth or the step in place) and nothing else;
    // false (nothing done) otherwise.
    [[gnu::always_inline]] inline bool IntegerStepTaken(const PLSlotExpression& expression,
                                                        Use& use);
    // QuickStatement for a statement whose expression IntegerStepTaken
    // takes (the statement's class test answered by the hints); false
    // (nothing done) otherwise.
    [[gnu::always_inline]] inline bool IntegerStatement(const PLSlotStatement& statement);
    void RunExpressionStatement(const PLSlotStatement& statement);
    void Declare(const PLSlotStatement& statement, PLClass* type);
    void RunFor(const PLSlotStatement& statement);
    void RunBranch(const PLSlotBody& body, const PLSlotScope& scope);
    [[gnu::always_inline]] inline bool RunLoopBody(const PLSlotBody& body,
                                                   const PLSlotScope& scope);
    bool Condition(const PLSlotStatement& statement);
    bool Truth(const PLSlotExpression& expression);
    void Discard(const PLSlotExpression& expression);

    // No step budget is counted: a guard's only effects are the depth and
    // stack it checks.
    bool Unbudgeted() const { return c_.stepBudget_ == 0 && !c_.budgetSpent_; }
    // A short shape's own steps without the nesting guards, where nothing
    // can see them: no budget, and every operation one of numbers, which
    // nest no guard. `done` stays false (nothing done) otherwise.
    PLObject* Quick(const PLSlotExpression& expression, bool* lent, Use* use, bool& done);
    // Quick where a slot it reads holds a held long: the order test of
    // the long, or the shape's way on the Integers the slots stand for.
    PLObject* QuickHeld(const PLSlotExpression& expression, bool* lent, Use* use, bool& done);
    // An operator of a short shape whose operands' final targets are both
    // integral, taken on the Integer's own cores: an order test whose truth
    // alone is wanted, or a dropped += or -= on an Integer variable. False
    // (nothing done) otherwise.
    bool IntegerStep(PLObject* value, PLObject* target, PLObject* rightTarget, u32 operatorCode,
                     Use* use);
    // ApplyBinaryOperatorTo for an operator that only reads its right
    // operand, called on the left operand's final number directly.
    PLObject* ReadingOperation(PLObject* target, PLObject* right, u32 operatorCode);
    PLObject* TargetOperation(PLObject* target, PLObject* right, u32 operatorCode);
    // The class a statement's first name would name.
    PLClass* StatementClass(const PLSlotStatement& statement, PLName name);
    // Evaluate / EvaluateLending: a guard, then the expression (a short
    // shape may go without, see Quick).
    PLObject* Evaluate(const PLSlotExpression& expression, bool* lent = nullptr, Use* use = nullptr,
                       Primed* primed = nullptr) {
        if (!primed && expression.shape != PLSlotExpression::kShapeOther && Unbudgeted()) {
            bool done = false;
            PLObject* value = Quick(expression, lent, use, done);
            if (done)
                return value;
        }
        return Guarded(expression, lent, use, primed);
    }
    // Evaluate whose caller takes a long in flight in `held` (the value is
    // then the mark).
    PLObject* EvaluateHeld(const PLSlotExpression& expression, PLHeldLong* held) {
        if (expression.shape != PLSlotExpression::kShapeOther && Unbudgeted()) {
            bool done = false;
            PLObject* value = Quick(expression, nullptr, nullptr, done);
            if (done)
                return value;
        }
        return GuardedHeld(expression, held);
    }
    PLObject* GuardedHeld(const PLSlotExpression& expression, PLHeldLong* held);
    PLObject* Guarded(const PLSlotExpression& expression, bool* lent, Use* use, Primed* primed);
    // EvaluateResolved. A + or - of Integers, and a call's returned long,
    // stay longs in flight while the steps after take them so.
    PLObject* Resolved(const PLSlotExpression& expression, bool* lent, Use* use, Primed* primed,
                       PLHeldLong* held = nullptr);
    // EvaluateRightOperand (`left` may be the mark of a long in flight).
    PLObject* RightOperand(const PLSlotExpression& expression, PLObject* left, u32 operatorCode,
                           bool* lent, PLHeldLong* held = nullptr);
    // EvaluateCall, the value taken over (or borrowed: not let go). `held`:
    // a returned long may be held there (the value is then the mark).
    PLObject* Call(PLObject* value, const PLSlotStep& step, bool borrowed = false,
                   PLHeldLong* held = nullptr);
    // The program a call of the prototype may run by DirectCall: a slot
    // program already read, called with no `this`, no compiled code, no
    // return value pending and no return class that converts. Null when
    // the call takes InvokePrototype.
    [[gnu::always_inline]] inline const PLSlotProgram* DirectCallee(
        PLFunctionPrototype& prototype) const;
    // InvokePrototype's steps for a call DirectCallee allows, from this
    // runner's own argument array (`givenLongs`, `heldResult`: as Run's).
    PLObject* DirectCall(const PLSlotProgram& program, PLFunctionPrototype* prototype,
                         PLObject** arguments, u32 count, const i64* givenLongs,
                         PLHeldLong* heldResult);
    // LookupVariable's answer for a name no slot holds, when its walk would
    // pass this call's two frames without a match and find the name among
    // the machine's globals; null (nothing taken, nothing raised) when the
    // walk could go any other way. `borrowed`: the answer is this call's
    // own function, which its caller holds, given without a reference.
    PLObject* CallScopeGlobal(const PLSlotExpression& expression, PLCodeSymbol* symbol, PLName name,
                              bool& borrowed);

    PLContext& c_;
    PLObject** slots_;
    // The values of the slots that hold HeldLongMark(), by slot.
    i64* longs_;
    // Where this call's caller takes a returned long held; null when it
    // does not (or the return class converts).
    PLHeldLong* heldResult_ = nullptr;
    // The function object this call runs, when its caller holds it for the
    // whole call (a slot program's own call); else null.
    PLFunctionObject* heldFunction_;
    PLSlotRunner* outer_;
    u32 frameIndex_;
    // The innermost block open (whose frame the token reader would have
    // pushed); the blocks around it are its scope's outer links. Set by
    // hand: a guard object's unwinding path makes the loops' functions too
    // large to inline their helpers.
    const PLSlotScope* open_;
};

std::vector<const PLSlotRunner*> PLSlotRunner::Running(const PLContext& ctx) {
    std::vector<const PLSlotRunner*> running;
    for (const PLSlotRunner* runner = ctx.slotRunner_; runner; runner = runner->outer_)
        running.push_back(runner);
    return {running.rbegin(), running.rend()};
}

void PLSlotRunner::MakeScopes(std::vector<PLNamespace*>& scopes) const {
    std::vector<const PLSlotScope*> open;
    for (const PLSlotScope* scope = open_; scope; scope = scope->outer)
        open.push_back(scope);
    for (auto scope = open.rbegin(); scope != open.rend(); ++scope) {
        PLNamespace* made = c_.NewScope();
        if (!made)
            continue;
        const PLSlotScope& from = **scope;
        // A slot holds its variable from its declarator on until the
        // block ends, as the block's scope would.
        for (size_t i = 0; i < from.releaseOrder.size(); ++i) {
            if (PLObject* variable = SlotObject(from.releaseOrder[i])) {
                variable->AddRef();
                const std::u16string& name = from.names[i];
                c_.ReleaseObject(
                    made->DefineMember(&c_, PLName(name.data(), name.size()), variable));
            }
        }
        scopes.push_back(made);
    }
}

inline void PLSlotRunner::ReleaseScope(const PLSlotScope& scope) {
    for (u32 slot : scope.releaseOrder) {
        PLObject* value = slots_[slot];
        slots_[slot] = nullptr;
        if (value != HeldLongMark())
            c_.ReleaseObject(value);
    }
}

void PLSlotRunner::RunList(const PLSlotList& list) {
    RunStatements(list);
}

inline void PLSlotRunner::RunStatements(const PLSlotList& list) {
    PLCode* savedNode = c_.currentNode_;
    c_.currentNode_ = list.owner;
    for (const auto& statement : list.statements) {
        if (c_.GetControlState() != kControlNormal || c_.pendingException_)
            break;
        if (!IntegerStatement(*statement))
            RunStatement(*statement);
    }
    c_.currentNode_ = savedNode;
}

inline bool PLSlotRunner::IntegerStepTaken(const PLSlotExpression& expression, Use& use) {
    if (expression.integerStep == PLSlotExpression::kStepNone || c_.qualifier_ ||
        c_.pendingException_ || !Unbudgeted())
        return false;
    PLObject* value = slots_[expression.slot];
    if (!value || value == HeldLongMark() || value->GetTypeCode() != kTypeInteger)
        return false;
    auto* integer = static_cast<PLInteger*>(value);
    if (expression.integerStep >= PLSlotExpression::kStepIncrement) {
        // Quick's postfix step of a dropped value.
        if (use.truthOnly || value->IsConstant())
            return false;
        c_.currentIndex_ = expression.position;
        use.decided = true;
        if (expression.integerStep == PLSlotExpression::kStepIncrement)
            integer->AddInPlace(1);
        else
            integer->SubtractInPlace(1);
        return true;
    }
    // IntegerStep's order test or compound assignment.
    PLObject* right =
        expression.rightLiteral ? expression.rightLiteral : slots_[expression.rightSlot];
    i64 b = 0;
    if (!right || right == HeldLongMark() || !DirectInteger(right, b))
        return false;
    if (expression.integerStep == PLSlotExpression::kStepOrder) {
        if (!use.truthOnly)
            return false;
        use.truth = IntegerOrderTruth(integer->GetValue(), b, expression.order);
    } else {
        if (use.truthOnly || value->IsConstant())
            return false;
        if (expression.integerStep == PLSlotExpression::kStepAddAssign)
            integer->AddInPlace(b);
        else
            integer->SubtractInPlace(b);
    }
    c_.currentIndex_ = expression.rightPosition;
    use.decided = true;
    return true;
}

inline bool PLSlotRunner::IntegerStatement(const PLSlotStatement& statement) {
    // A name no class has (the hints say so without a call): the type
    // test QuickStatement makes, answered.
    if (!statement.integerStatement || !c_.machine_ ||
        !c_.machine_->ClassHintSaysAbsent(statement.symbol->GetClassHint()))
        return false;
    const u32 savedIndex = c_.currentIndex_;
    c_.currentIndex_ = statement.position;
    Use discard;
    if (IntegerStepTaken(*statement.expression, discard))
        return true;
    c_.currentIndex_ = savedIndex;
    return false;
}

bool PLSlotRunner::QuickStatement(const PLSlotStatement& statement) {
    const u32 savedIndex = c_.currentIndex_;
    c_.currentIndex_ = statement.position;
    if (statement.start == PLSlotStatement::kStartLocal) {
        PLCodeSymbol* symbol = statement.symbol;
        if (StatementClass(statement, NameOf(symbol->GetName()))) {
            c_.RaiseError(u"定義名が記述されていません");
            return true;
        }
    }
    Use discard;
    bool done = false;
    PLObject* value = Quick(*statement.expression, nullptr, &discard, done);
    if (!done) {
        c_.currentIndex_ = savedIndex;
        return false;
    }
    c_.ReleaseObject(value);
    return true;
}

void PLSlotRunner::RunStatement(const PLSlotStatement& statement) {
    if (statement.kind == PLSlotStatement::kExpression &&
        statement.start != PLSlotStatement::kStartName &&
        statement.expression->shape != PLSlotExpression::kShapeOther && Unbudgeted() &&
        QuickStatement(statement))
        return;
    PLNestingGuard guard(&c_);
    if (guard.Exceeded())
        return;
    c_.currentIndex_ = statement.position;
    switch (statement.kind) {
        case PLSlotStatement::kEmpty:
            return;
        case PLSlotStatement::kExpression:
            RunExpressionStatement(statement);
            return;
        case PLSlotStatement::kDeclare: {
            PLClass* type = c_.classCache_[statement.typeIndex];
            Declare(statement, type);
            return;
        }
        case PLSlotStatement::kReturn: {
            PLObject* value = nullptr;
            if (statement.expression &&
                statement.expression->shape == PLSlotExpression::kShapeRead && Unbudgeted() &&
                slots_[statement.expression->slot] && !c_.pendingException_) {
                // A variable of the body returned: its slot's reference
                // goes with it (the slot is let go, empty, as the call
                // ends; the variable outlives it either way).
                const PLSlotExpression& read = *statement.expression;
                c_.ClearQualifier();
                c_.currentIndex_ = read.position;
                // A parameter holding a long goes to a caller that takes
                // it as it is.
                if (slots_[read.slot] == HeldLongMark() && heldResult_)
                    *heldResult_ = PLHeldLong{true, true, longs_[read.slot]};
                else
                    value = SlotObject(read.slot);
                slots_[read.slot] = nullptr;
            } else if (statement.expression) {
                PLHeldLong held;
                value = heldResult_ ? EvaluateHeld(*statement.expression, &held)
                                    : Evaluate(*statement.expression);
                if (c_.pendingException_) {
                    if (value != HeldLongMark())
                        c_.ReleaseObject(value);
                    return;
                }
                if (value == HeldLongMark()) {
                    *heldResult_ = held;
                    value = nullptr;
                }
            }
            c_.SetReturnValue(value);
            c_.controlState_ = kControlReturn;
            return;
        }
        case PLSlotStatement::kIf: {
            const bool truth = Condition(statement);
            if (c_.pendingException_)
                return;
            if (truth)
                RunBranch(statement.body, statement.bodyScope);
            else if (statement.hasElse)
                RunBranch(statement.otherBody, statement.otherScope);
            return;
        }
        case PLSlotStatement::kWhile:
            while (!c_.pendingException_ && c_.GetControlState() == kControlNormal) {
                if (!Condition(statement) || !RunLoopBody(statement.body, statement.bodyScope))
                    break;
            }
            return;
        case PLSlotStatement::kFor:
            RunFor(statement);
            return;
    }
}

void PLSlotRunner::RunExpressionStatement(const PLSlotStatement& statement) {
    Use discard;
    if (statement.start == PLSlotStatement::kStartOther) {
        c_.ReleaseObject(Evaluate(*statement.expression, nullptr, &discard));
        return;
    }
    // The type test: a class of this name makes the statement a
    // declaration, which finds no name after the type.
    PLCodeSymbol* symbol = statement.symbol;
    const PLName name = NameOf(symbol->GetName());
    if (StatementClass(statement, name)) {
        c_.RaiseError(u"定義名が記述されていません");
        return;
    }
    if (statement.start == PLSlotStatement::kStartLocal) {
        c_.ReleaseObject(Evaluate(*statement.expression, nullptr, &discard));
        return;
    }
    // A name of no slot is looked up once for the test and the expression
    // takes that value (the qualifier the look-up sets goes with it).
    PLObject* before = c_.TakeQualifier();
    PLScopeHints* hints = &symbol->GetScopeHints();
    PLObject* found = c_.BorrowVariable(name, hints);
    bool borrowed = found != nullptr;
    bool own = false;
    if (!borrowed)
        found = CallScopeGlobal(*statement.expression, symbol, name, own);
    if (!borrowed && !found)
        found = c_.LookupVariable(name, hints);
    borrowed = borrowed || own;
    PLObject* set = c_.TakeQualifier();
    if (set)
        c_.ReleaseObject(before);
    c_.qualifier_ = set ? set : before;
    if (!found) {
        if (!c_.pendingException_)
            c_.ReleaseObject(Evaluate(*statement.expression, nullptr, &discard));
        return;
    }
    if (found->GetTypeCode() == kTypeClass) {
        if (!borrowed)
            c_.ReleaseObject(found);
        c_.RaiseError(u"定義名が記述されていません");
        return;
    }
    PLObject::AddRef(set);
    Primed primed{found, borrowed, set};
    c_.ReleaseObject(Evaluate(*statement.expression, nullptr, &discard, &primed));
}

PLClass* PLSlotRunner::StatementClass(const PLSlotStatement& statement, PLName name) {
    PLClassHint& hint = statement.symbol->GetClassHint();
    // FindClass without its dotted path, which a plain name never takes.
    if (statement.plainName) {
        if (!c_.machine_ || c_.machine_->ClassHintSaysAbsent(hint))
            return nullptr;
        return c_.machine_->FindClass(name, hint);
    }
    return c_.FindClass(name, &hint);
}

void PLSlotRunner::Declare(const PLSlotStatement& statement, PLClass* type) {
    if (!type) {
        c_.RaiseError(u"void 変数は定義できません");
        return;
    }
    for (const PLSlotDeclarator& declarator : statement.declarators) {
        PLObject* variable = type->NewVariable(&c_);
        if (!variable)
            return;
        variable->SetAttributes(0);
        variable->AddRef();
        slots_[declarator.slot] = variable;
        if (!c_.pendingException_ && declarator.initial) {
            PLObject* value = Evaluate(*declarator.initial);
            if (!c_.pendingException_ && value)
                c_.ReleaseObject(variable->Assign(&c_, value));
            c_.ReleaseObject(value);
        }
        c_.ReleaseObject(variable);
        if (c_.pendingException_)
            return;
    }
}

void PLSlotRunner::RunFor(const PLSlotStatement& statement) {
    open_ = &statement.headScope;
    PLCode* savedNode = c_.currentNode_;
    c_.currentNode_ = statement.group;
    if (statement.forDeclares)
        Declare(statement, c_.classCache_[statement.typeIndex]);
    while (!c_.pendingException_ && c_.GetControlState() == kControlNormal) {
        // The condition's and the step's Integer steps inline (Truth and
        // Discard take them too, but as calls on every round).
        if (statement.condition) {
            c_.currentNode_ = statement.group;
            Use use;
            use.truthOnly = true;
            if (IntegerStepTaken(*statement.condition, use) ? !use.truth
                                                            : !Truth(*statement.condition))
                break;
        }
        c_.currentNode_ = savedNode;
        if (!RunLoopBody(statement.body, statement.bodyScope))
            break;
        if (statement.step) {
            c_.currentNode_ = statement.group;
            Use use;
            if (!IntegerStepTaken(*statement.step, use))
                Discard(*statement.step);
        }
    }
    c_.currentNode_ = savedNode;
    open_ = statement.headScope.outer;
    ReleaseScope(statement.headScope);
}

void PLSlotRunner::RunBranch(const PLSlotBody& body, const PLSlotScope& scope) {
    open_ = &scope;
    if (body.list)
        RunList(*body.list);
    else
        RunStatement(*body.single);
    open_ = scope.outer;
    ReleaseScope(scope);
}

inline bool PLSlotRunner::RunLoopBody(const PLSlotBody& body, const PLSlotScope& scope) {
    if (c_.GetControlState() != kControlNormal || c_.pendingException_)
        return false;
    open_ = &scope;
    RunStatements(*body.list);
    open_ = scope.outer;
    if (!scope.releaseOrder.empty())
        ReleaseScope(scope);
    if (c_.pendingException_ || c_.IsStopRequested())
        return false;
    if (c_.controlState_ == kControlContinue) {
        c_.controlState_ = kControlNormal;
        return true;
    }
    if (c_.controlState_ == kControlBreak) {
        c_.controlState_ = kControlNormal;
        return false;
    }
    return c_.controlState_ == kControlNormal;
}

bool PLSlotRunner::Condition(const PLSlotStatement& statement) {
    // An order test of a held long: Quick's own first answer (which sets
    // nothing the node would show).
    const PLSlotExpression& test = *statement.condition;
    if (test.shape == PLSlotExpression::kShapeBinary && slots_[test.slot] == HeldLongMark() &&
        Unbudgeted() && !c_.pendingException_) {
        Use use;
        use.truthOnly = true;
        if (HeldLongOrder(test, &use))
            return use.truth;
    }
    Use use;
    use.truthOnly = true;
    if (IntegerStepTaken(test, use))
        return use.truth;
    PLCode* savedNode = c_.currentNode_;
    c_.currentNode_ = statement.group;
    PLObject* condition = Evaluate(*statement.condition, nullptr, &use);
    // The value is tested and let go at the outer node.
    c_.currentNode_ = savedNode;
    if (use.decided)
        return use.truth && !c_.pendingException_;
    const bool truth = !c_.pendingException_ && condition && condition->IsTrue();
    c_.ReleaseObject(condition);
    return truth;
}

bool PLSlotRunner::Truth(const PLSlotExpression& expression) {
    Use use;
    use.truthOnly = true;
    if (IntegerStepTaken(expression, use))
        return use.truth;
    PLObject* value = Evaluate(expression, nullptr, &use);
    if (use.decided)
        return use.truth && !c_.pendingException_;
    const bool truth = !c_.pendingException_ && value && value->IsTrue();
    c_.ReleaseObject(value);
    return truth;
}

inline void PLSlotRunner::Discard(const PLSlotExpression& expression) {
    Use use;
    if (IntegerStepTaken(expression, use))
        return;
    c_.ReleaseObject(Evaluate(expression, nullptr, &use));
}

PLObject* PLSlotRunner::Quick(const PLSlotExpression& expression, bool* lent, Use* use,
                              bool& done) {
    PLObject* value = slots_[expression.slot];
    if (!value || c_.pendingException_)
        return nullptr;
    if (value == HeldLongMark())
        return QuickHeld(expression, lent, use, done);
    switch (expression.shape) {
        case PLSlotExpression::kShapeRead:
            done = true;
            c_.ClearQualifier();
            c_.currentIndex_ = expression.position;
            if (lent)
                *lent = true;
            else
                value->AddRef();
            return value;
        case PLSlotExpression::kShapePostfix: {
            // A dropped postfix value of a number needs no copy.
            if (!use || use->truthOnly || !(IsNumberCode(value) || IsNumberVariable(value)))
                return nullptr;
            done = true;
            c_.ClearQualifier();
            c_.currentIndex_ = expression.position;
            use->decided = true;
            const u32 operatorCode = expression.steps[0].operatorCode;
            PLObject* target = FinalTarget(value);
            // An Integer's own step in place: what its Increment or
            // Decrement does (a reference passes the step on to it), with
            // the reference it would hand back and the caller let go left
            // out.
            if (target->GetTypeCode() == kTypeInteger && PassesOperatorsOn(value) &&
                !value->IsConstant()) {
                if (operatorCode == kOpIncrement) {
                    static_cast<PLInteger*>(target)->AddInPlace(1);
                    return nullptr;
                }
                if (operatorCode == kOpDecrement) {
                    static_cast<PLInteger*>(target)->SubtractInPlace(1);
                    return nullptr;
                }
            }
            c_.ReleaseObject(c_.ApplyUnaryOperatorTo(value, operatorCode));
            return nullptr;
        }
        case PLSlotExpression::kShapeBinary: {
            const PLSlotStep& step = expression.steps[0];
            const PLSlotExpression& operand = *step.right;
            PLObject* target = FinalTarget(value);
            PLObject* right =
                operand.literalOnly ? operand.literal->GetValue() : slots_[operand.slot];
            if (right == HeldLongMark())
                return QuickHeld(expression, lent, use, done);
            PLObject* rightTarget = right ? FinalTarget(right) : nullptr;
            if (!IsNumberCode(target) || !IsNumberCode(rightTarget))
                return nullptr;
            done = true;
            c_.ClearQualifier();
            c_.currentIndex_ = expression.position;
            c_.ClearQualifier();
            // The right operand as RightOperand reads it: a slot's variable
            // lent, a literal lent when the operation only reads it, else
            // its clone.
            c_.ClearQualifier();
            c_.currentIndex_ = operand.position;
            const bool passesOn = PassesOperatorsOn(value);
            if (passesOn && IntegerStep(value, target, rightTarget, step.operatorCode, use))
                return nullptr;
            bool rightOwned = false;
            if (operand.literalOnly && !OnlyReadsRightNumber(step.operatorCode)) {
                right = right->Clone(&c_);
                rightOwned = true;
                if (!right)
                    right = c_.NullValue();
            }
            PLNumberOrder order = kOrderLess;
            if (use && use->truthOnly && OrderOf(step.operatorCode, order) &&
                DecideNumberOrder(target, right, order, use->truth)) {
                use->decided = true;
                if (rightOwned)
                    c_.ReleaseObject(right);
                return nullptr;
            }
            // An operation that only reads its right operand is the final
            // target's own (a reference passes it on unchanged).
            PLObject* result = passesOn && OnlyReadsRightNumber(step.operatorCode)
                                   ? ReadingOperation(target, right, step.operatorCode)
                                   : c_.ApplyBinaryOperatorTo(value, right, step.operatorCode);
            if (rightOwned)
                c_.ReleaseObject(right);
            if (c_.pendingException_) {
                c_.ReleaseObject(result);
                return nullptr;
            }
            if (!result)
                result = c_.NullValue();
            if (lent)
                *lent = false;
            return result;
        }
        case PLSlotExpression::kShapeOther:
            break;
    }
    return nullptr;
}

PLObject* PLSlotRunner::QuickHeld(const PLSlotExpression& expression, bool* lent, Use* use,
                                  bool& done) {
    if (slots_[expression.slot] == HeldLongMark() && HeldLongOrder(expression, use)) {
        done = true;
        return nullptr;
    }
    // Else the shape's way on the values the longs stand for.
    if (slots_[expression.slot] == HeldLongMark())
        Box(expression.slot);
    if (expression.shape == PLSlotExpression::kShapeBinary) {
        const PLSlotExpression& operand = *expression.steps[0].right;
        if (!operand.literalOnly && slots_[operand.slot] == HeldLongMark())
            Box(operand.slot);
    }
    return Quick(expression, lent, use, done);
}

inline bool PLSlotRunner::IntegerStep(PLObject* value, PLObject* target, PLObject* rightTarget,
                                      u32 operatorCode, Use* use) {
    i64 b = 0;
    if (!use || !DirectInteger(rightTarget, b))
        return false;
    if (use->truthOnly) {
        PLNumberOrder order = kOrderLess;
        i64 a = 0;
        if (!OrderOf(operatorCode, order) || !DirectInteger(target, a))
            return false;
        use->truth = IntegerOrderTruth(a, b, order);
        use->decided = true;
        return true;
    }
    // A dropped value: an Integer variable's own AddAssign or
    // SubtractAssign in place, without the reference it would hand back
    // and the caller let go. (A reference does not pass compound
    // assignments on: it is bound to the result.)
    if (value->GetTypeCode() != kTypeInteger || value->IsConstant())
        return false;
    if (operatorCode == kOpAddAssign)
        static_cast<PLInteger*>(value)->AddInPlace(b);
    else if (operatorCode == kOpSubtractAssign)
        static_cast<PLInteger*>(value)->SubtractInPlace(b);
    else
        return false;
    use->decided = true;
    return true;
}

PLObject* PLSlotRunner::Box(u32 slot) const {
    // What the caller's `+` or `-` made (an Integer of type long) and what
    // binding it to an untyped parameter made of it.
    PLObject* integer = c_.NewInteger(longs_[slot], kIntegerInt64);
    PLObject* variable = c_.NewPointer(integer, nullptr);
    slots_[slot] = variable;
    return variable;
}

PLObject* PLSlotRunner::BoxHeld(const PLHeldLong& held) const {
    PLObject* integer = c_.NewInteger(held.value, kIntegerInt64);
    return held.variable ? c_.NewPointer(integer, nullptr) : integer;
}

inline bool PLSlotRunner::IntegerOperand(PLObject* value, i64& out) const {
    if (value && value->GetTypeCode() == kTypeInteger) {
        out = static_cast<PLInteger*>(value)->GetValue();
        return true;
    }
    if (!value || !PassesOperatorsOn(value))
        return false;
    PLObject* target = FinalTarget(value);
    if (!target || target->GetTypeCode() != kTypeInteger)
        return false;
    out = static_cast<PLInteger*>(target)->GetValue();
    return true;
}

bool PLSlotRunner::HeldLongArgument(const PLSlotExpression& expression, i64& out) {
    if (expression.shape != PLSlotExpression::kShapeBinary || !Unbudgeted() || c_.pendingException_)
        return false;
    const PLSlotStep& step = expression.steps[0];
    if (step.operatorCode != kOpPlus && step.operatorCode != kOpMinus)
        return false;
    i64 a = 0;
    i64 b = 0;
    PLObject* left = slots_[expression.slot];
    if (left == HeldLongMark())
        a = longs_[expression.slot];
    else if (!IntegerOperand(left, a))
        return false;
    const PLSlotExpression& operand = *step.right;
    PLObject* right = operand.literalOnly ? operand.literal->GetValue() : slots_[operand.slot];
    if (right == HeldLongMark())
        b = longs_[operand.slot];
    else if (!IntegerOperand(right, b))
        return false;
    // Quick's steps: the qualifier cleared, the position at the right
    // operand; then the Integer's own Add or Subtract, whose value is a
    // long.
    c_.ClearQualifier();
    c_.currentIndex_ = operand.position;
    out = step.operatorCode == kOpPlus ? WrappingAdd(a, b) : WrappingSubtract(a, b);
    return true;
}

bool PLSlotRunner::HeldLongOrder(const PLSlotExpression& expression, Use* use) {
    PLNumberOrder order = kOrderLess;
    if (expression.shape != PLSlotExpression::kShapeBinary || !use || !use->truthOnly ||
        !OrderOf(expression.steps[0].operatorCode, order))
        return false;
    const PLSlotExpression& operand = *expression.steps[0].right;
    PLObject* right = operand.literalOnly ? operand.literal->GetValue() : slots_[operand.slot];
    i64 b = 0;
    // (A number is its own final target.)
    if (right == HeldLongMark())
        b = longs_[operand.slot];
    else if (!right || (!DirectInteger(right, b) &&
                        (IsNumberCode(right) || !DirectInteger(right->Dereference(), b))))
        return false;
    // As Quick and IntegerStep take it for the Integer the slot stands for.
    c_.ClearQualifier();
    c_.currentIndex_ = operand.position;
    use->truth = IntegerOrderTruth(longs_[expression.slot], b, order);
    use->decided = true;
    return true;
}

PLObject* PLSlotRunner::ReadingOperation(PLObject* target, PLObject* right, u32 operatorCode) {
    PLObject* result = TargetOperation(target, right, operatorCode);
    // No value and no error: the operation, which changes nothing, run
    // again the usual way raises the error it raises.
    if (!result && !c_.pendingException_)
        result = c_.ApplyBinaryOperatorTo(target, right, operatorCode);
    return result;
}

inline PLObject* PLSlotRunner::TargetOperation(PLObject* target, PLObject* right,
                                               u32 operatorCode) {
    switch (operatorCode) {
        case kOpPlus:
            return target->Add(&c_, right);
        case kOpMinus:
            return target->Subtract(&c_, right);
        case kOpMultiply:
            return target->Multiply(&c_, right);
        case kOpDivide:
            return target->Divide(&c_, right);
        case kOpModulo:
            return target->Modulo(&c_, right);
        case kOpBitAnd:
            return target->BitAnd(&c_, right);
        case kOpBitOr:
            return target->BitOr(&c_, right);
        case kOpBitXor:
            return target->BitXor(&c_, right);
        case kOpShiftLeft:
            return target->ShiftLeft(&c_, right);
        case kOpShiftRight:
            return target->ShiftRight(&c_, right);
        case kOpShiftRightUnsigned:
            return target->ShiftRightUnsigned(&c_, right);
        case kOpLess:
            return target->IsLess(&c_, right);
        case kOpLessOrEqual:
            return target->IsLessOrEqual(&c_, right);
        case kOpGreater:
            return target->IsGreater(&c_, right);
        case kOpGreaterOrEqual:
            return target->IsGreaterOrEqual(&c_, right);
        default:
            return c_.ApplyBinaryOperatorTo(target, right, operatorCode);
    }
}

PLObject* PLSlotRunner::Guarded(const PLSlotExpression& expression, bool* lent, Use* use,
                                Primed* primed) {
    PLNestingGuard guard(&c_);
    if (guard.Exceeded()) {
        if (primed) {
            if (!primed->borrowed)
                c_.ReleaseObject(primed->value);
            c_.ReleaseObject(primed->qualifier);
        }
        return nullptr;
    }
    return Resolved(expression, lent, use, primed);
}

PLObject* PLSlotRunner::GuardedHeld(const PLSlotExpression& expression, PLHeldLong* held) {
    PLNestingGuard guard(&c_);
    if (guard.Exceeded())
        return nullptr;
    return Resolved(expression, nullptr, nullptr, nullptr, held);
}

PLObject* PLSlotRunner::RightOperand(const PLSlotExpression& expression, PLObject* left,
                                     u32 operatorCode, bool* lent, PLHeldLong* held) {
    PLNestingGuard guard(&c_);
    if (guard.Exceeded())
        return nullptr;
    if (!expression.literalOnly || !OnlyReadsRightNumber(operatorCode) || !left ||
        (left != HeldLongMark() && !IsNumberCode(left->Dereference())))
        return Resolved(expression, lent, nullptr, nullptr, held);
    // A number literal that the operation only reads is lent as it stands.
    c_.ClearQualifier();
    c_.currentIndex_ = expression.position;
    if (c_.pendingException_)
        return nullptr;
    *lent = true;
    return expression.literal->GetValue();
}

PLObject* PLSlotRunner::Resolved(const PLSlotExpression& expression, bool* lent, Use* use,
                                 Primed* primed, PLHeldLong* heldOut) {
    c_.ClearQualifier();
    c_.currentIndex_ = expression.position;
    PLObject* value = nullptr;
    // A borrowed value (a slot's variable) is read without a reference and
    // given one only where it is handed on.
    bool borrowed = false;
    // The long in flight while the value is the mark.
    PLHeldLong held;
    auto own = [&] {
        if (borrowed)
            value->AddRef();
        borrowed = false;
    };
    auto drop = [&] {
        if (!borrowed && value != HeldLongMark())
            c_.ReleaseObject(value);
        value = nullptr;
        borrowed = false;
    };
    // The value the long in flight stands for, where a step reads it.
    auto unhold = [&] {
        if (value == HeldLongMark())
            value = BoxHeld(held);
    };
    if (primed) {
        value = primed->value;
        borrowed = primed->borrowed;
        c_.SetQualifier(primed->qualifier);
    } else {
        switch (expression.primary) {
            case PLSlotExpression::kLiteral: {
                PLObject* literal = expression.literal->GetValue();
                value = literal ? literal->Clone(&c_) : nullptr;
                break;
            }
            case PLSlotExpression::kLocal:
                value = SlotObject(expression.slot);
                borrowed = value != nullptr;
                break;
            case PLSlotExpression::kName: {
                PLCodeSymbol* symbol = expression.symbol;
                const PLName name = NameOf(symbol->GetName());
                value = CallScopeGlobal(expression, symbol, name, borrowed);
                if (!value)
                    value =
                        c_.EvaluateSymbol(name, &symbol->GetClassHint(), &symbol->GetScopeHints());
                break;
            }
            case PLSlotExpression::kThis:
                if (!c_.this_) {
                    c_.RaiseError(u"this は存在しません");
                } else {
                    c_.this_->AddRef();
                    value = c_.this_;
                }
                break;
            case PLSlotExpression::kPrefix: {
                PLObject* operand = Evaluate(*expression.operand);
                if (c_.pendingException_)
                    c_.ReleaseObject(operand);
                else
                    value = c_.ApplyUnaryOperator(operand ? operand : c_.NullValue(),
                                                  expression.operatorCode);
                break;
            }
        }
    }
    // As SettleValue, for a value that may be borrowed.
    auto settle = [&] {
        if (c_.pendingException_) {
            drop();
            return false;
        }
        if (!value)
            value = c_.NullValue();
        return true;
    };
    if (!settle())
        return nullptr;
    for (const PLSlotStep& step : expression.steps) {
        switch (step.kind) {
            case PLSlotStep::kPostfix: {
                unhold();
                // A dropped postfix value of a number needs no copy.
                if (use && !use->truthOnly && step.last && IsNumberVariable(value)) {
                    PLObject* result = c_.ApplyUnaryOperatorTo(value, step.operatorCode);
                    drop();
                    c_.ReleaseObject(result);
                    use->decided = true;
                    return nullptr;
                }
                PLObject* copy = value->Instantiate(&c_);
                PLObject* result = c_.ApplyUnaryOperatorTo(value, step.operatorCode);
                drop();
                c_.ReleaseObject(result);
                value = copy;
                break;
            }
            case PLSlotStep::kBinary: {
                c_.ClearQualifier();
                bool rightLent = false;
                const bool sum = step.operatorCode == kOpPlus || step.operatorCode == kOpMinus;
                if (!sum)
                    unhold();
                PLHeldLong rightHeld;
                PLObject* right = RightOperand(*step.right, value, step.operatorCode, &rightLent,
                                               sum ? &rightHeld : nullptr);
                if (c_.pendingException_) {
                    if (!rightLent && right != HeldLongMark())
                        c_.ReleaseObject(right);
                    drop();
                    return nullptr;
                }
                if (sum) {
                    // A + or - of Integers (their own Add or Subtract, which
                    // makes a long Integer) stays a long in flight.
                    i64 a = 0;
                    i64 b = 0;
                    if (HeldOrInteger(value, held, a) && HeldOrInteger(right, rightHeld, b)) {
                        if (!rightLent && right != HeldLongMark())
                            c_.ReleaseObject(right);
                        drop();
                        held = PLHeldLong{true, false,
                                          step.operatorCode == kOpPlus ? WrappingAdd(a, b)
                                                                       : WrappingSubtract(a, b)};
                        value = HeldLongMark();
                        break;
                    }
                    unhold();
                    if (right == HeldLongMark()) {
                        right = BoxHeld(rightHeld);
                        rightLent = false;
                    }
                }
                // The last order test, when only its truth is wanted.
                PLNumberOrder order = kOrderLess;
                if (use && use->truthOnly && step.last && OrderOf(step.operatorCode, order) &&
                    DecideNumberOrder(value->Dereference(), right, order, use->truth)) {
                    use->decided = true;
                    drop();
                    if (!rightLent)
                        c_.ReleaseObject(right);
                    return nullptr;
                }
                PLObject* result = c_.ApplyBinaryOperatorTo(value, right, step.operatorCode);
                drop();
                if (!rightLent)
                    c_.ReleaseObject(right);
                value = result;
                break;
            }
            case PLSlotStep::kCall: {
                unhold();
                // This call's own function, which the caller holds, is
                // called without a reference; anything else with one.
                if (value != heldFunction_)
                    own();
                value = Call(value, step, borrowed, &held);
                borrowed = false;
                break;
            }
        }
        if (!settle())
            return nullptr;
    }
    if (value == HeldLongMark()) {
        if (heldOut) {
            *heldOut = held;
            if (lent)
                *lent = false;
            return value;
        }
        value = BoxHeld(held);
    }
    if (lent)
        *lent = borrowed;
    else
        own();
    return value;
}

PLObject* PLSlotRunner::CallScopeGlobal(const PLSlotExpression& expression, PLCodeSymbol* symbol,
                                        PLName name, bool& borrowed) {
    // The walk starts at this call's slot frame: no scope made (an empty
    // one is passed as none), no `this`.
    const u32 top = frameIndex_;
    if (top == 0 || c_.frames_.GetLength() != top + 1 || !c_.machine_)
        return nullptr;
    const PLContext::Frame& own = c_.frames_[top];
    const PLContext::Frame& call = c_.frames_[top - 1];
    if (own.scope || own.thisObject || own.boundary || !call.boundary || call.thisObject ||
        !call.scope || call.scope->GetTypeCode() != kTypeNamespace)
        return nullptr;
    // The call's scope: its own table lacks the name (the hint says so for
    // the table as it is now), and its first parent is the globals.
    auto* scope = static_cast<PLNamespace*>(call.scope);
    PLScopeHints& hints = symbol->GetScopeHints();
    if (!scope->GetMembers().HintSaysAbsent(hints.frames[1]) ||
        scope->GetFirstParent() != c_.machine_->MachineObject())
        return nullptr;
    // FindInParents' guard would pass: well inside the nesting bound and
    // the stack (with room for the frames the walk would have taken).
    constexpr std::uintptr_t kWalkStack = 16 * 1024;
    const nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (thread.depth + 1 > PLNestingGuard::kMaxDepth || here <= thread.stackFloor ||
        here - thread.stackFloor < kWalkStack)
        return nullptr;
    // The scope's parent access and the call frame's access both let the
    // value through (else the walk goes on or raises: the slow way).
    auto passes = [&](PLObject* found) {
        return (scope->GetParentAccess() & kAccessMask) >= (found->GetAttributes() & kAccessMask) &&
               (call.access & kAccessMask) >= found->GetAccessLevel();
    };
    std::atomic_ref<u64> ownStamp(expression.ownFunctionStamp);
    const u64 stamp = c_.machine_->GlobalValueStamp();
    // The name still holds this call's own function, which the caller
    // holds until the call ends: no look-up, no reference.
    if (heldFunction_ && stamp && ownStamp.load(std::memory_order_relaxed) == stamp &&
        passes(heldFunction_)) {
        borrowed = true;
        return heldFunction_;
    }
    PLObject* found = c_.machine_->FindGlobalHinted(&c_, name, hints.global);
    if (!found)
        return nullptr;
    if (!passes(found)) {
        c_.ReleaseObject(found);
        return nullptr;
    }
    // Found between two reads of one stamp: the name holds it while the
    // stamp does.
    if (stamp && found == c_.frames_[top - 1].prototype->GetFunction() &&
        c_.machine_->GlobalValueStamp() == stamp)
        ownStamp.store(stamp, std::memory_order_relaxed);
    return found;
}

PLObject* PLSlotRunner::Call(PLObject* value, const PLSlotStep& step, bool borrowed,
                             PLHeldLong* held) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target) {
        if (!borrowed)
            c_.ReleaseObject(value);
        c_.RaiseError(u"null を関数として呼び出そうとしています");
        return nullptr;
    }
    PLObject* qualifier = c_.TakeQualifier();
    PLObject* result = nullptr;
    if (target->GetTypeCode() == kTypeFunction) {
        // The arguments a function takes from the call's own list, which
        // no one else reaches: held here instead, let go in its order.
        PLObject* arguments[32];
        i64 longs[32];
        u32 count = 0;
        auto* function = static_cast<PLFunctionObject*>(target);
        // The function's one overload, whose untyped parameters may take
        // longs held unboxed (InvokePrototype turns them into Integers
        // unless the call runs from a slot program), and so may those of
        // an integer class when the call is direct.
        PLFunctionPrototype* only = value == target && function->GetPrototypeCount() == 1
                                        ? function->GetPrototype(0)
                                        : nullptr;
        bool holdsArguments = false;
        for (const auto& argument : step.arguments) {
            if (only && count < only->GetParameterCount() &&
                TakesHeldLong(only->GetParameterType(count)) &&
                HeldLongArgument(*argument, longs[count])) {
                arguments[count++] = HeldLongMark();
                holdsArguments = true;
                continue;
            }
            PLObject* v = Evaluate(*argument);
            if (c_.pendingException_) {
                c_.ReleaseObject(v);
                break;
            }
            arguments[count++] = v;
        }
        // A later argument may have changed the function's overloads: a
        // held long then becomes its Integer unless its parameter is still
        // one overload's. The overload choice reads only typed parameters'
        // arguments, and an integer class takes every Integer: with as
        // many arguments as parameters, each typed one of an integer class
        // given an Integer or a held long, it takes the one overload,
        // checking nothing.
        PLFunctionPrototype* chosen = nullptr;
        bool typedLongs = false;
        if (only && (function->GetPrototypeCount() != 1 || function->GetPrototype(0) != only))
            only = nullptr;
        if (only) {
            const u32 parameters = only->GetParameterCount();
            bool matches = count == parameters;
            for (u32 i = 0; i < parameters && i < count; ++i) {
                PLClass* type = only->GetParameterType(i);
                if (!type)
                    continue;
                if (arguments[i] == HeldLongMark())
                    typedLongs = true;
                else if (!TakesHeldLong(type) || !arguments[i] ||
                         arguments[i]->GetTypeCode() != kTypeInteger)
                    matches = false;
            }
            if (matches)
                chosen = only;
        } else if (holdsArguments) {
            for (u32 i = 0; i < count; ++i) {
                if (arguments[i] == HeldLongMark())
                    arguments[i] = c_.NewInteger(longs[i], kIntegerInt64);
            }
            holdsArguments = false;
        }
        // A typed parameter's held long passes only to a direct call.
        const PLSlotProgram* direct =
            chosen && value == target && !qualifier && !c_.pendingException_ ? DirectCallee(*chosen)
                                                                             : nullptr;
        if (typedLongs && !direct) {
            for (u32 i = 0; i < count; ++i) {
                if (arguments[i] == HeldLongMark() && only->GetParameterType(i))
                    arguments[i] = c_.NewInteger(longs[i], kIntegerInt64);
            }
        }
        if (!c_.pendingException_ && value != target) {
            result = c_.CallFunction(function, qualifier, arguments, count, true, nullptr);
        } else if (!c_.pendingException_) {
            // CallFunction without its own reference to the function: the
            // call holds the function itself until it returns.
            if (PLFunctionPrototype* prototype =
                    chosen ? chosen : c_.MatchPrototype(function, arguments, count, nullptr)) {
                // The array is the call's own (let go below, element by
                // element): its numbers may pass to the parameters.
                PLHeldLong returned;
                if (direct) {
                    result =
                        DirectCall(*direct, prototype, arguments, count,
                                   holdsArguments ? longs : nullptr, held ? &returned : nullptr);
                } else {
                    c_.givenArguments_ = arguments;
                    c_.givenLongs_ = holdsArguments ? longs : nullptr;
                    c_.heldResult_ = held ? &returned : nullptr;
                    result = c_.InvokePrototype(prototype, qualifier, arguments, count, true);
                    c_.givenArguments_ = nullptr;
                    c_.givenLongs_ = nullptr;
                    c_.heldResult_ = nullptr;
                }
                // A long returned held (no value object: the return value is
                // null), dropped with the exception as the value would be.
                if (returned.set && !c_.pendingException_) {
                    *held = returned;
                    result = HeldLongMark();
                }
            }
        }
        // Held longs the call did not take were never objects.
        for (u32 i = 0; i < count; ++i) {
            if (arguments[i] != HeldLongMark())
                c_.ReleaseObject(arguments[i]);
        }
    } else {
        PLArray* arguments = c_.NewArray(kUnboundedArrayLimit, nullptr);
        u32 index = 0;
        for (const auto& argument : step.arguments) {
            PLObject* v = Evaluate(*argument);
            if (c_.pendingException_) {
                c_.ReleaseObject(v);
                break;
            }
            arguments->TakeElement(&c_, index++, v);
            if (c_.pendingException_)
                break;
        }
        if (!c_.pendingException_) {
            if (target->GetTypeCode() == kTypeClass)
                result = static_cast<PLClass*>(target)->Construct(&c_, arguments);
            else
                c_.RaiseError(u"関数ではないオブジェクトの関数の呼び出しです");
        }
        c_.ReleaseObject(arguments);
    }
    c_.ReleaseObject(qualifier);
    if (!borrowed)
        c_.ReleaseObject(value);
    return result;
}

inline const PLSlotProgram* PLSlotRunner::DirectCallee(PLFunctionPrototype& prototype) const {
    // InvokePrototype's return state comes back as it was (normal, no
    // value), and without `this` neither const nor synchronized applies.
    if (!c_.resolvedForm_ || c_.controlState_ != kControlNormal || c_.returnValue_ ||
        prototype.GetNative() || (c_.machine_ && c_.machine_->GetCompiledCodeRunner()))
        return nullptr;
    // Read already: a first run translates it, in InvokePrototype's order.
    const PLBodyForm* form = prototype.GetBodyForm();
    const auto* program = static_cast<const PLSlotProgram*>(form);
    if (!program || !program->usable)
        return nullptr;
    // `var` converts a value to itself.
    PLClass* returnClass = prototype.GetReturnClass();
    if (returnClass && returnClass->GetClassInfo() != &PLAbstractPointerClass::classInfo)
        return nullptr;
    return program;
}

PLObject* PLSlotRunner::DirectCall(const PLSlotProgram& program, PLFunctionPrototype* prototype,
                                   PLObject** arguments, u32 count, const i64* givenLongs,
                                   PLHeldLong* heldResult) {
    PLContext& c = c_;
    PLNestingGuard guard(&c, PLNestingGuard::kCall, prototype);
    if (guard.Exceeded())
        return nullptr;
    PLCode* savedNode = c.currentNode_;
    const u32 savedIndex = c.currentIndex_;
    PLClass* savedClass = c.currentClass_;
    c.currentNode_ = prototype->GetBody();
    // This runner holds the function, which keeps the prototype and its
    // scope: the frame borrows it. PushCallFrames' frames for that and no
    // `this`, written in place (its own way when the array cannot grow).
    PLNamespace* scope = prototype->GetScope();
    SSystem::SArray<PLContext::Frame>& frames = c.frames_;
    nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
    PLScopeBorrow borrow;
    const u32 below = frames.GetLength();
    if (scope && frames.SetLengthUnfilled(below + 2)) {
        frames[below] = PLContext::Frame{prototype, 1, 0, 0, 1, scope, nullptr, 0};
        frames[below + 1] = PLContext::Frame{nullptr, 0, 1, 1, 0, nullptr, nullptr, 0};
        borrow = PLScopeBorrow{&c, below, scope, thread.scopeBorrows};
        thread.scopeBorrows = &borrow;
    } else {
        borrow.scope = scope;
        c.PushCallFrames(scope, borrow, prototype, nullptr);
    }
    c.currentClass_ = prototype->GetOwnerClass();
    Run(c, program, prototype, arguments, count, true, givenLongs, heldResult);
    if (c.controlState_ == kControlBreak || c.controlState_ == kControlContinue) {
        c.RaiseError(c.controlState_ == kControlBreak ? u"break 文が反復文の内側にありません"
                                                      : u"continue 文が反復文の内側にありません");
    }
    // PopCallFrames' usual way: the frames hold nothing to let go, the
    // scope still borrowed.
    const u32 top = frames.GetLength();
    if (borrow.ctx && top >= 2 && !frames[top - 1].scope && !frames[top - 1].thisObject &&
        !frames[top - 2].thisObject && frames[top - 2].borrowedScope) {
        thread.scopeBorrows = borrow.outer;
        NBX_IGNORE_STATUS(frames.SetLength(top - 2), "a shorter length always fits");
        if (!c.this_ && !NoThisInCall(c, top - 2))
            c.FindThisBelow();
    } else {
        c.PopCallFrames(borrow);
    }
    c.currentClass_ = savedClass;
    c.currentNode_ = savedNode;
    c.currentIndex_ = savedIndex;
    PLObject* result = c.TakeReturnValue();
    // The caller's state: normal, no value pending (DirectCallee).
    c.controlState_ = kControlNormal;
    return result;
}

inline void PLSlotRunner::Run(PLContext& ctx, const PLSlotProgram& program,
                              PLFunctionPrototype* prototype, PLObject** arguments, u32 count,
                              bool given, const i64* givenLongs, PLHeldLong* heldResult) {
    // Slots on the stack for the usual few; more on the heap. A slot's long
    // is read only while the slot holds the mark: not cleared.
    constexpr u32 kStackSlots = 16;
    PLObject* stackSlots[kStackSlots];
    i64 stackLongs[kStackSlots];
    std::unique_ptr<PLObject*[]> heapSlots;
    std::unique_ptr<i64[]> heapLongs;
    PLObject** slots = stackSlots;
    i64* longs = stackLongs;
    if (program.slotCount > kStackSlots) {
        heapSlots = std::make_unique<PLObject*[]>(program.slotCount);
        heapLongs = std::make_unique<i64[]>(program.slotCount);
        slots = heapSlots.get();
        longs = heapLongs.get();
    }
    // A parameter's slot is its position. When every argument is a held
    // long for an untyped parameter, one for each, the parameters are
    // bound here as BindParameters binds them: the marks move to the
    // slots, their longs with them (the caller's array keeps its marks,
    // which it lets go as nothing). One loop that stops at the first
    // other argument, which the compiler does not turn into library
    // copies (slow to start for a few elements).
    u32 held = 0;
    if (givenLongs && count == prototype->GetParameterCount() && count <= program.slotCount &&
        !ctx.HasPendingException()) {
        while (held < count && arguments[held] == HeldLongMark() &&
               !prototype->GetParameterType(held)) {
            slots[held] = HeldLongMark();
            longs[held] = givenLongs[held];
            ++held;
        }
    }
    const u32 bound = held == count ? count : 0;
    if (program.slotCount > bound) {
        // Only the slots the program has (and binding does not set), by
        // the library's memset (clearing all sixteen, or a loop of
        // stores, compiles to a string store that is slow to start, on
        // every call).
        std::memset(static_cast<void*>(slots + bound), 0,
                    (program.slotCount - bound) * sizeof(PLObject*));
    }
    if (givenLongs && !bound) {
        for (u32 i = 0; i < count && i < program.slotCount; ++i) {
            if (arguments[i] == HeldLongMark())
                longs[i] = givenLongs[i];
        }
    }
    // A slot program's own call holds the function it runs until it ends.
    PLSlotRunner runner(ctx, program, slots, longs, given ? prototype->GetFunction() : nullptr);
    runner.heldResult_ = heldResult;
    if (!bound)
        ctx.BindParameters(prototype, arguments, count, slots, given, givenLongs);
    if (!ctx.HasPendingException())
        runner.RunList(program.body);
    runner.ReleaseScope(program.callScope);
}

std::vector<const PLSlotRunner*> RunningSlotPrograms(const PLContext& ctx) {
    return PLSlotRunner::Running(ctx);
}

u32 SlotFrameIndex(const PLSlotRunner& runner) {
    return runner.FrameIndex();
}

void MakeSlotScopes(const PLSlotRunner& runner, std::vector<PLNamespace*>& scopes) {
    runner.MakeScopes(scopes);
}

void RunSlotProgram(PLContext& ctx, const PLSlotProgram& program, PLFunctionPrototype* prototype,
                    PLObject** arguments, u32 count, bool given, const i64* givenLongs,
                    PLHeldLong* heldResult) {
    // A returned long passes held where InvokePrototype would not convert
    // the value (no return class, or `var`).
    if (heldResult) {
        PLClass* returnClass = prototype->GetReturnClass();
        if (returnClass && returnClass->GetClassInfo() != &PLAbstractPointerClass::classInfo)
            heldResult = nullptr;
    }
    PLSlotRunner::Run(ctx, program, prototype, arguments, count, given, givenLongs, heldResult);
}

}  // namespace Pellion
