// After compiled code returned an exception, the references its frames
// still own are released by walking the chain of linked slots from yp:
// each record is {link, kind, owned reference}, kind 0 a typed pointer,
// any other kind an object. A link that leads outside memory, or that does
// not move up the stack, ends the walk.
//
// Compiled code that called compiled code directly left one frame per call
// on the stack, chained through the saved bp words: {saved bp, saved tp,
// return address, this, arguments..., the caller's saved temporaries}.
// The temporaries a caller owned at such a call are released with the
// frames, innermost first, each caller's after its callee's records.
#pragma once

#include <functional>
#include <vector>

#include "vm/processor/context_layout.h"

namespace Pellion {

// Walks from the context's yp; answers the records released. With a limit,
// only records below it (in yp's segment) go, and yp is left at the first
// one kept.
u32 ReleaseCompiledFrames(ULCZerova2Processor::Context* context, u64 limit = 0);

// What a direct call site recorded: where the caller's saved temporaries
// lie above the callee's bp, and the owned ones (register | kOwnedObject).
// False for a return address that is no direct call site.
using CallSiteLookup =
    std::function<bool(u64 returnAddress, i32& savedAt, std::vector<u32>& owned)>;

// Releases every frame from the innermost (the context's bp) outwards:
// the innermost frame's records, then `afterInnermost` (the raise of the
// exception), then each direct caller's owned temporaries and records,
// and at last whatever records remain. Answers the direct callers met.
u32 ReleaseDirectCallFrames(ULCZerova2Processor::Context* context, const CallSiteLookup& lookup,
                            const std::function<void()>& afterInnermost);

}  // namespace Pellion
