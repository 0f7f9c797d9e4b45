// S3DMaterialE3DSurfaceAttribute: the polygon device's form of a render
// material, linked into the material's buffers: the front and back
// E3DSurfaceMaterial records with the software textures of the material's
// pictures. A material change marks it dirty; Update rebuilds it.
#pragma once

#include "raster/e3d_device.h"
#include "render3d/material.h"

namespace ZerovaGL {

class S3DMaterialE3DSurfaceAttribute : public S3DMaterialBuffer {
    NBX_DECLARE_CLASS()

public:
    S3DMaterialE3DSurfaceAttribute() = default;

    // The material's attribute, made and linked at the head of its buffers
    // when it has none, brought up to date; null only when no memory is
    // left.
    static S3DMaterialE3DSurfaceAttribute* Of(S3DMaterial* material);

    // Rebuilds both records from the material when dirty.
    void Update(S3DMaterial* material);
    void Refresh(S3DMaterial* material) override { Update(material); }

    const E3DSurfaceMaterial& Front() const { return front; }
    const E3DSurfaceMaterial& Back() const { return back; }
    bool IsTwoSided() const { return twoSided != 0; }

    // The words of a surface description copied into a record; the
    // texture fields and blend words stay as they are.
    static void CopyDescription(E3DSurfaceMaterial* out, const S3DSurfaceAttribute& description);

private:
    void BuildSide(E3DSurfaceMaterial* out, const S3DMaterial& material, bool backSide);

    u8 twoSided = 0;
    E3DSurfaceMaterial front = {};
    E3DSurfaceMaterial back = {};
};

}  // namespace ZerovaGL
