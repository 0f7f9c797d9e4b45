// The runner through which a script machine runs compiled functions on a
// standard bytecode machine. Attaching it makes the script machine the
// bytecode machine's exception handler and registers the natives of
// compiled code; detaching clears the handler.
//
// Calling convention of a compiled function: one 8-byte slot each for
// `this` and then every argument (host addresses of the objects, borrowed);
// the result is the host address of a new reference in acc, or 0.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/pointer_refusals.h"
#include "script/core/compiled_code_runner.h"

namespace ULCZerova2 {
class StandardVM;
class ThreadObject;
}  // namespace ULCZerova2

namespace ULCZerova2Processor {
struct Context;
}  // namespace ULCZerova2Processor

namespace Pellion {

class PLVirtualMachine;

class PLBytecodeRunner : public PLCompiledCodeRunner {
public:
    // Finds the source position of a code offset in a code segment.
    using PositionLookup =
        std::function<bool(PLCode*& node, u32& index, u32 codeOffset, u32 codeSegment)>;
    // The pointer access site of a memory instruction and the references
    // owned there.
    using AccessLookup = std::function<bool(u32 codeOffset, u32 codeSegment,
                                            ULCZerova2::ExecutableModuleMaker::AccessSite& out,
                                            std::vector<u32>& owned)>;

    PLBytecodeRunner(PLVirtualMachine* script, ULCZerova2::StandardVM* machine);
    ~PLBytecodeRunner() override;

    PLObject* RunCompiled(PLContext* ctx, PLFunctionPrototype* prototype, PLObject* thisObject,
                          PLObject** arguments, u32 count) override;
    [[nodiscard]] bool FindCompiledPosition(PLCode*& node, u32& index, u32 codeOffset,
                                            u32 codeSegment) override;
    void ReleaseProcessorContext(PLContext* ctx) override;
    void Detach() override;

    // Called before a script prototype without compiled code is interpreted.
    using CallHook = std::function<void(PLFunctionPrototype* prototype)>;

    void PrepareInterpretedCall(PLFunctionPrototype* prototype) override;
    void DropSupersededCallers() override {
        if (dropHook_)
            dropHook_();
    }

    // Where positions come from: by default the position tables of the
    // module makers registered with the machine.
    void SetPositionLookup(PositionLookup lookup) { lookup_ = std::move(lookup); }
    // None until set.
    void SetCallHook(CallHook hook) { callHook_ = std::move(hook); }
    // What lets go of code that calls superseded prototypes; none until set.
    void SetDropHook(std::function<void()> hook) { dropHook_ = std::move(hook); }

private:
    // The context's own processor context, made on first use; a pooled one
    // for a call made while it runs already (compiled code that calls
    // compiled code through a native). `own` tells which.
    ULCZerova2::ThreadObject* TakeProcessorContext(PLContext* ctx, bool& own);
    void ReturnProcessorContext(PLContext* ctx, ULCZerova2::ThreadObject* thread, bool own);
    // The interpreter's refusal of the access a memory fault at the code
    // offset made through a script pointer, or no message; the references
    // the code owned there are released.
    PointerRefusal RefuseFault(ULCZerova2Processor::Context& c, u32 codeOffset);

    PLVirtualMachine* script_;
    ULCZerova2::StandardVM* machine_;
    PositionLookup lookup_;
    AccessLookup accessLookup_;
    CallHook callHook_;
    std::function<void()> dropHook_;
    std::mutex lock_;                           // guards made_
    std::set<ULCZerova2::ThreadObject*> made_;  // handed to contexts
};

// Attaches a new runner over the machine to the script machine (which
// owns it) and answers it.
PLBytecodeRunner* AttachBytecodeMachine(PLVirtualMachine* script, ULCZerova2::StandardVM* machine);

}  // namespace Pellion
