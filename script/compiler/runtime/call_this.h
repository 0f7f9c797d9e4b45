// The current `this` that the script machine's calls made by natives of
// compiled code see. Compiled code pushes no frames, so the interpreter's
// frames know nothing of its `this`: a native that may run script code
// holds a CompiledCallThis while it does.
#pragma once

#include "base/types.h"
#include "vm/processor/context_layout.h"

namespace Pellion {

class PLContext;

// The current `this` of the compiled code that called the native: its own
// `this` word when set, else the one it inherited.
u64 CompiledCurrentThis(ULCZerova2Processor::Context* c);

// Reg::kCurrentThis while a const method's native runs (its own `this`
// word is set, so the register holds no object then).
inline constexpr u64 kConstThisMark = 1;

class CompiledCallThis {
public:
    // Makes the compiled caller's current `this` the context's: its own
    // `this` word when set (a const reference to it for a const method),
    // else the one it inherited (Reg::kCurrentThis).
    explicit CompiledCallThis(ULCZerova2Processor::Context* c);
    // A caller without a `this` word keeps what the calls left it: the
    // inherited `this`, or none once a call with a `this` returned.
    ~CompiledCallThis();
    CompiledCallThis(const CompiledCallThis&) = delete;
    CompiledCallThis& operator=(const CompiledCallThis&) = delete;

private:
    ULCZerova2Processor::Context* c_;
    PLContext* ctx_;
    bool ownWord_ = false;
    u32 floor_ = 0;
};

}  // namespace Pellion
