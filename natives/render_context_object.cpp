/*
 * Binds the wrapper's casts to the held context and reports its class name.
 */
#include "natives/render_context_object.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_HOLDER_CLASS(RenderContextObject, ULCVolatileObject, renderContext)

const char16_t* RenderContextObject::GetScriptClassName() {
    return scriptClass;
}

}  // namespace ULCZerova2
