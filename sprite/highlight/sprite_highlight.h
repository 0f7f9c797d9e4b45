// Highlight sprites: ZGLSpriteMeshHighlight renders a lit 3-D grid surface
// with a fixed camera under its children, so that raised vertices catch a
// highlight; ZGLSpriteWaveHighlight rebuilds the grid every tick and lets
// its effectors push the vertices in depth, so that ripples run across it.
// ZGLSpriteWaveHighlight::WaveEffector is the ripple.
#pragma once

#include <memory>
#include <vector>

#include "render3d/material.h"
#include "render3d/mesh_shaper.h"
#include "render3d/vertex_buffer.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class ZGLSpriteMeshHighlight : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // A grid holds at most this many points (a 255 x 255 grid); larger ones
    // are not built, so that a few stored bytes cannot ask for large meshes.
    static constexpr u64 kMaxGridPoints = u64{1} << 16;
    // Shading flags of the surface: phong or gouraud, without z-buffer.
    static constexpr u64 kPhongSurface = 0x20004;
    static constexpr u64 kGouraudSurface = 0x20002;

    ZGLSpriteMeshHighlight();
    ~ZGLSpriteMeshHighlight() override;

    // The sprite, points, sizes and light; a fresh shaper, vertex buffer and
    // (gouraud) material.
    ZGLObject* Duplicate() override;
    // Then i32 meshWidth, meshHeight, columns, rows, the three floats of
    // lightVector, u32 point count and 16 bytes a point.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // Negative columns or rows read as 0; the points grow to the stored
    // count (never shrink).
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // The sprite's own update, then the grid is built anew from the points
    // (only when they hold the whole grid).
    void UpdateBuffer(int eye) override;
    // The lit surface through the 3-D render context (none in a 2-D
    // context), then the children over it.
    void PaintChildren(ZGLPaintContextInterface* context, int eye) override;

    // (columns + 1) x (rows + 1), or 0 for an empty or oversized grid.
    u64 GridPoints() const;
    S3DVertexBuffer& GetVertexBuffer() { return vertexBuffer; }
    S3DMaterial& GetMaterial() { return material; }

    // 16-byte vertices {x, y, z, w}, row by row.
    std::vector<float> points;
    i32 meshWidth = 0;
    i32 meshHeight = 0;
    i32 columns = 0;
    i32 rows = 0;
    float lightVector[3] = {1.0f, 1.0f, 1.0f};

protected:
    // Copies the highlight's own fields into a new highlight.
    void CopyHighlightTo(ZGLSpriteMeshHighlight* copy);

private:
    void SetSurface(u64 shadingFlags);

    S3DMeshShaper shaper;
    S3DVertexBuffer vertexBuffer;
    S3DMaterial material;
};

class ZGLSpriteWaveHighlight : public ZGLSpriteMeshHighlight {
    NBX_DECLARE_CLASS()

public:
    // A deformation of the grid. The base asks to be removed at its first
    // tick and changes nothing.
    class Effector : public ZGLObject {
        NBX_DECLARE_CLASS()

    public:
        virtual void Reserved() {}
        // True asks to be removed.
        virtual bool OnTimer(ZGLSpriteWaveHighlight* highlight, u32 elapsed);
        // Moves the points ((columns + 1) x (rows + 1) of 4 floats); true
        // when any changed.
        virtual bool Apply(ZGLSpriteWaveHighlight* highlight, float* points, i32 columns, i32 rows);
    };

    // Circular ripples from a source, optionally repeated on a grid of
    // sources that fade out with distance.
    class WaveEffector : public Effector {
        NBX_DECLARE_CLASS()

    public:
        ZGLObject* Duplicate() override;
        // centerX, centerY, phase, amplitude, period and speed as f64.
        [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
        [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
        // Advances the phase, kept within one period; stays.
        bool OnTimer(ZGLSpriteWaveHighlight* highlight, u32 elapsed) override;
        // z -= amplitude sin(2 pi (r / (speed period) - phase / period)) for
        // every source copy; a period or wavelength of 0 leaves the points
        // alone.
        bool Apply(ZGLSpriteWaveHighlight* highlight, float* points, i32 columns,
                   i32 rows) override;

        double centerX = 0;
        double centerY = 0;
        double phase = 0;
        double amplitude = 50.0;
        double period = 8.0;
        double speed = 50.0;
        i32 repeat = 0;
        u32 unused[2] = {0, 0};
        i32 repeatStepX = 0;
        i32 repeatStepY = 0;
        double fadeRadius = 2000.0;
    };

    ZGLSpriteWaveHighlight() = default;
    ~ZGLSpriteWaveHighlight() override;

    ZGLObject* Duplicate() override;
    // Then the effector list: u32 count and object records.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // Runs the effectors, refills the flat grid and lets the effectors move
    // it; repaints when any did.
    void OnTimer(u32 elapsed) override;

    // Takes ownership.
    void AddEffector(Effector* effector);
    u32 GetEffectorCount() const { return static_cast<u32>(effectors.size()); }
    Effector* GetEffectorAt(u32 index) const {
        return index < effectors.size() ? effectors[index].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<Effector>> effectors;
};

}  // namespace ZerovaGL
