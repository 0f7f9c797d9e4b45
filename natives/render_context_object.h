// ULCZerova2::RenderContextObject: a render context handed to scripts,
// which the object does not own (a window's, for the time the window
// paints with it; "ZerovaGL::Window::RenderContext" unless its creator
// names another class). Its kind-of test and
// down-cast answer the render context's records with the context, so
// natives cast `this` straight to S3DRenderContextInterface; without a
// context that cast fails.
//
// Saved form: that of every volatile object (the context is not saved).
#pragma once

#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"
#include "render3d/render_context_interface.h"

namespace ULCZerova2 {

class RenderContextObject : public ULCVolatileObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    // `scriptClass` is a constant text.
    explicit RenderContextObject(ZerovaGL::S3DRenderContextInterface* context = nullptr,
                                 const char16_t* scriptClass = u"ZerovaGL::Window::RenderContext")
        : scriptClass(scriptClass), renderContext(context) {}

    const char16_t* GetScriptClassName() override;

    ZerovaGL::S3DRenderContextInterface* GetRenderContext() const { return renderContext; }
    void SetRenderContext(ZerovaGL::S3DRenderContextInterface* context) { renderContext = context; }

private:
    const char16_t* scriptClass;
    ZerovaGL::S3DRenderContextInterface* renderContext = nullptr;
};

}  // namespace ULCZerova2
