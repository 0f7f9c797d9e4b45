// The translation of a function body into its slot program, reading the
// tokens with the same cursors and the same resolved records the token
// reader uses, so that every statement and operand ends where the token
// reader's ends. The translation raises nothing and runs nothing: where the
// reading would depend on a value or the tokens are not well formed, the
// body is left to the token reader.
#include <algorithm>
#include <cstdint>
#include <string>

#include "script/class/function_prototype.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/interp/operand_kinds.h"
#include "script/interp/slot_program.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "script/parse/resolved_expression.h"

namespace Pellion {

namespace {

using Resolved = PLResolvedExpression;

// Bounds of what is translated: the slots of one call, the arguments of
// one call (the token reader's stack array), and the nesting of statements
// and operands, kept far below the nesting guard's bound so that the
// skips the token reader makes and this program does not make can never
// reach it.
constexpr u32 kMaxSlots = 64;
// The count is tested before an argument is stored, so 32 arguments are translated and a call with
// a 33rd leaves the body to the token reader.
constexpr u32 kMaxArguments = 32;
constexpr int kMaxNesting = 120;
// Stack the translation wants left above the guard's floor.
constexpr std::uintptr_t kTranslationStack = 64 * 1024;

// The text is built from pointer and length, and the result is a copy, so a Local keeps its name
// without holding on to the symbol.
std::u16string NameText(PLCodeSymbol* symbol) {
    const SSystem::SString& name = symbol->GetName();
    return std::u16string(name.GetText(), name.GetLength());
}

// Whether a tree holds what the program does not read as the token reader
// does: statement markers, or a script imported into the body.
bool HoldsForeignTokens(PLParenthesis* group, int depth) {
    // A tree too deep to search answers true, as if a foreign token had been found. This bounds
    // the recursion, and Translate then gives the body up before it reads a statement.
    if (depth > kMaxNesting)
        return true;
    const auto& children = group->GetChildren();
    for (u32 i = 0; i < children.GetLength(); ++i) {
        PLCode* child = children[i];
        if (PLCodeStream::IsKeyword(child, kStatementMarker))
            return true;
        if (child->GetKind() == kCodeParenthesis) {
            auto* inner = static_cast<PLParenthesis*>(child);
            // An imported script is itself a parenthesis node, so its class is tested before the
            // search descends. Its contents are not looked at, since its presence alone decides.
            if (inner->IsKindOf(&PLScript::classInfo) || HoldsForeignTokens(inner, depth + 1))
                return true;
        }
    }
    return false;
}

// The Integer step a short shape makes (PLSlotExpression::IntegerStep).
PLSlotExpression::IntegerStep IntegerStepOf(PLSlotExpression& expression) {
    // Both short shapes are set only on an expression with exactly one step, which is why steps[0]
    // can be read here without a size check.
    if (expression.shape == PLSlotExpression::kShapePostfix) {
        switch (expression.steps[0].operatorCode) {
            case kOpIncrement:
                return PLSlotExpression::kStepIncrement;
            case kOpDecrement:
                return PLSlotExpression::kStepDecrement;
            default:
                return PLSlotExpression::kStepNone;
        }
    }
    if (expression.shape != PLSlotExpression::kShapeBinary)
        return PLSlotExpression::kStepNone;
    // The binary shape is given only after the right operand has been examined, so the pointer is
    // set and the operand is either a lone number or a bare local.
    const PLSlotExpression& right = *expression.steps[0].right;
    // A null rightLiteral says that the operand is a local. For `i < 10` it points at the value of
    // 10; for `i < n` it is null and rightSlot names the slot of n.
    expression.rightLiteral = right.literalOnly ? right.literal->GetValue() : nullptr;
    expression.rightSlot = right.slot;
    expression.rightPosition = right.position;
    const u32 operatorCode = expression.steps[0].operatorCode;
    // OrderOf is handed expression.order to fill, so the field belongs with kStepOrder and should
    // not be read for the other steps.
    if (OrderOf(operatorCode, expression.order))
        return PLSlotExpression::kStepOrder;
    if (operatorCode == kOpAddAssign)
        return PLSlotExpression::kStepAddAssign;
    if (operatorCode == kOpSubtractAssign)
        return PLSlotExpression::kStepSubtractAssign;
    return PLSlotExpression::kStepNone;
}

}  // namespace

// One translator serves one body and is used once. The scope stack, the slot counter and ok_ carry
// over from statement to statement, and a failure anywhere ends the translation as a whole: no
// part of a body is kept as usable.
class PLSlotTranslator {
public:
    PLSlotTranslator(PLContext& ctx, PLFunctionPrototype& prototype)
        : ctx_(ctx), prototype_(prototype) {}

    // Returns a new program that the caller takes over, also when the body cannot be translated.
    // Success is told by its usable field and not by a null pointer.
    PLSlotProgram* Translate();

private:
    struct Local {
        std::u16string name;
        u32 slot;
    };
    using Scope = std::vector<Local>;

    // Returns false so that callers can write `return Fail();`. Nothing sets ok_ back to true, so
    // a caller may ignore a failed result for a moment, finish its own bookkeeping and test ok_
    // afterwards.
    bool Fail() {
        ok_ = false;
        return false;
    }
    // A new slot for a name in the innermost scope; false when the scope
    // holds the name already (the token reader raises there).
    bool Declare(const std::u16string& name, u32& slot);
    // The slot of a visible local, or false.
    bool Find(const std::u16string& name, u32& slot) const;
    void OpenScope() { scopes_.emplace_back(); }
    // Closes the innermost scope into the release order of its frame.
    void CloseScope(PLSlotScope& scope);

    // Reads one operand at the cursor and reports its end through `end`. Callers move their own
    // cursor there, or drop the end where they go on from elsewhere. A null result means that ok_
    // is already false.
    std::unique_ptr<PLSlotExpression> Expression(PLCodeStream& stream, int minimumPrecedence,
                                                 u32& end, int depth);
    // Follows the resolved steps after a primary. `position` is where the primary ended, and `end`
    // is written only when the record's return step is reached.
    bool Steps(PLSlotExpression& expression, const Resolved& record, PLCodeStream& stream,
               u32 position, u32& end, int depth);
    bool List(PLCodeStream& stream, PLSlotList& list, int depth);
    std::unique_ptr<PLSlotStatement> Statement(PLCodeStream& stream, int depth);
    bool Branch(PLCodeStream& stream, PLSlotBody& body, PLSlotScope& scope, int depth);
    bool LoopBody(PLCodeStream& stream, PLSlotBody& body, PLSlotScope& scope, int depth);
    // The round group of an `if` or `while` and its condition.
    bool ConditionGroup(PLCodeStream& stream, PLSlotStatement& statement, int depth);
    bool Declarators(PLCodeStream& stream, PLSlotStatement& statement, int depth);
    bool TypeKeyword(u32 keyword, u32& index) const;

    PLContext& ctx_;
    PLFunctionPrototype& prototype_;
    // Innermost scope last. The first entry is the call's own scope, which holds the parameters
    // and the locals declared at the top level of the body.
    std::vector<Scope> scopes_;
    // Slots are handed out upwards and not given back when a scope closes. After one parameter, `{
    // int a; } { int b; }` puts a in slot 1 and b in slot 2, and the final count is 3.
    u32 slots_ = 0;
    bool ok_ = true;
};

// Only the innermost scope is searched for a duplicate, so a nested block may declare a name
// again. It gets a slot of its own and the outer one keeps its value.
bool PLSlotTranslator::Declare(const std::u16string& name, u32& slot) {
    Scope& scope = scopes_.back();
    for (const Local& local : scope) {
        if (local.name == name)
            return Fail();
    }
    // The bound covers parameters and the locals of every block together, because slots are not
    // reused. Slots 0 to 63 can be given out; the 65th name fails.
    if (slots_ >= kMaxSlots)
        return Fail();
    slot = slots_++;
    scope.push_back({name, slot});
    return true;
}

bool PLSlotTranslator::Find(const std::u16string& name, u32& slot) const {
    // Searching from the innermost scope outwards makes a redeclared name hide the outer one.
    // `slot` is left untouched when nothing is found.
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
        for (const Local& local : *scope) {
            if (local.name == name) {
                slot = local.slot;
                return true;
            }
        }
    }
    return false;
}

// Takes the innermost scope off the stack, so calls must pair with OpenScope in reverse order.
// Once closed, its names are no longer found by statements that follow.
void PLSlotTranslator::CloseScope(PLSlotScope& scope) {
    Scope locals = std::move(scopes_.back());
    scopes_.pop_back();
    // A scope's table keeps its names in order and releases them so.
    std::sort(locals.begin(), locals.end(),
              [](const Local& a, const Local& b) { return a.name < b.name; });
    // releaseOrder and names are filled side by side, so equal indexes speak of the same local.
    // With b declared in slot 0 and a in slot 1, the order becomes 1, 0 and the names a, b.
    for (const Local& local : locals) {
        scope.releaseOrder.push_back(local.slot);
        scope.names.push_back(local.name);
    }
}

bool PLSlotTranslator::TypeKeyword(u32 keyword, u32& index) const {
    // The subtraction maps a keyword to its cache index by distance, so the keywords from boolean
    // to double and the cache entries from kCacheBoolean on must stay in the same order. A type
    // inserted in one list needs the same place in the other.
    if (keyword == kKeywordVar)
        index = kCacheVar;
    else if (keyword >= kKeywordBoolean && keyword <= kKeywordDouble)
        index = kCacheBoolean + (keyword - kKeywordBoolean);
    else
        return false;
    // The index is written even when the class is not in the cache. The result must therefore be
    // tested before the index is used.
    return ctx_.GetCachedClass(index) != nullptr;
}

std::unique_ptr<PLSlotExpression> PLSlotTranslator::Expression(PLCodeStream& stream,
                                                               int minimumPrecedence, u32& end,
                                                               int depth) {
    if (depth > kMaxNesting) {
        Fail();
        return nullptr;
    }
    const Resolved* record = ctx_.ResolvedExpressionAt(stream, minimumPrecedence);
    if (!record) {
        Fail();
        return nullptr;
    }
    auto expression = std::make_unique<PLSlotExpression>();
    PLCode* token = record->primaryToken;
    expression->position = token->GetPosition();
    // This is the running cursor of the operand. It starts behind the primary, a prefix operator
    // moves it to the end of its own operand, and Steps carries it on from there.
    u32 position = record->afterPrimary;
    switch (record->primary) {
        case Resolved::kPrimaryLiteral:
            expression->primary = PLSlotExpression::kLiteral;
            expression->literal = static_cast<PLCodeLiteral*>(token);
            break;
        case Resolved::kPrimarySymbol: {
            auto* symbol = static_cast<PLCodeSymbol*>(token);
            expression->symbol = symbol;
            // The choice between slot and name is made with the scopes as they stand at this
            // token. In `x = 1; int x;` the first x is not yet declared, so it becomes a name and
            // not the slot given out later.
            expression->primary = Find(NameText(symbol), expression->slot)
                                      ? PLSlotExpression::kLocal
                                      : PLSlotExpression::kName;
            break;
        }
        case Resolved::kPrimaryThis:
            expression->primary = PLSlotExpression::kThis;
            break;
        case Resolved::kPrimaryPrefix: {
            expression->primary = PLSlotExpression::kPrefix;
            expression->operatorCode = record->primaryOperator;
            // A copy of the cursor is moved, so the caller's stream does not shift while the
            // operand is read.
            PLCodeStream operand(stream);
            operand.SetPosition(record->afterPrimary);
            // `position` is passed as the end to fill, so the steps that follow are checked
            // against the end of the prefixed operand and not against the operator.
            expression->operand =
                Expression(operand, record->primaryPrecedence, position, depth + 1);
            if (!expression->operand)
                return nullptr;
            break;
        }
        default:
            Fail();
            return nullptr;
    }
    if (!Steps(*expression, *record, stream, position, end, depth))
        return nullptr;
    // True for a number standing alone, such as `5`, and false for `5 + 1`, which has a step. An
    // enclosing binary step reads this flag, so it must be set before this expression is returned.
    expression->literalOnly = expression->primary == PLSlotExpression::kLiteral &&
                              expression->steps.empty() && end == record->afterPrimary &&
                              IsNumberCode(expression->literal->GetValue());
    // Short shapes exist only for expressions that begin with a local. `i` is a read, `i++` a
    // postfix and `i < 10` or `i < n` a binary. `i < n + 1` gets none of them, since its right
    // operand has a step of its own.
    if (expression->primary == PLSlotExpression::kLocal) {
        const auto& steps = expression->steps;
        if (steps.empty()) {
            expression->shape = PLSlotExpression::kShapeRead;
        } else if (steps.size() == 1 && steps[0].kind == PLSlotStep::kPostfix && steps[0].last) {
            expression->shape = PLSlotExpression::kShapePostfix;
        } else if (steps.size() == 1 && steps[0].kind == PLSlotStep::kBinary && steps[0].last &&
                   (steps[0].right->literalOnly ||
                    steps[0].right->shape == PLSlotExpression::kShapeRead)) {
            expression->shape = PLSlotExpression::kShapeBinary;
        }
        // Must follow the choice of shape, which IntegerStepOf goes by. It also copies the right
        // operand's details into this expression.
        expression->integerStep = IntegerStepOf(*expression);
    }
    return expression;
}

bool PLSlotTranslator::Steps(PLSlotExpression& expression, const Resolved& record,
                             PLCodeStream& stream, u32 position, u32& end, int depth) {
    const size_t count = record.steps.size();
    for (size_t i = 0; i < count; ++i) {
        const Resolved::Step& step = record.steps[i];
        // The resolved form hands a cursor it does not expect back to the
        // token reader: such a body is not translated.
        if (step.kind == Resolved::kStepTokens || step.position != position)
            return Fail();
        if (step.kind == Resolved::kStepReturn) {
            // The return step closes the operand here. Its position has just been compared with
            // the cursor, so `end` agrees with what was actually read.
            end = position;
            return true;
        }
        PLSlotStep slotStep;
        slotStep.operatorCode = step.operatorCode;
        // A provisional value: it stands for postfix and call steps, while a binary step
        // overwrites it with the end of its right operand.
        position = step.next;
        switch (step.kind) {
            case Resolved::kStepPostfix:
                slotStep.kind = PLSlotStep::kPostfix;
                break;
            case Resolved::kStepBinary: {
                slotStep.kind = PLSlotStep::kBinary;
                PLCodeStream right(stream);
                right.SetPosition(step.next);
                // The recursion finishes the right operand entirely, including its literalOnly and
                // shape, which the caller of Steps consults afterwards to pick the shape of the
                // whole expression.
                slotStep.right = Expression(right, step.precedence, position, depth + 1);
                if (!slotStep.right)
                    return false;
                break;
            }
            case Resolved::kStepCall: {
                slotStep.kind = PLSlotStep::kCall;
                PLCodeStream arguments(step.group);
                // An empty group skips the loop and gives a call without arguments. Each argument
                // is read with minimum precedence 1, as an initial value is, and the comma behind
                // it is taken here and not by the operand.
                while (!arguments.AtEnd()) {
                    u32 argumentEnd = 0;
                    auto argument = Expression(arguments, 1, argumentEnd, depth + 1);
                    if (!argument || slotStep.arguments.size() >= kMaxArguments)
                        return Fail();
                    slotStep.arguments.push_back(std::move(argument));
                    arguments.SetPosition(argumentEnd);
                    if (!arguments.AtEnd() && !arguments.MatchOperator(kOpComma))
                        return Fail();
                }
                break;
            }
            default:
                return Fail();
        }
        const Resolved::Step* next = i + 1 < count ? &record.steps[i + 1] : nullptr;
        // Set when the record returns directly behind this step. For `i++` the postfix step is
        // followed by the return step at the same position, so the step is the last one and the
        // short shape applies.
        slotStep.last = next && next->kind == Resolved::kStepReturn && next->position == position;
        expression.steps.push_back(std::move(slotStep));
    }
    // Reached when the record runs out of steps without a return step, so no end is known for the
    // operand.
    return Fail();
}

// Reads statements until the cursor is at its end, so the extent of the list is set by the stream
// passed in: a group's tokens or a range cut out for a loop body.
bool PLSlotTranslator::List(PLCodeStream& stream, PLSlotList& list, int depth) {
    list.owner = stream.GetOwner();
    while (ok_ && !stream.AtEnd()) {
        const u32 before = stream.Position();
        auto statement = Statement(stream, depth);
        // A statement that leaves the cursor where it was would be read again without end, so lack
        // of progress counts as failure.
        if (!statement || stream.Position() == before)
            return Fail();
        list.statements.push_back(std::move(statement));
    }
    return ok_;
}

bool PLSlotTranslator::ConditionGroup(PLCodeStream& stream, PLSlotStatement& statement, int depth) {
    statement.group = stream.MatchGroup(kBracketRound);
    if (!statement.group) {
        Fail();
        return false;
    }
    PLCodeStream head(statement.group);
    u32 end = 0;
    statement.condition = Expression(head, 0, end, depth + 1);
    return statement.condition != nullptr;
}

bool PLSlotTranslator::Branch(PLCodeStream& stream, PLSlotBody& body, PLSlotScope& scope,
                              int depth) {
    // Taken, the branch is run (ExecuteBlockOrStatement); not taken, it is
    // skipped (SkipStatement). Both must leave the cursor at one place.
    PLCodeStream skipped(stream);
    // Must be done before the stream is moved. It records where the statement ends when skipped,
    // for the comparison after the branch has been read.
    skipped.SkipStatement();
    OpenScope();
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly)) {
        body.list = std::make_unique<PLSlotList>();
        PLCodeStream inner(block);
        // The result is not tested because a failure is already held in ok_, and the scope still
        // has to be closed below.
        List(inner, *body.list, depth + 1);
    } else {
        // A single statement also runs in a scope of its own. In `if (a) int b = 1;` the local b
        // belongs to the branch and is not visible after it.
        body.single = Statement(stream, depth + 1);
        if (!body.single)
            Fail();
    }
    CloseScope(scope);
    // Even a branch that was read without failure is refused when the two cursors differ, because
    // the statement after it would otherwise depend on whether the condition held.
    return ok_ && stream.Position() == skipped.Position() ? true : Fail();
}

bool PLSlotTranslator::LoopBody(PLCodeStream& stream, PLSlotBody& body, PLSlotScope& scope,
                                int depth) {
    // TakeBody: a { } group, or the statement's extent by SkipStatement,
    // run as a list.
    body.list = std::make_unique<PLSlotList>();
    // The scope is opened once for the whole loop, so a local of the body has one fixed slot
    // however many rounds are run.
    OpenScope();
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly)) {
        PLCodeStream inner(block);
        List(inner, *body.list, depth + 1);
    } else {
        const u32 start = stream.Position();
        stream.SkipStatement();
        // The range holds only the tokens of the one statement. In `while (c) x = 1; y = 2;` the
        // list sees `x = 1;`, while `stream` already stands at `y`.
        PLCodeStream range(stream, start, stream.Position());
        range.SetPosition(range.GetBase());
        List(range, *body.list, depth + 1);
    }
    CloseScope(scope);
    return ok_;
}

bool PLSlotTranslator::Declarators(PLCodeStream& stream, PLSlotStatement& statement, int depth) {
    // DeclareVariables: name [= value] {, name [= value]} and ; or the end.
    while (true) {
        PLCode* symbol = stream.MatchSymbol(nullptr);
        if (!symbol)
            return Fail();
        PLSlotDeclarator declarator;
        // The variable is defined before its initial value is read.
        if (!Declare(NameText(static_cast<PLCodeSymbol*>(symbol)), declarator.slot))
            return false;
        if (stream.MatchOperator(kOpAssign)) {
            u32 end = 0;
            // As the name is already declared, `int a = a;` reads the new slot of a on the right
            // and not an outer a. Without `=` the initial value stays null.
            declarator.initial = Expression(stream, 1, end, depth + 1);
            if (!declarator.initial)
                return false;
            stream.SetPosition(end);
        }
        statement.declarators.push_back(std::move(declarator));
        if (stream.MatchOperator(kOpComma))
            continue;
        // The semicolon is consumed here, so in a for head the cursor comes to stand at the
        // condition.
        if (!stream.AtEnd() && !stream.MatchOperator(kOpSemicolon))
            return Fail();
        return true;
    }
}

// Reads one statement and leaves the cursor behind it, including an ending semicolon where there
// is one. Null means that ok_ is false. The cursor may then be anywhere, as the body is given up.
std::unique_ptr<PLSlotStatement> PLSlotTranslator::Statement(PLCodeStream& stream, int depth) {
    if (depth > kMaxNesting) {
        Fail();
        return nullptr;
    }
    PLCode* token = stream.Peek(0);
    if (!token) {
        Fail();
        return nullptr;
    }
    auto statement = std::make_unique<PLSlotStatement>();
    statement->position = token->GetPosition();
    if (token->GetKind() != kCodeControl) {
        if (PLCodeStream::IsOperator(token, kOpSemicolon)) {
            stream.Skip();
            statement->kind = PLSlotStatement::kEmpty;
            return statement;
        }
        statement->kind = PLSlotStatement::kExpression;
        if (token->GetKind() == kCodeSymbol) {
            // What follows the name decides how a class of that name would
            // read the statement: these all raise that no name is declared.
            PLCode* after = stream.Peek(1);
            // `x = 1`, `x(2)` and a lone `x` pass; `A b` and `a < b` at the start of a statement
            // do not. The test does not apply to conditions, so `while (a < b)` can still be
            // translated.
            const bool plain =
                !after || PLCodeStream::IsGroup(after, kBracketRound) ||
                (after->GetKind() == kCodeOperator && !PLCodeStream::IsOperator(after, kOpMember) &&
                 !PLCodeStream::IsOperator(after, kOpScope) &&
                 !PLCodeStream::IsOperator(after, kOpLess));
            if (!plain) {
                Fail();
                return nullptr;
            }
            auto* symbol = static_cast<PLCodeSymbol*>(token);
            statement->symbol = symbol;
            statement->plainName = NameText(symbol).find_first_of(u".:") == std::u16string::npos;
            u32 slot = 0;
            statement->start = Find(NameText(symbol), slot) ? PLSlotStatement::kStartLocal
                                                            : PLSlotStatement::kStartName;
        }
        u32 end = 0;
        statement->expression = Expression(stream, 0, end, depth + 1);
        if (!statement->expression)
            return nullptr;
        // Marks statements such as `i++;` or `i += 2;` on a local. The name must be free of `.`
        // and `:`, and the expression must have one of the integer steps.
        statement->integerStatement =
            statement->start == PLSlotStatement::kStartLocal && statement->plainName &&
            statement->expression->integerStep != PLSlotExpression::kStepNone;
        stream.SetPosition(end);
        stream.SkipOptional(kOpSemicolon);
        return statement;
    }
    // The keyword is consumed before the switch, so each case starts with the cursor on what
    // follows it.
    stream.Skip();
    const u32 keyword = static_cast<PLCodeControl*>(token)->GetKeyword();
    switch (keyword) {
        case kKeywordReturn:
            statement->kind = PLSlotStatement::kReturn;
            // For `return;` and for a `return` that ends its stream, the expression stays null.
            if (!stream.MatchOperator(kOpSemicolon) && !stream.AtEnd()) {
                u32 end = 0;
                statement->expression = Expression(stream, 0, end, depth + 1);
                if (!statement->expression)
                    return nullptr;
                stream.SetPosition(end);
                stream.SkipOptional(kOpSemicolon);
            }
            return statement;
        case kKeywordIf: {
            statement->kind = PLSlotStatement::kIf;
            if (!ConditionGroup(stream, *statement, depth) ||
                !Branch(stream, statement->body, statement->bodyScope, depth))
                return nullptr;
            // The `else` goes to the nearest `if`: in `if (a) if (b) x(); else y();` the nested
            // call has consumed it before the outer one looks.
            if (stream.MatchKeyword(kKeywordElse)) {
                statement->hasElse = true;
                if (!Branch(stream, statement->otherBody, statement->otherScope, depth))
                    return nullptr;
            }
            return statement;
        }
        case kKeywordWhile: {
            statement->kind = PLSlotStatement::kWhile;
            if (!ConditionGroup(stream, *statement, depth) ||
                !LoopBody(stream, statement->body, statement->bodyScope, depth))
                return nullptr;
            return statement;
        }
        case kKeywordFor: {
            statement->kind = PLSlotStatement::kFor;
            statement->group = stream.MatchGroup(kBracketRound);
            if (!statement->group) {
                Fail();
                return nullptr;
            }
            PLCodeStream head(statement->group);
            // Catches `for (x in list)`. With a type in front, as in `for (int x in list)`, the
            // second token is x, and Declarators fails when it meets `in` in place of a comma or
            // semicolon.
            PLCode* second = head.Peek(1);
            if (second && second->GetKind() == kCodeSymbol &&
                NameText(static_cast<PLCodeSymbol*>(second)) == u"in") {
                Fail();
                return nullptr;
            }
            // The head's scope lies outside the body's, so its variables are visible in the
            // condition, the step and the body. Failures below return without closing it, which
            // leaves a surplus entry on the stack of a translation that is given up anyway.
            OpenScope();
            PLCode* first = head.Peek(0);
            // kKeywordCount stands for "no keyword", so an empty head or one that begins with
            // another kind of token falls outside the type range.
            const u32 firstKeyword = first && first->GetKind() == kCodeControl
                                         ? static_cast<PLCodeControl*>(first)->GetKeyword()
                                         : kKeywordCount;
            if (firstKeyword >= kKeywordBoolean && firstKeyword <= kKeywordDouble &&
                TypeKeyword(firstKeyword, statement->typeIndex)) {
                head.Skip();
                statement->forDeclares = true;
                // Array types such as `int[] a` are left to the token reader. So is a head that
                // begins with an expression, like `for (i = 0; ...)`: without a type, only an
                // empty first part is accepted.
                if (PLCodeStream::IsGroup(head.Peek(0), kBracketSquare) ||
                    !Declarators(head, *statement, depth + 1)) {
                    Fail();
                    return nullptr;
                }
            } else if (!head.MatchOperator(kOpSemicolon)) {
                Fail();
                return nullptr;
            }
            const u32 conditionStart = head.Position();
            if (!head.AtEnd() && !PLCodeStream::IsOperator(head.Peek(0), kOpSemicolon)) {
                u32 end = 0;
                statement->condition = Expression(head, 0, end, depth + 1);
                if (!statement->condition)
                    return nullptr;
            }
            // The cursor is put back and moved by SkipExpression, so the step starts where
            // skipping the condition ends and not at the end that Expression reported.
            head.SetPosition(conditionStart);
            ctx_.SkipExpression(head, 0);
            head.SkipOptional(kOpSemicolon);
            // The step is read before the body's scope is opened, so it cannot see locals declared
            // inside the body, although they stand in the same loop. An absent step stays null.
            if (!head.AtEnd()) {
                u32 end = 0;
                statement->step = Expression(head, 0, end, depth + 1);
                if (!statement->step)
                    return nullptr;
            }
            if (!LoopBody(stream, statement->body, statement->bodyScope, depth)) {
                return nullptr;
            }
            // Closed only after the body has been read, since the body's names are looked up
            // through this scope too.
            CloseScope(statement->headScope);
            return statement;
        }
        case kKeywordVar:
        case kKeywordBoolean:
        case kKeywordByte:
        case kKeywordShort:
        case kKeywordChar:
        case kKeywordInt:
        case kKeywordLong:
        case kKeywordFloat:
        case kKeywordDouble: {
            statement->kind = PLSlotStatement::kDeclare;
            PLCode* name = stream.Peek(0);
            // Declarations of the form `int[] a` and `int f(...)` are refused before Declarators
            // takes a slot for the name.
            if (!TypeKeyword(keyword, statement->typeIndex) ||
                PLCodeStream::IsGroup(name, kBracketSquare) || !name ||
                name->GetKind() != kCodeSymbol ||
                PLCodeStream::IsGroup(stream.Peek(1), kBracketRound) ||
                !Declarators(stream, *statement, depth)) {
                Fail();
                return nullptr;
            }
            return statement;
        }
        // Keywords without a case above end the translation, so support for a new statement needs
        // a case here and, if it has blocks, one in LinkScopes.
        default:
            Fail();
            return nullptr;
    }
}

namespace {

// Links each block's scope to the scope of the frame below it: the
// enclosing block's, a for head's or the call's.
void LinkScopes(PLSlotStatement& statement, const PLSlotScope* outer);

// The links are plain pointers into the statements. They hold because each statement and the
// program itself are allocated separately and stay in place when a list grows.
void LinkScopes(PLSlotBody& body, PLSlotScope& scope, const PLSlotScope* outer) {
    scope.outer = outer;
    if (body.list) {
        for (const auto& statement : body.list->statements)
            LinkScopes(*statement, &scope);
    } else if (body.single) {
        LinkScopes(*body.single, &scope);
    }
}

void LinkScopes(PLSlotStatement& statement, const PLSlotScope* outer) {
    switch (statement.kind) {
        case PLSlotStatement::kIf:
            LinkScopes(statement.body, statement.bodyScope, outer);
            if (statement.hasElse)
                LinkScopes(statement.otherBody, statement.otherScope, outer);
            return;
        case PLSlotStatement::kWhile:
            LinkScopes(statement.body, statement.bodyScope, outer);
            return;
        case PLSlotStatement::kFor:
            // The head's scope sits between the loop body and the surrounding scope, so the chain
            // from the body runs body, head, outer.
            statement.headScope.outer = outer;
            LinkScopes(statement.body, statement.bodyScope, &statement.headScope);
            return;
        default:
            return;
    }
}

}  // namespace

// The early returns leave `usable` as the constructor set it, so a fresh PLSlotProgram must start
// out not usable.
PLSlotProgram* PLSlotTranslator::Translate() {
    auto* program = new PLSlotProgram;
    PLParenthesis* body = prototype_.GetBody();
    if (!body || prototype_.IsVariadic() || HoldsForeignTokens(body, 0))
        return program;
    OpenScope();
    // Parameters are declared first and in order, so parameter i has slot i. The top level of the
    // body shares their scope, and a local there with a parameter's name makes the translation
    // fail.
    for (u32 i = 0; i < prototype_.GetParameterCount(); ++i) {
        const SSystem::SString* name = prototype_.GetParameterName(i);
        u32 slot = 0;
        if (!name || !Declare(std::u16string(name->GetText(), name->GetLength()), slot))
            return program;
    }
    PLCodeStream stream(body);
    if (!List(stream, program->body, 0))
        return program;
    CloseScope(program->callScope);
    program->slotCount = slots_;
    program->usable = ok_;
    if (ok_) {
        // Done once the whole tree exists and only for a usable program, with the call's scope as
        // the outermost link.
        for (const auto& statement : program->body.statements)
            LinkScopes(*statement, &program->callScope);
    }
    return program;
}

// Null tells the caller to use the token reader, whether the body cannot be translated or was not
// attempted this time. Only a finished attempt is published, and a failed one too, so that body is
// not translated again on each call.
const PLSlotProgram* TranslateSlotProgram(PLContext& ctx, PLFunctionPrototype& prototype) {
    PLBodyForm* form = prototype.GetBodyForm();
    if (!form) {
        // The reading recurses: only with room on the stack (else the
        // token reader runs this call, and a later one translates).
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uintptr_t floor = nesting_detail::tNesting.stackFloor;
        // The test for UINTPTR_MAX has to come first: adding 64 KiB to it would wrap round to
        // 65535, and nearly any stack address would then seem to have room.
        if (floor == UINTPTR_MAX || here < floor + kTranslationStack || ctx.HasPendingException())
            return nullptr;
        PLSlotTranslator translator(ctx, prototype);
        // The pointer that PublishBodyForm hands back is used from here on, not the one given to
        // it.
        form = prototype.PublishBodyForm(translator.Translate());
    }
    auto* program = static_cast<const PLSlotProgram*>(form);
    return program->usable ? program : nullptr;
}

}  // namespace Pellion
