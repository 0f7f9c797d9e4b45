// PLContext: the execution context of the tree-walking interpreter. One
// context runs on one thread at a time; another thread may ask it to stop
// (RequestStop), which ends its loops, waits and monitor entries.
//
// It holds the frames and scopes, the current this and class, the source
// position, the pending script exception (the first raised wins), the
// return value, the control state of return/break/continue, and eleven
// release pools of at most 16 objects that recycle the small values.
//
// Every script layer works on a context, so it is declared here; this
// folder's context.cpp keeps that state (pools, frames, exception, return
// value). What needs the values, classes and scripts is the interpreter's,
// in script/interp: the factories and lookups (context.cpp), expressions
// (evaluate.cpp), statements (statements.cpp), declarations
// (declarations.cpp, struct_declarations.cpp), calls (call.cpp) and the
// raw-memory factories (memory_factories.cpp). It reaches its machine
// through PLMachineServices.
#pragma once

#include <atomic>
#include <vector>

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/parse/format_args.h"
#include "runtime/string/string.h"
#include "script/core/pl_object.h"
#include "script/core/reference.h"

namespace SSystem {
class SFileInterface;
class SParserErrorInterface;
class SStringParser;
class SSynchronism;
}  // namespace SSystem

namespace Pellion {

class PLArray;
class PLArrayBuffer;
class PLStructuredPointerClass;
class PLClass;
class PLCode;
class PLCodeStream;
class PLException;
class PLFunctionObject;
class PLFunctionPrototype;
class PLNamespace;
class PLParenthesis;
class PLPointer;
struct PLHeldLong;
class PLMachineServices;
class PLSlotRunner;
struct PLResolvedExpression;
struct PLClassHint;
struct PLScopeHints;

// Indexes of the class cache, in the machine's order.
enum PLClassCacheIndex : u32 {
    kCacheClass = 0,
    kCacheVar = 1,
    kCacheFunction = 2,
    kCacheBooleanClass = 3,
    kCacheInteger = 4,
    kCacheNumber = 5,
    kCacheString = 6,
    kCacheArray = 7,
    kCacheArrayBuffer = 8,
    kCacheException = 9,
    kCacheObject = 10,
    kCacheHashMap = 11,
    kCacheStructure = 12,
    kCacheBoolean = 13,
    kCacheByte = 14,
    kCacheShort = 15,
    kCacheChar = 16,
    kCacheInt = 17,
    kCacheLong = 18,
    kCacheFloat = 19,
    kCacheDouble = 20,
    kCacheFirstPointer = 21,  // Uint8Pointer .. Float64Pointer by element type
    kClassCacheSize = 30,
};

// Control states; any non-zero state stops a statement list.
enum PLControlState : i32 {
    kControlNormal = 0,
    kControlStop = 1,
    kControlReturn = 2,
    kControlBreak = 3,
    kControlContinue = 4,
};

// A call frame that holds its prototype's scope without a reference: the
// function the caller holds keeps the prototype, and the prototype keeps
// the scope. While the call runs it is on its thread's list, so that what
// would let the prototype's reference go first gives the frame one of its
// own (PLContext::KeepBorrowedScope).
struct PLScopeBorrow {
    PLContext* ctx = nullptr;
    u32 frame = 0;
    // Null when nothing is borrowed (or no longer).
    PLObject* scope = nullptr;
    PLScopeBorrow* outer = nullptr;
};

class PLContext : public SSystem::SObject {
    NBX_DECLARE_CLASS()
    // A function body's slot program (script/interp/slot_program.h) is read
    // and run with the token reader's own steps.
    friend class PLSlotTranslator;
    friend class PLSlotRunner;

public:
    class SArgList;

    struct Frame {
        PLFunctionPrototype* prototype;  // borrowed
        u8 boundary;                     // first frame of a call, Eval or Run
        // A block's scope not made yet: it is made when a variable is
        // defined in it or the scope chain is taken; until then it would be
        // empty, and a look-up passes an empty block scope as it passes none.
        u8 pendingScope;
        // The scope was made by this context for this frame and has not
        // been handed out (GetCurrentScope): only this context reaches its
        // table, so a look-up may read a variable in it without taking a
        // reference (BorrowVariable).
        u8 ownScope;
        // The scope is the call's prototype's, held by the prototype alone
        // while the call runs (a PLScopeBorrow names the frame): popping
        // the frame lets nothing go.
        u8 borrowedScope;
        PLObject* scope;       // one reference unless borrowed, may be null
        PLObject* thisObject;  // one reference, may be null
        u32 access;            // access level granted to lookups
    };

    // Pool capacity per type code.
    static constexpr u32 kPoolCapacity = 16;

    PLContext(PLMachineServices* machine, PLObject* owner);
    ~PLContext() override;
    PLContext(const PLContext&) = delete;
    PLContext& operator=(const PLContext&) = delete;

    // ---- virtual operations ----
    virtual PLObject* Eval(const SSystem::SString& text, PLObject* thisObject,
                           SSystem::SParserErrorInterface* errors);
    virtual PLObject* Run(PLFunctionObject* function, PLObject* thisObject, PLObject** arguments,
                          u32 count, SSystem::SParserErrorInterface* errors);
    // 0 with the texts of the position, 1 when it lies in no script.
    virtual int GetErrorPosition(SSystem::SString& file, SSystem::SString& lineText, u32& index,
                                 int& line);
    virtual int GetCurrentPosition(SSystem::SString& file, SSystem::SString& lineText, u32& index,
                                   int& line);
    virtual PLObject* CallWithArray(PLFunctionObject* function, PLObject* thisObject,
                                    PLObject* array, bool convertThis, bool* matched);
    virtual PLObject* InvokePrototype(PLFunctionPrototype* prototype, PLObject* thisObject,
                                      PLObject** arguments, u32 count, bool convertThis);
    virtual PLObject* CallFunction(PLFunctionObject* function, PLObject* thisObject,
                                   PLObject** arguments, u32 count, bool convertThis,
                                   bool* matched);
    virtual PLObject* CallMethod(PLObject* object, PLName name, PLObject** arguments, u32 count,
                                 bool convertThis, bool* found);
    virtual PLObject* CallClassMethod(PLObject* thisObject, PLClass* cls, PLName name,
                                      PLObject** arguments, u32 count, bool convertThis,
                                      bool* found);
    virtual PLObject* Evaluate(PLCodeStream& stream, int minimumPrecedence);
    virtual PLObject* NewBoolean(bool value);
    virtual PLObject* NewInteger(i64 value, u32 integerType);
    virtual PLObject* NewNumberInt32(i32 value);
    virtual PLObject* NewNumber(double value);
    virtual PLObject* NewString(const SSystem::SString& text);
    virtual PLObject* NewReference(PLObject* target);
    virtual PLPointer* NewPointer(PLObject* target, PLClass* declaredClass);
    virtual PLArray* NewArray(u32 limit, PLClass* elementClass);
    virtual PLException* NewException(const char16_t* message, const char16_t* className);
    virtual PLException* NewDefaultException(const char16_t* message);
    virtual PLObject* NewObjectOfClass(PLName className);
    virtual PLObject* NewTypedObject(PLName className);
    virtual PLNamespace* NewNamespace(PLObject* parent1, u32 access, PLObject* parent2);
    virtual PLNamespace* NewScope();

    PLObject* NewString(const char16_t* text);
    // A pointer to a new instance of the named class made with no
    // arguments (for record fields such as "Point" or "Date"); null after
    // raising when no class has that name.
    PLObject* NewPointerToObject(PLName className);

    // ---- raw memory (memory_factories.cpp); each takes over the buffer's
    // reference ----
    // A cell reference (class Number) to the cell at the byte offset of the
    // buffer's view.
    PLObject* NewReferenceNumber(PLArrayBuffer* owner, u64 offset, u32 elementType);
    // A pointer of the typed pointer class of the element type, attached to
    // the window; "アライメントエラー" when the offset is not a multiple of the
    // element size (the pointer is still returned).
    PLObject* NewTypedArrayPointer(PLArrayBuffer* buffer, u32 elementType, i64 offset, i64 length);
    // A pointer of the structure class attached to the window (class and
    // structure size kept); "アライメントエラー" when the offset is not a
    // multiple of the structure's alignment (the pointer is still returned).
    PLObject* NewStructuredPointer(PLClass* structure, PLArrayBuffer* buffer, i64 offset,
                                   i64 length);
    // A new buffer of `count` elements of the named structure class, each
    // from its default image, and a pointer on all of it; null with the
    // error raised when the class is none or the bytes cannot be had.
    PLObject* NewStructure(PLName className, i64 count);

    // ---- exceptions ----
    // Nothing when an exception is pending; else a new exception of the
    // named class (Exception for null) at the current position.
    void RaiseError(const char16_t* message, const char16_t* exceptionClassName = nullptr);
    void RaiseError(const SSystem::SString& message, const char16_t* exceptionClassName = nullptr);
    // Takes over the reference; the old pending exception is released.
    void SetException(PLObject* exception);
    void ClearException();
    // Reports the pending exception's text at its position, then clears it.
    void ReportException(SSystem::SParserErrorInterface* errors);
    bool HasPendingException() const { return pendingException_ != nullptr; }
    PLObject* GetPendingException() const { return pendingException_; }
    // The pending exception, taken out of the context (one reference).
    PLObject* TakeException();
    PLCode* GetErrorNode() const { return errorNode_; }
    u32 GetErrorIndex() const { return errorIndex_; }
    // Compiled code sets the position of the exception it is about to raise.
    void SetErrorPosition(PLCode* node, u32 index) {
        errorNode_ = node;
        errorIndex_ = index;
    }
    // A compiled return's conversion fails where the call stands, as the
    // interpreter converts after the callee's frames are gone: the callee
    // marks its error, and the caller moves it to its own position.
    void MarkErrorAtCall() { errorAtCall_ = pendingException_ != nullptr; }
    void MoveErrorToCall(PLCode* node, u32 index) {
        if (errorAtCall_ && pendingException_) {
            errorNode_ = node;
            errorIndex_ = index;
        }
        errorAtCall_ = false;
    }

    // ---- frames, scopes and variables ----
    // Takes over one reference of scope and of thisObject.
    void PushFrame(PLObject* thisObject, PLObject* scope, u32 access, bool boundary,
                   PLFunctionPrototype* prototype);
    // A frame for a block (a loop body, a branch) whose scope is made on
    // first use.
    void PushBlockFrame();
    // A frame with a new scope of this context's own (a call's locals, a
    // loop's head, a catch); takes over one reference of thisObject.
    void PushLocalFrame(PLObject* thisObject);
    // A call's frame whose variables live in slots of a slot program: its
    // scope is made only if something defines a name in it; takes over one
    // reference of thisObject.
    void PushSlotFrame(PLObject* thisObject);
    void PopFrame();
    // A call of a slot program: the call's frame (scope, prototype) and its
    // slot frame (`this`) at once, as PushFrame and PushSlotFrame push
    // them. The scope comes with a reference, or borrowed when `borrow`
    // names it: the borrow is then on the thread's list until
    // PopCallFrames. PopCallFrames pops both as PopFrame does.
    void PushCallFrames(PLObject* scope, PLScopeBorrow& borrow, PLFunctionPrototype* prototype,
                        PLObject* thisObject);
    void PopCallFrames(PLScopeBorrow& borrow);
    // this_ from the frames of the innermost call, when one has a `this`;
    // frames below the floor (SetThisFloor) are not searched.
    void FindThisBelow();
    // Makes the object the current `this` (a reference of its own); null
    // clears it and seeks one below as PopFrame does.
    void SetCurrentThis(PLObject* object);
    // Compiled code pushes no frames: a native it calls sets the floor at
    // the frames' top, so that a call returning there finds no `this` of
    // the interpreted frames below the compiled ones. Answers the old one.
    u32 SetThisFloor(u32 floor) {
        const u32 old = thisFloor_;
        thisFloor_ = floor;
        return old;
    }
    // The scope is about to lose a reference: every frame on this thread
    // that borrows it takes one of its own first.
    static void KeepBorrowedScope(PLObject* scope);
    u32 GetFrameCount() const { return frames_.GetLength(); }
    const Frame& GetFrame(u32 index) const { return frames_[index]; }
    PLNamespace* GetCurrentScope();
    // At the end of a frame whose scope was handed out, before the frame's
    // reference goes: frees the loops through functions that captured it.
    void EndCapturedScope(PLObject* scope);
    // Frees the kept loops that nothing reaches any more; `last` repeats
    // until none is left to free, then lets go of the rest (the context's
    // end).
    void SweepLoopScopes(bool last);
    void DefineVariable(PLName name, PLObject* value);
    // With the hints of the name's token when there is one.
    PLObject* LookupVariable(PLName name, PLScopeHints* hints = nullptr);
    // LookupVariable's answer without a reference when it comes from the
    // own scope of a frame (Frame::ownScope) with nothing before it that
    // could answer otherwise; else null, and LookupVariable is asked. The
    // value lives as long as its frame: only this context reaches that
    // table, and a definition only adds to it (a name defined twice is
    // refused), so nothing takes an entry out before the frame ends.
    PLObject* BorrowVariable(PLName name, PLScopeHints* hints);
    bool CheckMemberAccess(PLObject* object, PLObject* member, PLName name);
    // Borrowed. With the hint of the name's token when there is one.
    PLClass* FindClass(PLName path, PLClassHint* hint = nullptr);

    // ---- evaluation ----
    PLObject* EvaluateText(SSystem::SStringParser& parser, SSystem::SParserErrorInterface* errors);
    PLObject* ApplyUnaryOperator(PLObject* value, u32 operatorCode);
    PLObject* ApplyBinaryOperator(PLObject* left, PLObject* right, u32 operatorCode);
    void SkipExpression(PLCodeStream& stream, int minimumPrecedence);
    PLObject* ParseTypeName(PLCodeStream& stream);
    PLClass* ParseType(PLCodeStream& stream);
    PLClass* ParseArraySuffix(PLCodeStream& stream, PLClass* cls);
    void EvaluateArguments(PLObject* array, PLCodeStream& stream);
    void EvaluateArgumentGroup(PLObject* array, PLParenthesis* group);

    // ---- statements ----
    void ExecuteStatement(PLCodeStream& stream, PLClass* owner);
    void ExecuteStatements(PLCodeStream& stream, PLClass* owner);
    void ExecuteBlockOrStatement(PLCodeStream& stream);
    void DeclareMember(PLCodeStream& stream, u32 modifiers, PLClass* type, u32 allowed,
                       PLClass* owner);

    // ---- services for natives ----
    // At zero: values of type codes 0 to 10 go to the pools, others are
    // finalized and destroyed.
    void ReleaseObject(PLObject* object);
    SSystem::SString& GetMemberText(SSystem::SString& out, PLObject* object, PLName name);
    SSystem::SString& FormatText(SSystem::SString& out, const SSystem::SString& format,
                                 PLObject** arguments, u32 count);
    // 0 signalled, 4 time-out, 2 stopped; timeout -1 waits without limit.
    NBXError WaitInterruptible(SSystem::SSynchronism* waitable, i64 timeout);
    // 0, or 2 when stopped.
    NBXError SleepInterruptible(i64 milliseconds);
    void DumpFrames(SSystem::SFileInterface* stream);

    // ---- state ----
    // The machine this context runs in (null for a context of no machine).
    PLMachineServices* GetMachine() const { return machine_; }
    PLObject* GetOwner() const { return owner_; }
    // Replaces the owner object (one reference taken).
    void SetOwner(PLObject* owner);
    PLObject* GetThis() const { return this_; }
    PLClass* GetCurrentClass() const { return currentClass_; }
    void SetCurrentClass(PLClass* cls) { currentClass_ = cls; }
    PLClass* GetCachedClass(u32 index) const {
        return index < kClassCacheSize ? classCache_[index] : nullptr;
    }
    PLCode* GetCurrentNode() const { return currentNode_; }
    u32 GetCurrentIndex() const { return currentIndex_; }
    void SetCurrentPosition(PLCode* node, u32 index) {
        currentNode_ = node;
        currentIndex_ = index;
    }
    void SetCurrentIndex(u32 index) { currentIndex_ = index; }
    u32 GetModeWord() const { return modeWord_; }

    // The interpreter's state, or 1 once a stop was requested.
    i32 GetControlState() const { return IsStopRequested() ? kControlStop : controlState_; }
    void SetControlState(i32 state);
    // Asked from any thread: ends loops, waits and monitor entries.
    void RequestStop() { stopRequested_.store(true, std::memory_order_release); }
    void ClearStopRequest() { stopRequested_.store(false, std::memory_order_release); }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    // No statement may run: a control state is set or an exception pending.
    bool ShouldStop() const {
        return controlState_ != kControlNormal || pendingException_ || IsStopRequested();
    }
    // A bound on the steps (statements and expressions) this context may
    // take, for text from outside; 0 takes the bound away. Once it is spent,
    // every further step raises kStepBudgetMessage and the context is asked
    // to stop, so no loop or catch can go on.
    void SetStepBudget(u64 steps) {
        stepBudget_ = steps;
        budgetSpent_ = false;
    }
    bool IsStepBudgetSpent() const { return budgetSpent_; }
    // The steps left (0 once spent or when there is no bound).
    u64 GetStepBudget() const { return stepBudget_; }
    // One step taken; false (the error raised) once the budget is spent.
    [[nodiscard]] bool ConsumeStep() {
        return (stepBudget_ == 0 && !budgetSpent_) || ConsumeBudgetedStep();
    }

    PLObject* GetQualifier() const { return qualifier_; }
    // Takes over the reference.
    void SetQualifier(PLObject* qualifier);
    PLObject* TakeQualifier();
    void ClearQualifier() {
        if (qualifier_)
            SetQualifier(nullptr);
    }
    PLObject* GetReturnValue() const { return returnValue_; }
    void SetReturnValue(PLObject* value);  // takes over the reference
    PLObject* TakeReturnValue();

    // The bytecode processor context that runs compiled functions for this
    // context: made by the machine's runner on first use, handed back to it
    // when this context is destroyed. The owner is the runner that made it
    // (a runner uses no other's); busy while a compiled call runs on it, so
    // that a nested call takes another.
    void* GetProcessorContext() const { return processorContext_; }
    const void* GetProcessorContextOwner() const { return processorContextOwner_; }
    void SetProcessorContext(void* processorContext, const void* owner = nullptr) {
        processorContext_ = processorContext;
        processorContextOwner_ = processorContext ? owner : nullptr;
        processorContextBusy_ = false;
    }
    bool IsProcessorContextBusy() const { return processorContextBusy_; }
    void SetProcessorContextBusy(bool busy) { processorContextBusy_ = busy; }

    // Makes the context as a new one is, for the next call from the engine:
    // frames, scopes, this, exception, return value, qualifier, positions,
    // control state, stop request and step budget go; the release pools,
    // the class cache and the processor context stay.
    void ResetForNextCall();

    // Objects held by the pool of a type code (tests).
    u32 GetPoolCount(u32 typeCode) const;

    // Whether expressions run from their resolved form (the default) or
    // are read from the tokens every time; both give the same values,
    // messages, positions and steps (the token reader is the tests' model).
    void SetResolvedForm(bool on) { resolvedForm_ = on; }
    bool UsesResolvedForm() const { return resolvedForm_; }

private:
    struct Pool {
        PLObject* objects[kPoolCapacity];
        u32 count;
    };

    // The class's Construct with an empty argument array.
    PLObject* ConstructWithoutArguments(PLClass* cls);
    // Takes the newest object of a type code's pool, or null.
    PLObject* TakePooled(u32 typeCode);

    // Position texts of a code node and index.
    int PositionTexts(PLCode* node, u32 index, SSystem::SString& file, SSystem::SString& lineText,
                      u32& outIndex, int& line);

    // ConsumeStep under a bound.
    bool ConsumeBudgetedStep();
    // Makes the scope of a block frame that has none yet.
    void MakePendingScope(Frame& frame);

    // ---- expression parts (evaluate.cpp) ----
    // A statement that starts with a name asks first whether the name is a
    // type, which looks the name up as a variable. When that finds a plain
    // variable (no member steps follow), the statement's expression takes
    // that value as its first term instead of looking the name up again
    // (resolved form only); the look-up's qualifier goes with it.
    PLClass* ParseStatementType(PLCodeStream& stream);
    void DropPrimedSymbol();
    PLObject* ParseTypeName(PLCodeStream& stream, bool prime);
    PLClass* ParseType(PLCodeStream& stream, bool prime);
    // After a term or an operator: false (the value released) when an
    // exception is pending; else a missing value becomes a null variable.
    bool SettleValue(PLObject*& value);
    // The operators that follow a first term (which takes `value`'s
    // reference), read from the tokens.
    PLObject* EvaluateOperators(PLCodeStream& stream, int minimumPrecedence, PLObject* value);
    // The resolved form of the expression at the cursor (made on first use),
    // or null when the tokens are read instead (resolved_evaluate.cpp).
    const PLResolvedExpression* ResolvedExpressionAt(PLCodeStream& stream, int minimumPrecedence);
    // With `lent`, the caller also takes a value it does not own (*lent
    // set): a variable read from a frame's own scope (BorrowVariable),
    // which the caller must not release. Without, the value is owned.
    // With `use`, the caller wants less than the value: its truth only
    // (an expression that ends in an order test of numbers answers it
    // there without making the Boolean), or nothing (it drops the value: a
    // postfix ++ or -- of a number that ends the expression makes no copy
    // of the old value). Answered that way, decided is set and null
    // returned.
    struct ValueUse {
        bool truthOnly = false;
        bool decided = false;
        bool truth = false;
    };
    PLObject* EvaluateResolved(const PLResolvedExpression& resolved, PLCodeStream& stream,
                               int minimumPrecedence, bool* lent = nullptr,
                               ValueUse* use = nullptr);
    // Evaluate, which may lend its value as EvaluateResolved does, or use
    // less of it.
    PLObject* EvaluateLending(PLCodeStream& stream, int minimumPrecedence, bool* lent,
                              ValueUse* use = nullptr);
    // Whether the value Evaluate(stream, 0) would give is true; false when
    // it raised or gave none.
    bool EvaluateTruth(PLCodeStream& stream);
    // Evaluate(stream, 0) for a caller that drops the value.
    void EvaluateDiscarded(PLCodeStream& stream);
    // The right operand of `left operatorCode ...`, as EvaluateLending; a
    // number literal that is the whole operand of a number's arithmetic or
    // ordering is lent as it stands, since those operations only read it.
    PLObject* EvaluateRightOperand(PLCodeStream& stream, int minimumPrecedence, PLObject* left,
                                   u32 operatorCode, bool* lent);
    // The operators on operands the caller keeps (not released).
    PLObject* ApplyUnaryOperatorTo(PLObject* value, u32 operatorCode);
    PLObject* ApplyBinaryOperatorTo(PLObject* left, PLObject* right, u32 operatorCode);
    PLObject* EvaluatePrimary(PLCodeStream& stream);
    // ( ... ) as a first term: its value, or a cast of the term that
    // follows when it names a class.
    PLObject* EvaluateParenthesis(PLCodeStream& stream, PLParenthesis* group);
    PLObject* EvaluateSymbol(PLName name, PLClassHint* hint = nullptr,
                             PLScopeHints* scopeHints = nullptr);
    PLObject* EvaluateSuper(PLCodeStream& stream);
    PLObject* EvaluateFunctionLiteral(PLCodeStream& stream);
    PLObject* EvaluateNew(PLCodeStream& stream);
    PLObject* EvaluateArrayLiteral(PLParenthesis* group);
    PLObject* EvaluateMapLiteral(PLParenthesis* group);
    PLObject* EvaluateMemberAccess(PLCodeStream& stream, PLObject* left, u32 operatorCode);
    PLObject* EvaluateConditional(PLCodeStream& stream, PLObject* condition);
    PLObject* EvaluateSubscript(PLObject* value, PLParenthesis* group);
    PLObject* EvaluateCall(PLObject* value, PLParenthesis* group);
    PLObject* NullValue();
    // Makes a function prototype from a parameter group; raises on failure.
    PLFunctionPrototype* ParsePrototypeGroup(PLParenthesis* group, const char16_t* fallbackMessage);
    PLFunctionObject* NewScriptFunction(PLFunctionPrototype* prototype, PLClass* functionClass);

    // ---- statements (statements.cpp and neighbours) ----
    void ExecuteKeywordStatement(PLCodeStream& stream, u32 keyword, PLClass* owner);
    void ExecuteImport(PLCodeStream& stream);
    void ExecuteClassDeclaration(PLCodeStream& stream, PLClass* owner);
    void ExecuteStructDeclaration(PLCodeStream& stream, PLClass* owner);
    // Binds a class a declaration has just made to its name and its outer
    // class, and holds it in `holder`; false (holder released) when binding
    // the name raised.
    [[nodiscard]] bool DefineDeclaredClass(PLClass* cls, const SSystem::SString& name,
                                           PLClass* owner, PLObject*& holder);
    void ExecuteFunctionDeclaration(PLCodeStream& stream, PLClass* owner);
    void ExecuteModifiers(PLCodeStream& stream, u32 keyword, PLClass* owner);
    void ExecuteTypeKeyword(PLCodeStream& stream, u32 keyword, PLClass* owner);
    void ExecuteFor(PLCodeStream& stream);
    void ExecuteForIn(PLCodeStream& body, PLParenthesis* group);
    void ExecuteWhile(PLCodeStream& stream);
    void ExecuteDo(PLCodeStream& stream);
    void ExecuteIf(PLCodeStream& stream);
    void ExecuteSwitch(PLCodeStream& stream);
    void ExecuteTry(PLCodeStream& stream);
    void ExecuteThrow(PLCodeStream& stream);
    void ExecuteReturn(PLCodeStream& stream);
    void ExecuteWith(PLCodeStream& stream);
    void ExecuteSynchronized(PLCodeStream& stream);
    // A parenthesised group's value (null when it raised), with the group as
    // the current node; and its truth.
    PLObject* EvaluateGroup(PLParenthesis* group);
    bool EvaluateCondition(PLParenthesis* group);
    // Runs a loop body in a fresh scope frame; false when the loop ends.
    bool RunLoopBody(PLCodeStream& body);
    // The extent of a loop body: a { group or the next statement.
    PLCodeStream TakeBody(PLCodeStream& stream);
    void DeclareFunctionMember(PLCodeStream& stream, u32 modifiers, PLClass* type, PLClass* owner,
                               PLName name, PLParenthesis* group);
    void DeclareConstructor(PLCodeStream& stream, u32 modifiers, PLClass* owner,
                            PLParenthesis* group);
    // The required `{` body of a class or structure, run with the class as
    // owner, then AfterDeclare; `missingMessage` when there is no body.
    void DefineBody(PLCodeStream& stream, PLClass* cls, const char16_t* missingMessage);
    // One field of a structure body: an optional element count or initial
    // value, then PLStructuredPointerClass::AddField.
    void DeclareStructField(PLCodeStream& stream, u32 modifiers, PLClass* type,
                            PLStructuredPointerClass* owner, PLName name);
    // One variable (local, static member or instance member) and its
    // optional initial value; false when the variable cannot be made.
    bool DeclareVariable(PLCodeStream& stream, u32 modifiers, PLClass* type, PLClass* owner,
                         PLName name);
    void DeclareVariables(PLCodeStream& stream, u32 modifiers, PLClass* type, u32 allowed,
                          PLClass* owner);
    // The parameters of an interpreted call as variables: defined in the
    // frame's scope, or with `slots` stored there (by position); missing
    // arguments take their defaults.
    // With `takeNumbers` (slots only), an untyped parameter given a number
    // takes over the array's reference and clears its element, and
    // `longs` holds the values of the arguments that are held long marks
    // (given only to untyped parameters and those of an integer class).
    void BindParameters(PLFunctionPrototype* prototype, PLObject** arguments, u32 count,
                        PLObject** slots, bool takeNumbers = false, const i64* longs = nullptr);
    // CallFunction's overload choice: the prototype the arguments match, or
    // null (an error raised unless `matched` is given; it tells the outcome).
    PLFunctionPrototype* MatchPrototype(PLFunctionObject* function, PLObject** arguments, u32 count,
                                        bool* matched);

    PLMachineServices* machine_;
    PLObject* owner_;
    void* processorContext_ = nullptr;
    const void* processorContextOwner_ = nullptr;
    bool processorContextBusy_ = false;
    PLClass* classCache_[kClassCacheSize] = {};
    SSystem::SArray<Frame> frames_;
    PLCode* errorNode_ = nullptr;
    u32 errorIndex_ = 0;
    bool errorAtCall_ = false;
    PLCode* currentNode_ = nullptr;
    u32 currentIndex_ = 0;
    PLObject* this_ = nullptr;
    u32 thisFloor_ = 0;
    PLClass* currentClass_ = nullptr;
    Pool pools_[11] = {};
    PLObject* qualifier_ = nullptr;
    PLObject* returnValue_ = nullptr;
    PLObject* pendingException_ = nullptr;
    u32 modeWord_ = 0;
    i32 controlState_ = kControlNormal;
    std::atomic<bool> stopRequested_{false};
    u64 stepBudget_ = 0;
    bool budgetSpent_ = false;
    bool resolvedForm_ = true;
    // The looked-up first term of the statement being run (see
    // ParseStatementType): its token, value and qualifier, one reference
    // each.
    PLCode* primedToken_ = nullptr;
    PLObject* primedValue_ = nullptr;
    PLObject* primedQualifier_ = nullptr;
    // The primed value is borrowed (BorrowVariable), not owned.
    bool primedBorrowed_ = false;
    // Captured scopes whose frames have ended and which still take part in
    // a loop held from outside, one reference each (script/interp/
    // scope_loops.cpp), and the number at which they are looked at again.
    std::vector<PLNamespace*> loopScopes_;
    size_t nextLoopSweep_ = 0;
    // The innermost call running from a slot program (slot_run.cpp), which
    // links to the calls below it; a frame dump reads their scopes.
    PLSlotRunner* slotRunner_ = nullptr;
    // Set by a slot program just before InvokePrototype, which takes it at
    // once: the call's own argument array, whose numbers' references may
    // pass to untyped parameters instead of each taking one more.
    PLObject** givenArguments_ = nullptr;
    // Set with givenArguments_ when some of its elements are longs held
    // unboxed (script/interp/slot_program.h): their values, by position.
    const i64* givenLongs_ = nullptr;
    // Set with givenArguments_ when the caller takes a returned long held
    // unboxed (script/interp/slot_program.h), which the call writes there.
    PLHeldLong* heldResult_ = nullptr;
};

// The argument view natives build on their arguments; also the argument
// supplier of the text formatter.
class PLContext::SArgList : public SSystem::SStringFormatSupplier {
public:
    SArgList(PLObject** arguments, u32 count, u32 start = 0)
        : arguments_(arguments), count_(count), next_(start) {}

    i64 GetInteger() override;
    double GetReal() override;
    char16_t GetChar() override;
    // "(null)" when the argument is missing or has no text.
    const char16_t* GetString(SSystem::SString& buffer) override;

    // The argument dereferenced, or null when it is absent.
    PLObject* Get(u32 index) const;
    SSystem::SString& GetString(SSystem::SString& out, u32 index,
                                const char16_t* defaultText) const;
    SSystem::SObject* GetNativeObject(u32 index) const;
    // The elements of a typed (or structured) pointer argument as floats:
    // its first element in the buffer's view and, in `count`, how many
    // whole floats the window holds there now (the element type is not
    // checked). Null and 0 when it is no pointer, holds no bytes or its
    // first element is not aligned for floats.
    float* GetFloatArray(u32 index, u32& count) const;
    // The first byte of a pointer argument's window when the window holds
    // at least `minimum` whole elements now; else null.
    u8* GetBytes(u32 index, u32 minimum) const;

    u32 GetCount() const { return count_; }

private:
    PLObject* Next();

    PLObject** arguments_;
    u32 count_;
    u32 next_;
};

}  // namespace Pellion
