// The paint contexts of compiled scripts ("ZerovaGL::PaintContext").
// PaintContextObject is the volatile script object a paint context is seen
// through; PaintContextOwnerObject owns a software paint buffer and hands
// every foreign kind-of test and cast to it, so the natives cast `this`
// straight to ZGLPaintContextInterface. The saved state is the volatile
// interface only: a restored context holds the fresh, empty paint buffer
// its factory made.
#pragma once

#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"
#include "raster/buffer/paint_buffer.h"

namespace ULCZerova2 {

class PaintContextObject : public ULCVolatileObject {
    NBX_DECLARE_CLASS()

public:
    const char16_t* GetScriptClassName() override { return u"ZerovaGL::PaintContext"; }
};

class PaintContextOwnerObject : public PaintContextObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    // Takes over the buffer (may be null when its allocation failed).
    explicit PaintContextOwnerObject(ZerovaGL::ZGLPaintBuffer* owned) : buffer(owned) {}
    ~PaintContextOwnerObject() override { delete buffer; }
    PaintContextOwnerObject(const PaintContextOwnerObject&) = delete;
    PaintContextOwnerObject& operator=(const PaintContextOwnerObject&) = delete;

    // Lets go of the target and z-buffer first: when the machine empties
    // its heaps, every object is told before any is deleted, and the
    // images may go before this context.
    void OnRelease(VirtualMachine* vm, Context* context) override;

    // A new wrapper over a new paint buffer; null when the wrapper cannot
    // be allocated.
    static PaintContextOwnerObject* Make();

    ZerovaGL::ZGLPaintBuffer* buffer;
};

}  // namespace ULCZerova2
