// PLCompileDriver: compiles script functions into bytecode modules that a
// standard bytecode machine runs for the script machine.
//
// The driver attaches the bytecode machine to the script machine (which
// becomes its exception handler); each batch of prototypes becomes one
// module made in process: every prototype that compiles gets a prologue
// (bp and tp pushed as a pair, bp = sp, the frame reserved), its `this`
// and arguments bound from the incoming 8-byte slots, the body, a trailing
// `return;` and a function-table entry marked for native compilation. The
// module is registered with the bytecode machine, optionally compiled to
// native code by the JIT, and the prototypes' compiled-code positions are
// set. A prototype whose body stops the compiler or reports an error stays
// interpreted.
//
// The bytecode machine must outlive the script machine's contexts (they
// hand their processor contexts back to it); the driver must outlive every
// call into the code it made, and removes its modules from the bytecode
// machine when it is destroyed.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/types.h"

namespace ULCZerova2 {
class ExecutableModuleMaker;
class StandardVM;
}  // namespace ULCZerova2

namespace Pellion {

class PLContext;
class PLFunctionObject;
class PLFunctionPrototype;
class PLObject;
class PLVirtualMachine;

struct PLCompileOptions {
    // Compile each module's functions to native code after registering it.
    bool jit = false;
    // Compiler option bits (PLCompiler::kOptionNoBoundChecks).
    u32 compilerOptions = 0;
    // Compile every script prototype on its first interpreted call (each
    // call that finds one not yet tried compiles a batch of one function
    // object's prototypes).
    bool compileOnFirstCall = false;
    // Keep local variables of the number classes as their number's form
    // and value (a body that uses one where only an object will do is
    // compiled again without).
    bool numberPairs = true;
};

// What happened to one prototype of a batch.
struct PLCompileOutcome {
    PLFunctionPrototype* prototype = nullptr;
    bool compiled = false;
    bool stopped = false;  // an unsupported construct stopped the compiler
    // Messages the compiler reported (UTF-16), in order.
    std::vector<std::u16string> messages;
};

class PLCompileDriver {
public:
    // Attaches `machine` to `script` (which owns the runner from then on).
    PLCompileDriver(PLVirtualMachine* script, ULCZerova2::StandardVM* machine,
                    const PLCompileOptions& options = {});
    ~PLCompileDriver();
    PLCompileDriver(const PLCompileDriver&) = delete;
    PLCompileDriver& operator=(const PLCompileDriver&) = delete;

    // Compiles the prototypes into one module; answers one outcome per
    // prototype, in order. Prototypes that are no script function (native,
    // abstract, variadic, compiled already) are left as they are. The
    // methods that the code's virtual calls with pairs were compiled for
    // join the module when they were not tried yet (every overload of
    // their function): such a call then stays inside the module.
    std::vector<PLCompileOutcome> CompileBatch(const std::vector<PLFunctionPrototype*>& prototypes);
    // Every prototype of the function object, as one batch.
    std::vector<PLCompileOutcome> CompileFunction(PLFunctionObject* function);
    // Compiles the function of a global name; false when the name is no
    // function or none of its prototypes compiled.
    [[nodiscard]] bool CompileGlobal(const char16_t* name);

    // Whether the prototype is a script function the driver may compile.
    bool IsCompilable(PLFunctionPrototype* prototype) const;

    // The modules made so far (registered with the bytecode machine).
    u32 GetModuleCount() const { return static_cast<u32>(modules_.size()); }
    u32 GetCompiledCount() const { return compiledCount_; }
    // Calls in the compiled code that go straight into other compiled code.
    u32 GetDirectCallCount() const;
    // Compiled prototypes whose `this` and leading number parameters are
    // bound in one call.
    u32 GetJointBindingCount() const { return jointBindings_; }
    // Prototypes whose code keeps number variables as number pairs.
    u32 GetNumberPairCount() const { return numberPairBodies_; }
    // Prototypes whose code keeps number parameters as number pairs.
    u32 GetNumberPairParameterCount() const { return numberPairParameterBodies_; }
    // Calls in the compiled code that pass pairs to a pair entry.
    u32 GetPairEntryCallCount() const { return pairEntryCalls_; }
    // Member reads in the compiled code that give number pairs.
    u32 GetMemberPairReadCount() const { return memberPairReads_; }
    // Virtual calls in the compiled code that pass numbers as pairs.
    u32 GetPairSlotCallCount() const { return pairSlotCalls_; }
    // Compiled prototypes whose results direct calls take unboxed.
    u32 GetIntegerResultCount() const { return static_cast<u32>(integerResults_.size()); }
    // Compiled prototypes whose number results virtual calls take as pairs.
    u32 GetPairResultCount() const { return pairResultBodies_; }
    // Virtual calls in the compiled code that take number results as pairs.
    u32 GetPairResultCallCount() const { return pairResultCalls_; }
    // Compiled prototypes whose code keeps integer variables as integer
    // objects (their objects go to holders, as the interpreter's do).
    u32 GetIntegerObjectCount() const { return integerObjectBodies_; }
    const PLCompileOptions& GetOptions() const { return options_; }
    PLVirtualMachine* GetScriptMachine() const { return script_; }
    ULCZerova2::StandardVM* GetBytecodeMachine() const { return machine_; }

private:
    friend struct PLCompileDriverAccess;
    // One compilation of a prototype's body into the maker.
    struct BodyCode {
        u32 start = 0;
        u32 integerEntry = 0;  // the entry for machine-integer parameters; 0: none
        u32 pairEntry = 0;     // the entry for pair parameters; 0: none
        bool compiled = false;
        bool stopped = false;
        bool jointBinding = false;  // this and numbers bound in one call
        bool numberPairsRefused = false;
        bool keepsNumberPairs = false;           // compiled with pair variables
        bool keepsNumberPairParameters = false;  // some of them parameters
        bool keepsIntegerObjects = false;        // integer object variables
        // Integer variables handed on that were machine integers here: the
        // code is wrong, and the body is compiled again with them as
        // integer objects.
        bool integerObjectsRefused = false;
        u32 pairEntryCalls = 0;   // calls through pair entries
        u32 memberPairReads = 0;  // member reads as pairs
        u32 pairSlotCalls = 0;    // virtual calls with pairs
        u32 pairResultCalls = 0;  // of them, taking pair results
        // The prototypes its virtual calls with pairs were compiled for.
        std::vector<PLFunctionPrototype*> virtualTargets;
        // The prototypes it calls straight into, and through the script
        // machine.
        std::vector<PLFunctionPrototype*> directCallees;
        std::vector<PLFunctionPrototype*> calledPrototypes;
        // The functions and classes whose addresses it holds.
        std::vector<PLObject*> bakedObjects;
    };
    // Without `integerResultCode`, the prototype's integer-result code;
    // with it, its code, whose own calls reach that integer-result code
    // when it compiled. Messages go to `messages`.
    // With `pairResult`, the prototype's pair-result code (its returns hand
    // back number pairs; its own calls take the script machine's road).
    // `integerObjects`: the declarations of the integer variables kept as
    // integer objects (PLCompiler::integerObjects); those the body handed
    // on as machine integers are added (BodyCode::integerObjectsRefused).
    BodyCode CompileBody(PLContext* ctx, ULCZerova2::ExecutableModuleMaker* maker,
                         PLFunctionPrototype* prototype, const BodyCode* integerResultCode,
                         std::vector<std::u16string>& messages, u32 numberPairs, bool pairResult,
                         std::vector<u32>& integerObjects);
    // CompileBody with number pairs for number variables and parameters
    // when the options allow them, again with pairs for variables alone
    // when the body refused those, and then without (code refused stays
    // in the image, unreachable); each of them again with the integer
    // variables it handed on kept as integer objects.
    BodyCode CompileBodyOnce(PLContext* ctx, ULCZerova2::ExecutableModuleMaker* maker,
                             PLFunctionPrototype* prototype, const BodyCode* integerResultCode,
                             std::vector<std::u16string>& messages, bool pairResult = false);
    // The first-call hook: compiles the prototype's function once.
    void OnInterpretedCall(PLFunctionPrototype* prototype);
    // Once a prototype was superseded: the code of every prototype that
    // calls a superseded one straight in, or one whose code went, goes
    // (its prototype is interpreted from then on, and not compiled again).
    // The code itself stays in its module for the calls that run it.
    void DropSupersededCallers();

    PLVirtualMachine* script_;
    ULCZerova2::StandardVM* machine_;
    PLCompileOptions options_;
    std::vector<std::unique_ptr<ULCZerova2::ExecutableModuleMaker>> modules_;
    std::unordered_set<PLFunctionPrototype*> tried_;
    // The integer entries of compiled prototypes: code offset, segment.
    std::unordered_map<PLFunctionPrototype*, std::pair<u32, u32>> integerEntries_;
    // The integer-result code of compiled prototypes: its entry, its
    // integer entry (0: none), segment.
    std::unordered_map<PLFunctionPrototype*, std::array<u32, 3>> integerResults_;
    // The pair entries of compiled prototypes: of the code and of the
    // integer-result code (0: none), in those codes' segments.
    std::unordered_map<PLFunctionPrototype*, std::pair<u32, u32>> pairEntries_;
    // The prototypes each compiled prototype's code calls straight into.
    std::unordered_map<PLFunctionPrototype*, std::vector<PLFunctionPrototype*>> directCallees_;
    // The functions of the prototypes the code names, and the functions
    // and classes whose addresses it holds, held while it may run (a
    // global replaced by the host lets go of its old function).
    std::unordered_set<PLObject*> held_;
    u32 compiledCount_ = 0;
    u32 jointBindings_ = 0;
    u32 numberPairBodies_ = 0;
    u32 numberPairParameterBodies_ = 0;
    u32 pairEntryCalls_ = 0;
    u32 memberPairReads_ = 0;
    u32 pairSlotCalls_ = 0;
    u32 pairResultBodies_ = 0;
    u32 pairResultCalls_ = 0;
    u32 integerObjectBodies_ = 0;
    u32 nameCounter_ = 0;
};

}  // namespace Pellion
