// PLCompiledCodeRunner: what the script machine needs of the bytecode
// machine that runs functions compiled from scripts. The machine and the
// runtime of compiled code live in a library above this one; it attaches a
// runner to the script machine, which owns it from then on.
#pragma once

#include <atomic>

#include "base/types.h"

namespace Pellion {

class PLCode;
class PLContext;
class PLFunctionPrototype;
class PLObject;

class PLCompiledCodeRunner {
public:
    virtual ~PLCompiledCodeRunner() = default;

    // Runs the prototype's compiled code on the context's processor
    // context with `this` and the arguments (borrowed, one 8-byte slot
    // each). The result is a new reference or null; an exception the code
    // returned is raised on the context at the failing code's position.
    virtual PLObject* RunCompiled(PLContext* ctx, PLFunctionPrototype* prototype,
                                  PLObject* thisObject, PLObject** arguments, u32 count) = 0;
    // The source position of compiled code; false when none is known.
    [[nodiscard]] virtual bool FindCompiledPosition(PLCode*& node, u32& index, u32 codeOffset,
                                                    u32 codeSegment) = 0;
    // Called before the interpreter runs a script prototype that has no
    // compiled code; a runner that compiles on demand may give it some.
    virtual void PrepareInterpretedCall(PLFunctionPrototype*) {}
    // Called before a call that may run compiled code once the count of
    // superseded prototypes (PLFunctionPrototype::GetSupersededCount)
    // moved: the runner lets go of code that calls one of them directly.
    virtual void DropSupersededCallers() {}
    // The count of superseded prototypes the runner last looked at.
    std::atomic<u32> supersededSeen{0};
    // Hands back the processor context the runner made for a context.
    virtual void ReleaseProcessorContext(PLContext* ctx) = 0;
    // The script machine lets go of the bytecode machine: the runner
    // clears the machine's exception handler.
    virtual void Detach() = 0;
};

}  // namespace Pellion
