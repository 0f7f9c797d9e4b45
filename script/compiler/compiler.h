// PLCompiler: the compiler back end of the second script language. One
// compiler object translates one function body at a time from its code tree
// into register-machine bytecode written into an ExecutableModuleMaker.
//
// It keeps the frame layout (nested scopes of local variables), a cache of
// seven machine registers (r1 to r7) holding local variables, the allocator
// of the temporary registers r16 to r127, the list of live operand records
// and the interpreter context its errors are raised into. The code it makes
// carries addresses of live script objects, so a compiled module is valid
// only while the script world it was compiled against exists.
//
// Errors never unwind: they are raised into the context (the first one of a
// statement wins) and reported to the error listener after each statement.
//
// Operations by file: compiler_state.cpp (errors, value types),
// compiler_scopes.cpp (scopes, variables, frame slots, release shapes),
// compiler_cache.cpp (register cache), compiler_temporaries.cpp,
// compiler_operands.cpp (operand records, loads), compiler_conversions.cpp
// (box, unbox, booleans, references, casts to objects),
// compiler_natives.cpp (native-call shapes, exception check, return path);
// expressions/ and statements/ hold the expression and statement compilers.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/types.h"
#include "runtime/string/string.h"
#include "script/compiler/emit/module_maker.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SParserErrorInterface;
}

namespace Pellion {

class PLClass;
class PLCode;
class PLCodeStream;
class PLContext;
class PLFunctionObject;
class PLFunctionPrototype;
class PLParenthesis;

class PLCompiler {
public:
    struct Variable;
    struct Scope;
    class Operand;
    using OperandList = std::vector<std::unique_ptr<Operand>>;

    // Machine value types of operands and variables.
    enum ValueType : i32 {
        kTypeObject = -1,
        kTypeInt8 = 0,
        kTypeUint8 = 1,
        kTypeInt16 = 2,
        kTypeUint16 = 3,
        kTypeInt32 = 4,
        kTypeUint32 = 5,
        kTypeInt64 = 6,
        kTypeFloat = 7,
        kTypeDouble = 8,
    };

    // Modifier flags of declarations: the language's attribute bits (the low
    // two bits are the access level), under the names the compiler uses.
    enum : u32 {
        kAccessMask = Pellion::kAccessMask,
        kAccessProtected = Pellion::kAccessProtected,
        kAccessPrivate = Pellion::kAccessPrivate,
        kModifierStatic = kAttributeStatic,
        kModifierAbstract = kAttributeAbstract,
        kModifierConst = kAttributeConst,
        kModifierNative = kAttributeNative,
        kModifierSynchronized = kAttributeSynchronized,
    };

    // Option bit: no bound checks on pointer members and subscripts.
    static constexpr u32 kOptionNoBoundChecks = 0x2;
    // Function flag of a const method.
    static constexpr u32 kFunctionConst = 0x20;
    // The slot above bp holding the `this` a function was called with
    // (past the pushed bp and tp and the return address).
    static constexpr i32 kIncomingThisSlot = 24;

    // Forms of a number pair, as the interpreter's values: a real number,
    // a number in integer form (an int32), a 64-bit Integer (arithmetic's
    // integer results and machine integers).
    static constexpr i32 kFormReal = 0;
    static constexpr i32 kFormNumberInteger = 1;
    static constexpr i32 kFormInteger = 2;
    enum : u8 { kNumberPairVariable = 1, kNumberPairValue = 2 };

    // Declaration keys of variables (Variable::declaration).
    static constexpr u32 kNoDeclaration = ~u32{0};
    static constexpr u32 kParameterDeclaration = 0x80000000u;

    static constexpr u32 kCacheEntries = 7;  // registers r1 to r7
    static constexpr i32 kTemporaryLimit = 128;

    // A local variable, kept after its name in a scope entry.
    struct Variable {
        i32 slotOffset = 0;  // from bp, negative
        i32 refOffset = 0;   // owned-reference word: slotOffset + 24 when linked
        u32 size = 8;        // 32 linked, else 8
        u8 linked = 0;       // an object reference or a typed pointer
        u8 isPointer = 0;    // the declared class is a typed pointer class
        // A local of a number class kept as its number's form and value:
        // two words, the form (kFormReal or kFormNumberInteger) at
        // slotOffset and the value (a double's bits or a sign-extended
        // int32) above it; no object.
        u8 numberPair = 0;
        u8 parameter = 0;  // a parameter of the function
        // An object the caller holds for the whole call (`this` of
        // pair-result code): one plain word, no reference of its own, no
        // link, never released, never assigned.
        u8 borrowed = 0;
        // A local or parameter of an integer class (boolean included) kept
        // as the interpreter keeps it: a linked slot owning an integer of
        // its class that assignments change in place. Only variables whose
        // object a holder may keep are made so (see NoteHandedOn); the
        // others are machine integers.
        u8 integerObject = 0;
        // Where the variable is declared (the position of its name, or
        // kParameterDeclaration plus the parameter's index), the same in
        // every compilation of a body; kNoDeclaration for hidden variables.
        u32 declaration = kNoDeclaration;
        i32 valueType = kTypeObject;
        PLClass* declaredClass = nullptr;
        u32 modifiers = 0;
    };

    struct NamedVariable {
        SSystem::SString name;
        Variable variable;
    };

    struct Scope {
        // Sorted by name (UTF-16 code units); entries never move in memory.
        std::vector<std::unique_ptr<NamedVariable>> variables;
        i32 base = 0;  // minus the sizes of the scopes open when it was made
        i32 size = 0;  // bytes taken by its variables
        u8 isLoop = 0;
        std::vector<u32> breakSites;     // ends of jumps to the exit
        std::vector<u32> continueSites;  // ends of jumps to the continue point
    };

    // A value while an expression compiles: a compile-time constant, a
    // reference to a variable or a memory location, or a register value, with
    // the reference the code owns for it. Every record is in its compiler's
    // live-operand list from construction to destruction. Destruction emits
    // no code: free the operand first.
    class Operand {
    public:
        explicit Operand(PLCompiler* owner);
        ~Operand();
        Operand(const Operand&) = delete;
        Operand& operator=(const Operand&) = delete;

        bool IsConstant() const { return constant != nullptr && !inRegister; }
        bool IsObject() const { return valueType == kTypeObject && !isPointer; }
        // Replaces the constant (takes over one reference of `value`).
        void SetConstant(PLObject* value);
        // Makes the record a register value of the class (no code).
        void SetRegister(i32 r, PLClass* cls);

        PLCompiler* compiler;
        Operand* next = nullptr;
        i32 valueType = kTypeObject;
        u32 attributes = 0;
        u8 isPointer = 0;
        u8 isReference = 0;
        u8 isVariable = 0;
        u8 isVirtual = 0;
        u8 inRegister = 0;
        u8 registerIsCache = 0;
        u8 ownedIsObject = 0;
        // For a memory location reached through a script pointer: what it
        // is to the script (PointerAccess), so a fault there is told as the
        // interpreter tells a bad access.
        u8 accessKind = 0;
        // An integer value kept to its type's width as the interpreter's
        // integer of that type is (a variable, a cast, a negation of one);
        // results of arithmetic are 64-bit integers there, whatever their
        // type here.
        u8 exactWidth = 0;
        // A number as a form and a value (kNumberPairVariable: the pair
        // variable itself, read where it is used; kNumberPairValue: the
        // value in reg, the form in formRegister or, when pairForm is not
        // -1, known to be that form). No object exists for it.
        u8 numberPair = 0;
        // A pair value that is a call's result which may instead be an
        // object (form 3: the value register then holds an owned object);
        // only an assignment to a pair variable takes it as it is
        // (TakeMaybeObjectPair), anything else boxes it first.
        u8 pairMayBeObject = 0;
        // The value of an integer variable copied where the interpreter
        // hands on the variable's own integer (a branch of `?:`): a holder
        // that kept it would miss the variable's later changes.
        u8 copiedVariable = 0;
        i8 pairForm = -1;
        i32 formRegister = -1;
        i32 reg = -1;  // value register, or the base of a memory location
        i32 ownedRegister = -1;
        i32 displacement = 0;
        Variable* variable = nullptr;
        PLClass* valueClass = nullptr;
        PLObject* constant = nullptr;  // one reference owned
    };

    struct CacheEntry {
        Variable* variable = nullptr;
        u32 stamp = 0;
        u32 pinCount = 0;
        u8 dirty = 0;
    };

    struct TemporaryState {
        i32 count = 0;       // highest register in use - 15, or 0
        u8 bitmap[16] = {};  // one bit per register number
    };

    // The function being compiled.
    struct FunctionInfo {
        PLClass* returnClass = nullptr;  // null: none declared
        u32 flags = 0;                   // kFunctionConst
        PLFunctionObject* function = nullptr;
        PLFunctionObject* constructor = nullptr;  // its class's constructor
        // The prototype and where its code starts in the module: a call of
        // the same prototype calls that code directly.
        PLFunctionPrototype* prototype = nullptr;
        u32 codeStart = 0;
        // Where its code starts for a direct call that passes the integer
        // parameters as machine integers (IsMachineIntegerParameter); 0:
        // no such entry.
        u32 integerEntry = 0;
        // Compiling the integer-result code of the prototype: each return
        // hands back in acc the 64-bit word its value's box would hold (an
        // Integer of 64 bits), and a return of anything else stops it.
        bool integerResult = false;
        // The integer-result code of this prototype in this module, which
        // its own calls reach: its two entries as above.
        bool hasIntegerResultCode = false;
        u32 integerResultStart = 0;
        u32 integerResultIntegerEntry = 0;
        // Where the code and the integer-result code start for a direct
        // call that passes the number parameters as pairs (and the integer
        // parameters as machine integers): the arguments' values in their
        // slots, one word above them with bit k set where argument k is a
        // number in integer form; 0: no such entry.
        u32 pairEntry = 0;
        u32 integerResultPairEntry = 0;
        // Compiling the pair-result code of a prototype of a number class:
        // each return hands back its number converted to that class as a
        // pair, the value in acc and the form (kFormReal or
        // kFormNumberInteger) in kResultForm; a return of anything else
        // stops it.
        bool pairResult = false;
        // Whether the last statement of the body so far is a return: the
        // fall off the end is then never reached.
        bool endsInReturn = false;
        // Compiling a return's conversion to the declared class: its error
        // belongs to the caller's position (EmitExceptionCheck).
        bool convertingReturn = false;
        // A static method: its `this` word is what its caller passed (an
        // object, a class or null), so the code tests it where it matters.
        bool staticMethod = false;
    };

    // The compile-time register state a return path saves and restores.
    struct CacheState {
        CacheEntry entries[kCacheEntries];
        u32 clock = 0;
        TemporaryState temporaries;
    };

    // The member read written last (EmitMemberRead), so that an operation
    // of numbers that takes it right away may write it again as a read of
    // the member's number pair: the code and the register state from where
    // the object and the name lie in the scratch pair, up to its end.
    struct MemberRead {
        const Operand* result = nullptr;
        ULCZerova2::ExecutableModuleMaker::Mark mark;
        CacheState cache;
        u32 end = 0;
        u32 scratch = 0;
        u32 sourceIndex = 0;
        const char16_t* name = nullptr;  // the member's name (its text lives as long as the code)
    };

    PLCompiler(PLContext* context, ULCZerova2::ExecutableModuleMaker* module);
    ~PLCompiler();
    PLCompiler(const PLCompiler&) = delete;
    PLCompiler& operator=(const PLCompiler&) = delete;

    // ---- state ----
    PLContext* context;
    ULCZerova2::ExecutableModuleMaker* module;
    u32 options = 0;
    std::vector<Scope*> scopes;  // owned; outermost first
    Variable* thisVariable = nullptr;
    u32 frameSize = 0;
    u8 stopped = 0;
    // Set while the incoming arguments are bound: a byte pointer argument
    // that views other elements never reaches compiled code (its caller
    // runs the function interpreted), so such arguments are taken.
    u8 bindingArguments = 0;
    // Local variables of the number classes are number pairs (set by the
    // driver). A use the pair code does not take sets numberPairsRefused
    // and stops: the driver compiles the body again without pairs.
    u8 numberPairs = 0;
    u8 numberPairsRefused = 0;
    u8 numberPairsDeclared = 0;  // a pair variable was declared
    // Parameters of the number classes are number pairs too (set by the
    // driver); a use that would make the parameter's pair an object again
    // refuses the pairs, since the argument came as an object already.
    u8 numberPairParameters = 0;
    // Direct calls compiled through a callee's pair entry.
    u32 pairEntryCalls = 0;
    // Member reads a number operation took as number pairs.
    u32 memberPairReads = 0;
    // Virtual calls compiled to pass numbers as pairs.
    u32 pairSlotCalls = 0;
    // Virtual calls whose result came back as a pair.
    u32 pairResultCalls = 0;
    // The prototypes the body's virtual calls with pairs were compiled for.
    std::vector<PLFunctionPrototype*> virtualTargets;
    // The prototypes the body calls straight into (its own among them).
    std::vector<PLFunctionPrototype*> directCallees;
    // The prototypes the body calls through the script machine.
    std::vector<PLFunctionPrototype*> calledPrototypes;
    // The functions and classes whose addresses the code holds.
    std::vector<PLObject*> bakedObjects;
    // The right side of an assignment to a pair variable being compiled:
    // its stream and precedence; a call that makes up the whole of it may
    // leave its result a pair that may be an object (keepPairResult is set
    // around that call).
    const PLCodeStream* pairResultStream = nullptr;
    int pairResultPrecedence = 0;
    u8 keepPairResult = 0;
    MemberRead lastMemberRead;
    // The declarations (Variable::declaration, sorted) of the integer
    // variables kept as integer objects (set by the driver).
    std::vector<u32> integerObjects;
    // The declarations of machine-integer variables whose object a holder
    // may keep (NoteHandedOn): the code made for them is wrong, and the
    // driver compiles the body again with them as integer objects.
    std::vector<u32> handedOnIntegers;
    // Boxes that hand the object to no holder (BoxTransient) in progress.
    u32 transientBoxes = 0;
    u8 integerObjectsDeclared = 0;  // an integer object variable was declared
    SSystem::SParserErrorInterface* errorListener = nullptr;
    Operand* liveOperands = nullptr;
    std::unique_ptr<Operand> pendingThis;
    CacheEntry cache[kCacheEntries];
    u32 cacheClock = 0;
    TemporaryState temporaries;
    FunctionInfo function;
    PLCode* sourceNode = nullptr;
    u32 sourceIndex = 0;
    // Statements being compiled, outermost 1 (the body's own statements).
    u32 statementDepth = 0;
    // Return paths emitted so far (EmitReturnPath).
    u32 returnPaths = 0;

    // ---- errors and classes (compiler_state.cpp) ----
    // Raises into the context (dropped while one is pending).
    void RaiseError(const char16_t* message);
    void RaiseError(const SSystem::SString& message);
    bool HasPendingError() const;
    // Hands a pending error to the listener and clears it.
    void ReportPendingError();
    // The value type of a class; isPointer receives the typed-pointer flag.
    // Values of the number classes are the script's own number objects
    // (type -1), as in the interpreter: their integer or real form decides
    // what each operation gives. Machine doubles and floats are only the
    // values of float and double memory cells and of the Math functions.
    i32 ClassToValueType(PLClass* cls, u8* isPointer) const;
    // Number, float or double.
    bool IsNumberClass(PLClass* cls) const;
    // The memory operand type (load/store suffix) of a value type.
    static u32 WidthOfType(i32 valueType, bool isPointer);
    // The context's cached class at the index (kCacheInt and the others).
    PLClass* GetCachedClass(u32 index) const;
    // Element size in bytes of a typed pointer class (structure: its size).
    static u32 ElementSizeOf(PLClass* cls);
    // The value type of an element code 0 to 8 (unsigned codes come before
    // signed ones, value types the other way round); -1 for other codes.
    static i32 ValueTypeOfElement(u32 elementCode);

    // ---- scopes and variables (compiler_scopes.cpp) ----
    Scope* PushScope();
    Scope* PopScope();  // the caller deletes it; null when none is open
    // `declaration`: the variable's key (Variable::declaration); an integer
    // variable whose key is among integerObjects becomes an integer object.
    Variable* DeclareVariable(const SSystem::SString& name, PLClass* cls, bool numberPair = false,
                              u32 declaration = kNoDeclaration);
    Variable* FindVariable(PLName name) const;
    // Makes a declared object variable a borrowed one (Variable::borrowed),
    // before any code uses it.
    void BorrowVariable(Variable* variable);
    // `withNumber`: a variable of a number class gets its fresh number
    // (false: the caller makes it).
    void InitializeVariable(Variable* variable, bool withNumber = true);
    // The fresh number a variable of a number class owns (or the integer
    // of its class an integer object variable owns).
    void EmitNewNumberVariable(Variable* variable);
    // Whether the variable owns its value object, which assignments change
    // in place: a number variable or an integer object variable.
    bool OwnsItsValue(const Variable* variable) const;
    void ReleaseVariable(Variable* variable);
    // Releases the variables in order, as ReleaseVariable would one by one.
    void ReleaseVariables(const std::vector<Variable*>& variables);
    // Object variables (two or more, all linked) released in one native.
    void ReleaseObjectVariables(const std::vector<Variable*>& variables);
    // The most variables one release native takes.
    static constexpr size_t kReleaseRunLimit = 16;
    void ReleaseScopeVariables(Scope* scope);
    void ReleaseAllVariables();

    // ---- register cache (compiler_cache.cpp) ----
    i32 CacheLoad(Variable* variable);
    void CacheStore(Variable* variable, u32 sourceRegister);
    // The variable takes the word at [base + displacement] read with its
    // own width, straight into its cache register (written back later);
    // false (nothing emitted) when no cache register is free.
    bool CacheLoadFrom(Variable* variable, u32 base, i32 displacement);
    // Keeps the entries that `other` holds in the same register, clean,
    // and forgets the rest: the cache where two ways meet.
    void CacheKeepCommon(const CacheState& other);
    void CacheFlush(bool clean);
    void CacheClear();
    void CacheReload();
    void CachePin(i32 r);
    void CacheUnpin(i32 r);
    void LoadVariableTo(Variable* variable, u32 r);
    // Empties the entry that holds the variable, without a store.
    void CacheForget(Variable* variable);
    // CacheFlush(true) then CacheClear(): the state at every jump and label.
    void Flush();
    static bool IsCacheRegister(i32 r) { return r >= 1 && r <= static_cast<i32>(kCacheEntries); }

    // ---- temporaries (compiler_temporaries.cpp) ----
    i32 AllocTemporary();
    void FreeTemporary(i32 r);
    i32 ScratchPair();
    void SaveTemporaries(TemporaryState& out);
    void RestoreTemporaries(const TemporaryState& state);
    // The same for the first `pushed` temporaries only (r16 up): those
    // above hold nothing needed after the call (see CompileDirectCall).
    void SaveTemporariesBelow(TemporaryState& out, i32 pushed);
    void RestoreTemporariesBelow(const TemporaryState& state, i32 pushed);
    // Count 0, map cleared, no code (after every statement).
    void ResetTemporaries();
    bool IsTemporary(i32 r) const;

    // ---- operands (compiler_operands.cpp) ----
    [[nodiscard]] bool LoadOperand(Operand& op, bool forceTemporary);
    void FreeOperand(Operand& op);
    void MoveOperand(Operand& dst, Operand& src);
    // Records the memory instruction emitted from `start` to here, with the
    // base register it used (-1: the operand's), as an access through the
    // operand's script pointer, when it is one.
    void NoteAccess(const Operand& op, u32 start, i32 base = -1);
    // Records the memory instruction from `start` to here as an access
    // site of the kind (PointerAccess) at base + displacement, with the
    // references live operands own in temporaries now (those a return
    // path would release).
    void RecordAccessSite(u32 start, u32 kind, u32 base, i32 displacement);
    void ReleaseOwned(Operand& op);
    // The register of the object reference the operand owns; -1 when it
    // owns none or a typed pointer's.
    i32 OwnedObjectRegister(const Operand& op) const;
    // Whether the operand owns a reference that is no object's.
    bool OwnsPointerReference(const Operand& op) const;
    // A native released the reference the operand owned: its register is
    // freed, no code.
    void ForgetOwned(Operand& op);
    // Frees the pending this of an earlier member access.
    void FreePendingThis();
    // Replaces a pinned cache register holding the operand's value or base
    // by a temporary copy.
    void UnpinToTemporary(Operand& op);

    // ---- conversions (compiler_conversions.cpp) ----
    // The operand as an object. In the interpreter an integer variable's
    // value is its own integer object, so one that goes to a holder that
    // may keep it (a variable, a member, an argument) shares the variable's
    // later changes: Box notes such a variable (NoteHandedOn) unless the
    // object goes to no holder (BoxTransient).
    [[nodiscard]] bool Box(Operand& op);
    // Box for an object that no holder keeps: an operator's operand, an
    // index, a returned value, a value assigned into a number.
    [[nodiscard]] bool BoxTransient(Operand& op);
    // The operand's object may be kept by a holder: a machine-integer
    // variable's declaration goes to handedOnIntegers; a copied variable
    // (Operand::copiedVariable) leaves the body to the interpreter.
    void NoteHandedOn(const Operand& op);
    [[nodiscard]] bool Unbox(Operand& op);
    [[nodiscard]] bool ToBoolean(Operand& op);
    [[nodiscard]] bool AddReference(Operand& op);
    [[nodiscard]] bool CloneValue(Operand& dst, Operand& src);
    [[nodiscard]] bool CastObject(Operand& op, PLClass* cls, bool isExplicit);

    // ---- number pairs (expressions/number_pairs.cpp) ----
    // True, after refusing the pairs, when the operand is a number pair:
    // for the uses that only objects and machine values take.
    bool RefuseNumberPair(const Operand& op);
    // An operator with a number pair on either side.
    // `handled` false: the pairs were made objects for the operator of
    // objects to take.
    [[nodiscard]] bool CompileNumberPairBinary(Operand& left, Operand& right, u32 op,
                                               bool* handled);
    // A pair on the left of `- * /` or a comparison whose right operand is
    // the member read just written: the read is written again to give the
    // member's number as a pair, the operation inline; a member that is no
    // Number or Integer takes the object operator's road in one native.
    // `handled` false: nothing changed.
    [[nodiscard]] bool CompileMemberPairBinary(Operand& left, Operand& right, u32 op,
                                               bool* handled);
    // `++` or `--` of a pair variable, as its number steps (the operand
    // stays the variable).
    [[nodiscard]] bool StepNumberPair(Operand& op, u32 step);
    // The pair's value as a machine double in a temporary of its own (what
    // the interpreter's number gives as its double).
    [[nodiscard]] bool NumberPairToDouble(Operand& op);
    // The pair variable's number copied as the interpreter copies a number
    // (a real of its value), into `copy`.
    [[nodiscard]] bool CopyNumberPairAsReal(Operand& copy, Variable* v);
    // Unary `-`: an integer form gives the 64-bit Integer of its negation,
    // a real its negation.
    [[nodiscard]] bool NegateNumberPair(Operand& op);
    // `=` to a number pair variable, as its number's assignment.
    [[nodiscard]] bool AssignNumberPair(Operand& target, Operand& value);
    // What a number parameter's pair may take from the operand: a pair, a
    // number or Integer constant, a machine integer (no truth value), a
    // machine double.
    bool IsPairable(const Operand& op) const;
    // The operand as the pair a number parameter takes (a number's
    // assignment: an integer form cut to its low 32 bits): its value in a
    // temporary the operand then is, with bit `bit` of `forms` set where it
    // is in integer form.
    [[nodiscard]] bool PassNumberPair(Operand& op, u32 forms, u32 bit);
    // The pair as a new object the operand owns (a variable's: a number
    // of the variable's class). With `castTo`, that object's implicit cast
    // to the class, in the same native call (the new object goes).
    [[nodiscard]] bool BoxNumberPair(Operand& op, PLClass* castTo = nullptr);
    // A return of pair-result code: the value converted to the declared
    // number class as a pair, handed back. False (stopped) for a value
    // that is no number.
    [[nodiscard]] bool ReturnNumberPair(Operand& value);
    // An assignment (plain or compound) to a pair variable of a call's
    // result that may be an object: the pair inline, the object through
    // the variable's number, on two roads that meet after it.
    [[nodiscard]] bool AssignMaybeObjectPair(Operand& target, Operand& value, u32 op);

    // ---- native-call shapes (compiler_natives.cpp) ----
    // syscall name; add.sp 8 x words (nothing when words is 0).
    void EmitNativeCall(const char16_t* name, u32 words);
    // push r; syscall name; add.sp 8.
    void EmitUnaryNativeCall(const char16_t* name, u32 r);
    // Releases the reference in r ("__npl_release_ref" for an object, else
    // "__npl_release_ptr_ref") with the temporaries in use saved around it.
    void EmitReleaseReference(u32 r, bool isObject);
    // A word of a native's arguments: a register's value, or an immediate
    // (moved through acc).
    struct NativeWord {
        bool immediate;
        u64 value;
    };
    // The native's work on the words (pushed last to first), then the
    // releases of the object references in releaseFirst and releaseSecond
    // (-1: none), in that order, all in one native call
    // ("__npl_operate_releasing"). False, with nothing emitted, when the
    // native has no such form.
    [[nodiscard]] bool EmitReleasingNativeCall(const char16_t* name,
                                               std::initializer_list<NativeWord> words,
                                               i32 releaseFirst, i32 releaseSecond);
    // move p, <node>; move p + 1, <index>; push p, 2 (scratch pair p).
    void EmitPushSourcePosition();
    void EmitExceptionCheck(bool afterScriptCall);
    // With a form register, pair-result code's return: the value to acc,
    // the form to kResultForm.
    void EmitReturnPath(u32 valueRegister, i32 formRegister = -1);
    void SaveCacheState(CacheState& out) const;
    void RestoreCacheState(const CacheState& state);
    // The cache's entries alone (the temporaries stay as they are).
    void RestoreCacheEntries(const CacheState& state);

    // ---- expressions (expressions/) ----
    [[nodiscard]] bool CompileExpression(Operand& operand, PLCodeStream& stream,
                                         int minimumPrecedence);
    [[nodiscard]] bool CompileBinary(Operand& left, Operand& right, u32 op);
    [[nodiscard]] bool CompileUnary(Operand& operand, u32 op);
    [[nodiscard]] bool CompileMemberAccess(Operand& operand, PLCodeStream& stream, u32 op);
    [[nodiscard]] bool CompileConditional(Operand& operand, PLCodeStream& stream);
    [[nodiscard]] bool CompileSubscript(Operand& left, Operand& index);
    [[nodiscard]] bool CompileSymbol(Operand& operand, PLName name);
    [[nodiscard]] bool CompileSuper(Operand& operand, PLCodeStream& stream);
    // A field of a structure class on the operand (its base).
    [[nodiscard]] bool CompileStructureMember(Operand& operand, PLName name);
    // Protected and private members only from their own class; raises the
    // name followed by the suffix otherwise.
    [[nodiscard]] bool CheckAccess(PLClass* memberClass, u32 attributes, PLName name,
                                   const char16_t* suffix);

    // ---- assignments, casts, calls, new (expressions/) ----
    [[nodiscard]] bool CompileAssign(Operand& target, Operand& value);
    [[nodiscard]] bool CompileCast(Operand& operand, PLClass* cls, bool isExplicit);
    // A call with a known prototype chosen among the function's overloads.
    [[nodiscard]] bool CompileCall(Operand* thisOperand, PLFunctionObject* function, bool isVirtual,
                                   OperandList& arguments, bool castThis, Operand& result);
    // A call through a function object. With `byName`, the object is the
    // global function a name gave when the code was compiled: the call
    // takes what the name gives when it runs, once that was replaced.
    [[nodiscard]] bool CompileCallObject(Operand& functionOperand, Operand* thisOperand,
                                         OperandList& arguments, Operand& result,
                                         bool byName = false);
    // A call straight into the compiled code of the prototype, when it has
    // code the call can reach and the call needs nothing of the script
    // machine's call road; false with nothing emitted otherwise (`handled`
    // tells which).
    // With `pairs`, only through the callee's pair entry, when it has one
    // and every argument fits it (numbers as pairs, integers as machine
    // integers, the rest no pairs).
    [[nodiscard]] bool CompileDirectCall(Operand* thisOperand, PLFunctionPrototype* prototype,
                                         bool isVirtual, OperandList& arguments, Operand& result,
                                         bool* handled, bool pairs = false);
    // A virtual call of a method whose parameters are all of the number
    // classes, its arguments numbers (pair values, machine numbers) or
    // objects: the numbers go in the pair entry's words, and a native
    // answers the override's pair entry when the override's parameters are
    // the same classes; otherwise it makes the objects the boxed call
    // would and runs the override through the script machine. `handled`
    // false: nothing emitted.
    [[nodiscard]] bool CompilePairSlotCall(Operand& thisOperand, PLFunctionObject* function,
                                           PLFunctionPrototype* prototype, OperandList& arguments,
                                           Operand& result, bool* handled);
    // Whether a direct call may pass the parameter of this class as a
    // machine integer: an integer type, not boolean, not a pointer.
    bool IsMachineIntegerParameter(PLClass* type) const;
    // Answers where the integer entry of a prototype compiled before lies
    // (offset, segment); unset or false: none.
    std::function<bool(PLFunctionPrototype*, u32& offset, u32& segment)> findIntegerEntry;
    // Where the integer-result code of a prototype compiled before lies:
    // its entry, its integer entry (0: none) and its segment; unset or
    // false: none.
    std::function<bool(PLFunctionPrototype*, u32& start, u32& integerEntry, u32& segment)>
        findIntegerResult;
    // Where the pair entry (FunctionInfo::pairEntry) of a prototype
    // compiled before lies, of its code or of its integer-result code; in
    // the same segment as that code. Unset or false: none.
    std::function<bool(PLFunctionPrototype*, bool integerResult, u32& entry)> findPairEntry;
    // Whether the operand, loaded, is boxed as a 64-bit Integer of its
    // register's word (a machine integer, no truth value, no pointer).
    bool IsBoxedAsInteger(const Operand& op) const;
    // The arguments of a `(` group, separated by `,`; number pairs among
    // them only when `numberPairArguments` (else they are refused).
    [[nodiscard]] bool CompileArguments(PLParenthesis* group, OperandList& arguments,
                                        bool numberPairArguments = false);
    // Each argument through BoxNumberPairValue; false when one refused.
    bool ArgumentsWithoutPairs(const OperandList& arguments);
    // A pair value becomes its new object (true); a pair variable refuses
    // the pairs (false); anything else stays as it is (true).
    [[nodiscard]] bool BoxNumberPairValue(Operand& op);
    // The overload whose parameters accept the arguments, or null.
    PLFunctionPrototype* ChoosePrototype(PLFunctionObject* function, OperandList& arguments);
    // Math functions compiled inline; false when the prototype is none.
    [[nodiscard]] bool CompileMathIntrinsic(PLFunctionPrototype* prototype, PLName name,
                                            OperandList& arguments, Operand& result, bool* handled);
    [[nodiscard]] bool CompileNew(Operand& operand, PLCodeStream& stream);
    // Pushes the arguments (push r, n when consecutive, else last to first).
    void PushArguments(OperandList& arguments);

    // ---- statements (statements/) ----
    void CompileStatements(PLCodeStream& stream);
    void CompileBlockOrStatement(PLCodeStream& stream);
    void CompileStatement(PLCodeStream& stream);
    // Handlers of the statement table, each (stream, keyword code).
    void CompileFor(PLCodeStream& stream, u32 code);
    void CompileWhile(PLCodeStream& stream, u32 code);
    void CompileDo(PLCodeStream& stream, u32 code);
    void CompileIf(PLCodeStream& stream, u32 code);
    void CompileSwitch(PLCodeStream& stream, u32 code);
    void CompileBreak(PLCodeStream& stream, u32 code);
    void CompileContinue(PLCodeStream& stream, u32 code);
    void CompileReturn(PLCodeStream& stream, u32 code);
    void CompileModifiers(PLCodeStream& stream, u32 code);
    void CompileStop(PLCodeStream& stream, u32 code);
    void CompileReserved(PLCodeStream& stream, u32 code);
    void CompileStrayCase(PLCodeStream& stream, u32 code);
    void CompileStrayDefault(PLCodeStream& stream, u32 code);
    void CompilePrimitiveDeclaration(PLCodeStream& stream, u32 code);
    // An expression statement started by `this` or `super`.
    void CompileKeywordExpression(PLCodeStream& stream, u32 code);
    void CompileDeclaration(PLCodeStream& stream, u32 modifiers, PLClass* cls);
    // Runs the handler of the keyword code.
    void DispatchKeyword(PLCodeStream& stream, u32 code);
};

}  // namespace Pellion
