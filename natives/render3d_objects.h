// The 3-D objects of compiled scripts:
// - MaterialObject ("ZerovaGL::Material"): an engine material;
// - VertexBufferObject ("ZerovaGL::VertexBuffer"): an engine vertex buffer,
//   over its own CPU store or over an inner buffer of a chosen type;
// - RenderContextOwnerObject: a render-context object that owns its
//   context ("ZerovaGL::RenderContext", "ZerovaGL::HybridRenderContext").
// Materials and vertex buffers save nothing; render contexts save their
// volatile interface only and come back as fresh default contexts.
#pragma once

#include "natives/render_context_object.h"
#include "natives/wrapper_class.h"
#include "render3d/material.h"
#include "render3d/render_context_interface.h"
#include "render3d/vertex_buffer.h"

namespace ULCZerova2 {

class MaterialObject : public Object, public ZerovaGL::S3DMaterial {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override { return u"ZerovaGL::Material"; }
};

class VertexBufferObject : public Object, public ZerovaGL::S3DVertexBuffer {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    VertexBufferObject() = default;
    // Over an inner buffer it owns (may be null: every operation fails).
    explicit VertexBufferObject(ZerovaGL::S3DVertexBufferInterface* inner)
        : S3DVertexBuffer(inner, true) {}

    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override { return u"ZerovaGL::VertexBuffer"; }
};

class RenderContextOwnerObject : public RenderContextObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    explicit RenderContextOwnerObject(const char16_t* scriptClass)
        : RenderContextObject(nullptr, scriptClass) {}
    // Deletes the context.
    ~RenderContextOwnerObject() override;
    RenderContextOwnerObject(const RenderContextOwnerObject&) = delete;
    RenderContextOwnerObject& operator=(const RenderContextOwnerObject&) = delete;

    // A new wrapper over a context `make` builds once the wrapper exists;
    // null when the wrapper cannot be allocated.
    template <class Maker>
    static RenderContextOwnerObject* Make(const char16_t* scriptClass, Maker make) {
        auto* wrapper = new RenderContextOwnerObject(scriptClass);
        if (wrapper)
            wrapper->SetRenderContext(make());
        return wrapper;
    }
};

}  // namespace ULCZerova2
