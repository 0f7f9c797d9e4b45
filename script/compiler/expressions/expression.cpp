// CompileExpression: the operator-precedence parser of the expression
// compiler. Primaries, then the loop over postfix, binary and special
// operators, calls and subscripts.
#include <memory>

#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pair_result_parts.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// The basic type keywords are tested as one contiguous range, both ends included, so a type
// keyword placed outside kKeywordBoolean to kKeywordDouble would not be taken for a type.
bool IsTypeKeyword(u32 keyword) {
    return keyword >= kKeywordBoolean && keyword <= kKeywordDouble;
}

// Failure takes two forms here. Setting stopped without a message gives the function up to the
// interpreter, for script that is valid but not compiled; RaiseError reports script that is wrong.
// Callers see false in both cases.
bool CompileKeyword(PLCompiler& c, Operand& operand, PLCodeStream& stream, u32 keyword) {
    if (keyword == kKeywordFunction) {
        c.stopped = 1;  // function literals are not compiled
        return false;
    }
    if (keyword == kKeywordThis) {
        if (!c.thisVariable) {
            // Without a this class the object is known only at run time
            // (none at all raises there, when the expression runs): the
            // function stays interpreted.
            c.stopped = 1;
            return false;
        }
        MakeVariableReference(c, operand, c.thisVariable);
        // In a const function `this` carries the const modifier, so the code that later uses the
        // operand can tell that the object is not to be changed.
        if (c.function.flags & PLCompiler::kFunctionConst)
            operand.attributes |= PLCompiler::kModifierConst;
        return true;
    }
    if (keyword == kKeywordSuper)
        return c.CompileSuper(operand, stream);
    if (IsTypeKeyword(keyword)) {
        // The keyword's distance from kKeywordBoolean is added to kCacheBoolean, so the cached
        // classes must stand in the same order as the keywords: the third type keyword takes the
        // third cached class.
        PLClass* cls = c.GetCachedClass(kCacheBoolean + (keyword - kKeywordBoolean));
        if (!cls) {
            SSystem::SString message(kKeywordTexts[keyword]);
            message += u" は定義されていない基本型です";
            c.RaiseError(message);
            return false;
        }
        // The cache keeps its own reference, so one more is taken for the operand's constant.
        // CompileSubscriptGroup does the same for an array class.
        cls->AddRef();
        MakeConstant(c, operand, cls);
        return true;
    }
    c.RaiseError(u"数式中に不正な予約語が含まれています");
    return false;
}

bool CompileGroupPrimary(PLCompiler& c, Operand& operand, PLCodeStream& stream,
                         PLParenthesis* group) {
    if (group->GetBracket() != kBracketRound) {
        c.stopped = 1;  // array and object literals are not compiled
        return false;
    }
    PLCodeStream inner(group);
    if (!c.CompileExpression(operand, inner, 0))
        return false;
    // Only a group that comes to a constant class is a cast. Any other value is already complete
    // in the operand and is returned as it stands.
    PLClass* cls = ConstantClass(operand);
    if (!cls)
        return true;
    // A parenthesised type: a cast of the next operand.
    cls->AddRef();
    // ResetOperand drops the constant through which the class was reached, and the cast needs the
    // class after a whole further operand has been compiled. The holder keeps it alive until then
    // on every return path.
    PLObjectHolder hold(cls, c.context);
    ResetOperand(c, operand);
    // Level 15 is also what a prefix operator uses: a binary operator whose table value is 15 or
    // less is left in the stream, so the cast covers only the operand before it. Calls and
    // subscripts are not compared with the level and are applied before the cast.
    if (!c.CompileExpression(operand, stream, 15))
        return false;
    return c.CompileCast(operand, cls, true);
}

bool CompilePrimary(PLCompiler& c, Operand& operand, PLCodeStream& stream) {
    PLCode* token = stream.Next(0);
    if (!token) {
        c.RaiseError(u"数式の解釈中に文末に到達しました");
        return false;
    }
    c.context->SetCurrentIndex(token->GetPosition());
    // The interpreter reports an error at the last operand it read: the
    // code from here on answers this token's position.
    c.sourceIndex = token->GetPosition();
    c.module->AddSourcePosition(c.module->GetCodePosition(), c.sourceNode, c.sourceIndex);
    switch (token->GetKind()) {
        case kCodeLiteral: {
            PLObject* literal = static_cast<PLCodeLiteral*>(token)->GetValue();
            // A copy, so that folding never changes the code tree's value.
            MakeConstant(c, operand, literal ? literal->Clone(c.context) : nullptr);
            return !Failed(c);
        }
        case kCodeControl:
            return CompileKeyword(c, operand, stream,
                                  static_cast<PLCodeControl*>(token)->GetKeyword());
        case kCodeOperator: {
            const u32 op = static_cast<PLCodeOperator*>(token)->GetOperator();
            const PLOperatorInfo& info = kOperatorTable[op];
            // `new` is tested before the prefix flag because CompileNew reads its own operand from
            // the stream; the general path below would first compile an ordinary expression.
            if (op == kOpNew)
                return c.CompileNew(operand, stream);
            if (!(info.flags & kOpFlagPrefix)) {
                SSystem::SString message(OperatorText(op));
                message += u" 演算子には左辺が必要です";
                c.RaiseError(message);
                return false;
            }
            // The operand is compiled completely before the operator is applied, so a chain of
            // prefix operators recurses here and takes effect from the innermost outwards.
            if (!c.CompileExpression(operand, stream, 15))
                return false;
            return c.CompileUnary(operand, op);
        }
        case kCodeParenthesis:
            return CompileGroupPrimary(c, operand, stream, static_cast<PLParenthesis*>(token));
        case kCodeSymbol: {
            const SSystem::SString& name = static_cast<PLCodeSymbol*>(token)->GetName();
            return c.CompileSymbol(operand, NameOf(name));
        }
        default:
            c.RaiseError(u"内部エラー：未定義コードを解釈できません");
            return false;
    }
}

// `&&` and `||`: the right side runs only when the left does not decide.
// Both paths meet with the register cache written back and cleared.
bool CompileLogical(PLCompiler& c, Operand& left, PLCodeStream& stream, u32 op) {
    // The left truth value doubles as the result when the right side is skipped: `&&` jumps when
    // it is 0 and leaves 0, `||` jumps when it is not 0 and leaves it true.
    if (!c.ToBoolean(left))
        return false;
    // The right side's truth is moved into this same register later, so it must be a temporary. A
    // register of the cache stands for a variable and would not survive the Flush below.
    if (left.registerIsCache || !c.IsTemporary(left.reg))
        c.UnpinToTemporary(left);
    c.Flush();
    const u32 skip = op == kOpLogicalAnd ? c.module->EmitForwardConditionalNotJump(left.reg)
                                         : c.module->EmitConditionalJump(left.reg, 0);
    Operand right(&c);
    // Passing the operator's own level makes equal operators group to the left: in `a && b && c`
    // the right side stops at the second `&&`, which the caller's loop then applies to the result
    // of the first.
    if (!c.CompileExpression(right, stream, kOperatorTable[op].binary)) {
        c.FreeOperand(right);
        return false;
    }
    if (!c.ToBoolean(right)) {
        c.FreeOperand(right);
        return false;
    }
    c.module->EmitMove(left.reg, right.reg);
    c.FreeOperand(right);
    // The write-backs belong to the right side alone, so they are emitted before the jump target
    // is set. The skipping path was flushed before its jump and lands behind them.
    c.Flush();
    c.module->PatchJump(skip, c.module->GetCodePosition());
    return !Failed(c);
}

bool CompilePostfix(PLCompiler& c, Operand& operand, u32 op) {
    // The old value must be copied before CompileUnary changes the variable. For a postfix
    // increment of a variable holding 5, the copy keeps 5, the variable becomes 6, and the copy
    // then replaces the operand as the value of the expression. A number pair is copied as a real.
    Operand copy(&c);
    const bool pair = operand.numberPair == PLCompiler::kNumberPairVariable;
    if (pair ? !c.CopyNumberPairAsReal(copy, operand.variable) : !c.CloneValue(copy, operand)) {
        c.FreeOperand(copy);
        return false;
    }
    if (!c.CompileUnary(operand, op)) {
        c.FreeOperand(copy);
        return false;
    }
    c.FreeOperand(operand);
    c.MoveOperand(operand, copy);
    return !Failed(c);
}

// `keepPairResult`: the call is the whole right side of an assignment to a
// pair variable, which takes a result that may be an object as it is.
bool CompileCallGroup(PLCompiler& c, Operand& operand, PLParenthesis* group, bool keepPairResult) {
    PLObject* constant = ConstantValue(operand);
    const bool knownFunction = constant && constant->GetTypeCode() == kTypeFunction;
    if (!knownFunction && !(IsObjectValue(operand) && IsFunctionClass(c, operand.valueClass))) {
        c.RaiseError(u"関数ではないオブジェクトの関数呼び出しです");
        c.stopped = 1;
        return false;
    }
    // The object of the call, taken before the arguments free it.
    std::unique_ptr<Operand> thisOperand = std::move(c.pendingThis);
    // A call without an object still gets a `this` operand, the null pointer, so both call paths
    // below can rely on having one.
    if (!thisOperand) {
        thisOperand = std::make_unique<Operand>(&c);
        MakeConstant(c, *thisOperand, c.context->NewPointer(nullptr, nullptr));
    }
    PLCompiler::OperandList arguments;
    // A Math function takes a number pair's value; the other calls refuse
    // the pairs (CompileCall, CompileCallObject).
    bool ok = c.CompileArguments(group, arguments, true);
    // The result is built in an operand of its own because CompileCallObject still needs the
    // callee while compiling the call. It replaces the callee only after the arguments and `this`
    // have been freed.
    Operand result(&c);
    if (ok) {
        if (knownFunction) {
            auto* function = static_cast<PLFunctionObject*>(constant);
            // ResetOperand releases the constant that refers to the function, so a reference is
            // held across the call's compilation. The virtual flag is read first for the same
            // reason.
            function->AddRef();
            PLObjectHolder hold(function, c.context);
            const bool isVirtual = operand.isVirtual != 0;
            ResetOperand(c, operand);
            // The flag is set only after the arguments are compiled and cleared right after the
            // call, so calls nested in the arguments do not inherit it.
            c.keepPairResult = keepPairResult ? 1 : 0;
            ok = c.CompileCall(thisOperand.get(), function, isVirtual, arguments, true, result);
            c.keepPairResult = 0;
        } else {
            ok = c.CompileCallObject(operand, thisOperand.get(), arguments, result);
        }
    }
    // This cleanup runs on success and failure alike, including for arguments compiled before a
    // later one failed.
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    c.FreeOperand(*thisOperand);
    ResetOperand(c, operand);
    c.MoveOperand(operand, result);
    return ok && !Failed(c);
}

bool CompileSubscriptGroup(PLCompiler& c, Operand& operand, PLParenthesis* group) {
    // An empty `[]` after a class names its array class and emits no code. The operand is again a
    // constant class, so a further `[]` makes an array class of that one. With an index inside the
    // brackets, even a class goes on to CompileSubscript.
    PLClass* cls = ConstantClass(operand);
    if (cls && group->GetChildren().GetLength() == 0) {
        PLClass* arrayClass = c.context->GetMachine()->GetArrayClass(cls, 1);
        if (!arrayClass)
            return false;
        arrayClass->AddRef();
        ResetOperand(c, operand);
        MakeConstant(c, operand, arrayClass);
        return true;
    }
    Operand index(&c);
    PLCodeStream inner(group);
    if (!c.CompileExpression(index, inner, 0)) {
        c.FreeOperand(index);
        return false;
    }
    const bool ok = c.CompileSubscript(operand, index);
    c.FreeOperand(index);
    return ok;
}

// True when the operand at this precedence ends before what follows (as
// CompileExpression's loop ends there).
bool OperandEndsHere(PLCodeStream& stream, int precedence) {
    // These tests must stay in step with the loop in CompileExpression. In `p = f(x) + 1` the `+`
    // binds tighter than the assignment, so the operand does not end after the call; a following
    // group, as in `f(x)(y)`, also continues it.
    if (stream.AtEnd())
        return true;
    PLCode* next = stream.Peek(0);
    if (!next || next->GetKind() != kCodeOperator)
        return false;
    const PLOperatorInfo& info = kOperatorTable[static_cast<PLCodeOperator*>(next)->GetOperator()];
    if (info.flags & kOpFlagPostfix)
        return precedence >= info.postfix;
    return (info.flags & kOpFlagBinary) && info.binary <= precedence;
}

// True when what follows is one literal or name ending the operand at
// this precedence: its value has no effect and cannot raise.
bool PlainValueFollows(PLCodeStream stream, int precedence) {
    // The stream is passed by value, so reading ahead here leaves the caller's position where it
    // was.
    PLCode* first = stream.Next(0);
    if (!first || (first->GetKind() != kCodeLiteral && first->GetKind() != kCodeSymbol))
        return false;
    if (stream.AtEnd())
        return true;
    PLCode* next = stream.Peek(0);
    if (!next || next->GetKind() != kCodeOperator)
        return false;
    const PLOperatorInfo& info = kOperatorTable[static_cast<PLCodeOperator*>(next)->GetOperator()];
    return (info.flags & kOpFlagBinary) && !(info.flags & kOpFlagPostfix) &&
           info.binary <= precedence;
}

// The interpreter takes the place of an assignment before its value: a
// memory cell that refuses the access refuses it before the value's calls
// and messages. The cell is read once here so that its refusal comes first.
void ProbeAssignedCell(PLCompiler& c, const Operand& place) {
    // Only a machine value in memory, reached through a register, is probed. Variables, object
    // values and places without an access kind are passed over, and without bounds checks there is
    // no refusal to bring forward.
    if (!place.accessKind || !place.isReference || place.isVariable || place.valueType < 0 ||
        place.reg < 0 || (c.options & PLCompiler::kOptionNoBoundChecks))
        return;
    // The start position is taken before the load so that NoteAccess can tie the emitted load to
    // this place. The loaded value itself is not used.
    const u32 start = c.module->GetCodePosition();
    c.module->EmitLoad(Reg::kAcc, PLCompiler::WidthOfType(place.valueType, place.isPointer != 0),
                       static_cast<u32>(place.reg), place.displacement);
    c.NoteAccess(place, start);
}

bool CompileBinaryOperator(PLCompiler& c, Operand& operand, PLCodeStream& stream, u32 op) {
    const PLOperatorInfo& info = kOperatorTable[op];
    // These operators leave before the right operand is compiled below, because each reads what
    // follows in its own way: the logical and conditional ones need jumps around it.
    if (op == kOpLogicalAnd || op == kOpLogicalOr)
        return CompileLogical(c, operand, stream, op);
    if (op == kOpMember || op == kOpScope)
        return c.CompileMemberAccess(operand, stream, op);
    if (op == kOpConditional)
        return c.CompileConditional(operand, stream);
    if (info.flags & kOpFlagSpecial) {
        SSystem::SString message(u"内部エラー：");
        message += OperatorText(op);
        message += u" は未定義の特殊演算子です";
        c.RaiseError(message);
        return false;
    }
    if (op != kOpMemberPointer)
        c.FreePendingThis();
    Operand right(&c);
    // Taking one off lets an operator of the same level join the right side. With a table value of
    // 3, say, `a = b = c` compiles the right side at 2, so the second `=` is not stopped and is
    // done first; a left-associative operator would pass 3 and stop there.
    const int precedence = info.binary - ((info.flags & kOpFlagRightAssociative) ? 1 : 0);
    const bool assignment = op >= kOpAssign && op <= kOpShiftRightAssign;
    if (assignment && !PlainValueFollows(stream, precedence))
        ProbeAssignedCell(c, operand);
    // Only the right side of an assignment to a pair variable may keep a
    // call's pair result as it is.
    const PLCodeStream* outerStream = c.pairResultStream;
    const int outerPrecedence = c.pairResultPrecedence;
    const bool toPair = assignment && operand.numberPair == PLCompiler::kNumberPairVariable;
    // For any operator but an assignment to a pair the stream is cleared, so in `p = q + f(x)` the
    // call on the right of `+` is not taken for the whole right side. The outer setting is put
    // back before the failure test, so it is restored on both outcomes.
    c.pairResultStream = toPair ? &stream : nullptr;
    c.pairResultPrecedence = precedence;
    const bool compiled = c.CompileExpression(right, stream, precedence);
    c.pairResultStream = outerStream;
    c.pairResultPrecedence = outerPrecedence;
    if (!compiled) {
        c.FreeOperand(right);
        return false;
    }
    // A result that may be an object goes straight into a pair variable and the assignment is then
    // finished. Anywhere else it must be boxed first, since CompileBinary below is to get one
    // ordinary value.
    if (right.pairMayBeObject) {
        const bool ok = toPair ? c.AssignMaybeObjectPair(operand, right, op)
                               : BoxMaybeObjectPair(c, right, right.valueClass);
        if (!ok || toPair) {
            c.FreeOperand(right);
            return ok;
        }
    }
    const bool ok = c.CompileBinary(operand, right, op);
    c.FreeOperand(right);
    return ok;
}

}  // namespace

// Compiles one primary and then applies to it, from left to right, everything that binds tighter
// than minimumPrecedence. The first operator that does not is left unread for the caller, whose
// own loop or separator test continues from it. The operand is both the input and the result of
// each step.
bool PLCompiler::CompileExpression(Operand& operand, PLCodeStream& stream, int minimumPrecedence) {
    // An object remembered for a call belongs to the callee just before the call's group, so it is
    // dropped when a new expression starts. CompileCallGroup therefore takes it over before
    // compiling arguments.
    FreePendingThis();
    if (!CompilePrimary(*this, operand, stream) || Failed(*this))
        return false;
    while (!stream.AtEnd()) {
        PLCode* token = stream.Peek(0);
        bool ok = true;
        if (token->GetKind() == kCodeOperator) {
            const u32 op = static_cast<PLCodeOperator*>(token)->GetOperator();
            const PLOperatorInfo& info = kOperatorTable[op];
            if (info.flags & kOpFlagPostfix) {
                if (minimumPrecedence >= info.postfix)
                    break;
                // The token is skipped only once it is certain to be used here; the handlers
                // expect the stream to stand just behind it.
                stream.Skip();
                ok = CompilePostfix(*this, operand, op);
            } else if (!(info.flags & kOpFlagBinary)) {
                RaiseError(u"数式の書式エラー：単項演算子の用法が不正です");
                return false;
            } else {
                if (info.binary <= minimumPrecedence)
                    break;
                stream.Skip();
                ok = CompileBinaryOperator(*this, operand, stream, op);
            }
        } else if (PLCodeStream::IsGroup(token, kBracketRound)) {
            // Groups are not weighed against minimumPrecedence, so they attach to the nearest
            // operand at every level: `-a[0]` negates the element. Skipping first also lets
            // OperandEndsHere look at what follows the call.
            stream.Skip();
            // The address comparison rules out calls inside brackets or arguments, which read from
            // a stream of their own. The level rules out an operand nested deeper in the same
            // stream, such as that of a prefix operator.
            const bool wholeRightSide = pairResultStream == &stream &&
                                        minimumPrecedence == pairResultPrecedence &&
                                        OperandEndsHere(stream, minimumPrecedence);
            ok = CompileCallGroup(*this, operand, static_cast<PLParenthesis*>(token),
                                  wholeRightSide);
        } else if (PLCodeStream::IsGroup(token, kBracketSquare)) {
            stream.Skip();
            ok = CompileSubscriptGroup(*this, operand, static_cast<PLParenthesis*>(token));
        } else if (PLCodeStream::IsGroup(token, kBracketCurly)) {
            RaiseError(u"数式の書式エラー：{} 括弧が不正です");
            return false;
        } else {
            RaiseError(u"数式の書式エラー：項間に演算子がありません");
            return false;
        }
        if (!ok || Failed(*this))
            return false;
    }
    return !Failed(*this);
}

bool PLCompiler::CompileArguments(PLParenthesis* group, OperandList& arguments,
                                  bool numberPairArguments) {
    PLCodeStream stream(group);
    while (!stream.AtEnd()) {
        auto argument = std::make_unique<Operand>(this);
        // Level 1 makes the argument end at a comma, which stays in the stream for MatchOperator
        // below. An argument that fails is freed here, while those already in the list remain for
        // the caller to free.
        if (!CompileExpression(*argument, stream, 1) ||
            (!numberPairArguments && RefuseNumberPair(*argument))) {
            FreeOperand(*argument);
            return false;
        }
        arguments.push_back(std::move(argument));
        // An empty group gives an empty list, and the last argument needs no comma after it.
        if (stream.AtEnd())
            break;
        if (!stream.MatchOperator(kOpComma)) {
            RaiseError(u"引数が ',' で区切られていません");
            return false;
        }
    }
    return true;
}

}  // namespace Pellion
