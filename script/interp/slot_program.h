// PLSlotProgram: a function body read once into statements and expressions
// whose local variables live in numbered slots of the call instead of the
// frames' name tables. The body is translated on its first run
// (slot_translate.cpp) only when everything in it can be replayed exactly
// as the token reader runs it: the same value operations in the same
// order, the same nesting guards (so the same steps and depth), positions,
// messages and releases. Anything else (closures, `with`, member steps,
// casts, && and ||, try, ...) leaves the body to the token reader.
// slot_run.cpp runs a program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "script/builtins/number.h"
#include "script/class/function_prototype.h"

namespace Pellion {

class PLCode;
class PLCodeLiteral;
class PLContext;
class PLNamespace;
class PLObject;
class PLCodeSymbol;
class PLParenthesis;

struct PLSlotExpression;

// An operator, call or postfix step after the first term, as the resolved
// form replays it.
struct PLSlotStep {
    enum Kind : u8 { kPostfix, kBinary, kCall };
    Kind kind = kPostfix;
    // The step after this one returns the expression's value.
    bool last = false;
    u32 operatorCode = 0;
    std::unique_ptr<PLSlotExpression> right;                   // kBinary
    std::vector<std::unique_ptr<PLSlotExpression>> arguments;  // kCall
};

struct PLSlotExpression {
    enum Primary : u8 { kLiteral, kLocal, kName, kThis, kPrefix };
    Primary primary = kLiteral;
    u32 position = 0;                           // the first term's token
    u32 slot = 0;                               // kLocal
    PLCodeLiteral* literal = nullptr;           // kLiteral
    PLCodeSymbol* symbol = nullptr;             // kLocal, kName
    u32 operatorCode = 0;                       // kPrefix
    std::unique_ptr<PLSlotExpression> operand;  // kPrefix
    // A literal and nothing after it: lent to a number's operation.
    bool literalOnly = false;
    std::vector<PLSlotStep> steps;
    // The shapes a run without a step budget may take in fewer steps of its
    // own (slot_run.cpp): a slot read alone, or with one postfix step, or
    // with one operator whose right operand is a slot read or a literal.
    enum Shape : u8 { kShapeOther, kShapeRead, kShapePostfix, kShapeBinary };
    Shape shape = kShapeOther;
    // What a short shape does to an Integer variable in its slot, taken on
    // the Integer's own cores when the values allow (slot_run.cpp): an
    // order test (`order`), a += or -=, a ++ or --. kStepNone: anything else.
    enum IntegerStep : u8 {
        kStepNone,
        kStepOrder,
        kStepAddAssign,
        kStepSubtractAssign,
        kStepIncrement,
        kStepDecrement
    };
    IntegerStep integerStep = kStepNone;
    PLNumberOrder order = kOrderLess;
    // With a binary step: its right operand as that step reads it, a
    // literal's value (lent; null for a slot) or else a slot, and its
    // position.
    PLObject* rightLiteral = nullptr;
    u32 rightSlot = 0;
    u32 rightPosition = 0;
    // kName: the value stamp of the machine's globals (GlobalValueStamp)
    // under which the name was last found to hold this program's own
    // function object; 0 for none. Threads that run the program share it
    // (std::atomic_ref).
    alignas(8) mutable u64 ownFunctionStamp = 0;
};

struct PLSlotStatement;

// A statement list run as ExecuteStatements runs one: the stream's owner
// is the current node while it runs.
struct PLSlotList {
    PLCode* owner = nullptr;
    std::vector<std::unique_ptr<PLSlotStatement>> statements;
};

// A frame the token reader pushes around a branch or loop body: the slots
// its scope would hold, in the order the scope releases them (by name).
struct PLSlotScope {
    std::vector<u32> releaseOrder;
    // The slots' names, in the same order (a frame dump writes them).
    std::vector<std::u16string> names;
    // The scope of the frame below this one in the same call; null for
    // the call's own.
    const PLSlotScope* outer = nullptr;
};

// A branch or loop body: ExecuteBlockOrStatement's curly list, or a single
// statement read from the enclosing stream.
struct PLSlotBody {
    std::unique_ptr<PLSlotList> list;
    std::unique_ptr<PLSlotStatement> single;
};

struct PLSlotDeclarator {
    u32 slot = 0;
    std::unique_ptr<PLSlotExpression> initial;  // may be null
};

struct PLSlotStatement {
    enum Kind : u8 { kEmpty, kExpression, kDeclare, kIf, kReturn, kFor, kWhile };
    // How an expression statement starts: the token reader asks whether
    // its first name is a class, then looks it up before the expression.
    enum Start : u8 { kStartOther, kStartLocal, kStartName };
    Kind kind = kEmpty;
    Start start = kStartOther;
    u32 position = 0;                // the statement's first token
    PLCodeSymbol* symbol = nullptr;  // kExpression with a name start
    // The name holds no '.' or ':', so a class of that name is looked up by
    // the machine alone.
    bool plainName = false;
    // A kStartLocal expression statement of a plain name whose expression
    // has an Integer step.
    bool integerStatement = false;
    std::unique_ptr<PLSlotExpression> expression;  // kExpression, kReturn (may be null)
    // kDeclare (and a for head's declaration): the class cache index of the
    // type keyword.
    u32 typeIndex = 0;
    std::vector<PLSlotDeclarator> declarators;
    // kIf, kFor, kWhile: the ( ) group and its condition (null: none).
    PLParenthesis* group = nullptr;
    std::unique_ptr<PLSlotExpression> condition;
    PLSlotBody body;       // kIf (taken), kFor, kWhile
    PLSlotBody otherBody;  // kIf with else
    bool hasElse = false;
    PLSlotScope bodyScope;   // the body's block frame
    PLSlotScope otherScope;  // the else branch's
    // kFor: whether the head declares, the step (null: none) and the head
    // frame's slots.
    bool forDeclares = false;
    std::unique_ptr<PLSlotExpression> step;
    PLSlotScope headScope;
};

class PLSlotProgram : public PLBodyForm {
public:
    // False: the body is left to the token reader.
    bool usable = false;
    u32 slotCount = 0;
    PLSlotList body;
    // The call frame's slots (parameters first), in release order.
    PLSlotScope callScope;
};

// The prototype's program, translated on first use (TranslateSlotProgram);
// null when the body is left to the token reader.
const PLSlotProgram* TranslateSlotProgram(PLContext& ctx, PLFunctionPrototype& prototype);
inline const PLSlotProgram* SlotProgramFor(PLContext& ctx, PLFunctionPrototype& prototype) {
    if (const PLBodyForm* form = prototype.GetBodyForm()) {
        const auto* program = static_cast<const PLSlotProgram*>(form);
        return program->usable ? program : nullptr;
    }
    return TranslateSlotProgram(ctx, prototype);
}

// A long held unboxed. A slot program's call may give an untyped parameter
// the 64-bit Integer an argument's `+` or `-` of Integers makes as the raw
// value instead (the element is this mark, its value in a side array);
// the callee's slot then holds the mark until the parameter is read as an
// object, when it becomes the Integer and the reference to it that binding
// the Integer would have made. Compared, never dereferenced.
inline PLObject* HeldLongMark() {
    alignas(16) static char mark;
    return reinterpret_cast<PLObject*>(&mark);
}

// A long held unboxed as a value in flight (the value is HeldLongMark()):
// the long Integer a + or - of Integers makes, or (`variable`) a parameter
// holding a long, handed over by `return`, which stands for the reference
// to the Integer that binding made.
struct PLHeldLong {
    bool set = false;
    bool variable = false;
    i64 value = 0;
};

// Runs a call of the prototype from its program, its frames pushed (the
// slot frame on top): binds the parameters, runs the body and lets the
// call's slots go (slot_run.cpp). `given`: the arguments are a slot
// program's own array, whose numbers' references the parameters may take.
// `givenLongs`: with `given`, the values of the arguments that are held
// long marks (null: none). `heldResult`: the caller takes a returned long
// held there (the return value then null) where the return class lets it
// through unconverted; null: it does not.
void RunSlotProgram(PLContext& ctx, const PLSlotProgram& program, PLFunctionPrototype* prototype,
                    PLObject** arguments, u32 count, bool given, const i64* givenLongs,
                    PLHeldLong* heldResult);

// The programs running on the context, the outermost call first.
class PLSlotRunner;
std::vector<const PLSlotRunner*> RunningSlotPrograms(const PLContext& ctx);
// The index of the slot frame the runner's call pushed.
u32 SlotFrameIndex(const PLSlotRunner& runner);
// What a frame dump shows for a running program: the scopes the token
// reader's frames would hold now, the call's first and then its open
// blocks' from the outermost, each a new scope holding the variables
// declared so far (one reference each, for the caller to let go).
void MakeSlotScopes(const PLSlotRunner& runner, std::vector<PLNamespace*>& scopes);

}  // namespace Pellion
