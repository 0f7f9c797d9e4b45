// After compiled code returned an exception, the references its frames
// still own are released by walking the chain of linked slots from yp:
// each record is {link, kind, owned reference}, kind 0 a typed pointer,
// any other kind an object. A link that leads outside memory, or that does
// not move up the stack, ends the walk.
#pragma once

#include "vm/processor/context_layout.h"

namespace Pellion {

// Walks from the context's yp; answers the records released.
u32 ReleaseCompiledFrames(ULCZerova2Processor::Context* context);

}  // namespace Pellion
