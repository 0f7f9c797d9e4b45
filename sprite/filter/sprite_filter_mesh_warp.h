// ZGLSpriteFilterMeshWarp: deforms a sprite's image through a grid. A
// source mesh of control points over the image and a destination mesh of
// the same shape are drawn with the paint context's DrawMesh, each source
// cell mapped onto its destination cell. Effectors, created by class name,
// rewrite the destination every tick. The warp either draws the sprite as a
// mesh (the filter is then active) or warps the off-screen image in place.
#pragma once

#include <memory>
#include <vector>

#include "graphics/object/image_holder.h"
#include "sprite/filter/sprite_filter.h"

namespace ZerovaGL {

class ZGLSpriteFilterMeshWarp : public ZGLSpriteFilter {
    NBX_DECLARE_CLASS()

public:
    // A deformation of the destination mesh. The base asks to be removed at
    // its first tick and deforms nothing; hosts derive from it.
    class Effector : public ZGLObject {
        NBX_DECLARE_CLASS()

    public:
        virtual void Reserved() {}
        // True asks to be removed.
        virtual bool OnTimer(ZGLSprite* sprite, ZGLSpriteFilterMeshWarp* filter, u32 elapsed);
        // Rewrites the destination points, (columns + 1) x (rows + 1)
        // (x, y) pairs row by row.
        virtual void Apply(ZGLSpriteFilterMeshWarp* filter, float* destination, const float* source,
                           i32 columns, i32 rows);
    };

    // A grid holds at most this many points (a 255 x 255 grid); larger ones
    // are left empty, so that a few stored bytes cannot ask for large meshes.
    static constexpr u64 kMaxMeshPoints = u64{1} << 16;

    ZGLSpriteFilterMeshWarp() = default;
    ~ZGLSpriteFilterMeshWarp() override;

    // The meshes, flags, grid sizes, draw rectangle and a copy of each
    // effector; the filter part starts at its defaults.
    ZGLObject* Duplicate() override;
    // Then u32 flags (bit 0 explicitSource, 1 drawAsMesh, 2 pinEdges), the
    // mesh size, columns, rows, the draw rectangle, the source mesh (with
    // explicitSource), the destination mesh and the effector records.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // Stored meshes that do not hold (columns + 1) x (rows + 1) points are
    // replaced by a fresh grid; negative columns or rows read as 0.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // As a mesh (faded by param2) with drawAsMesh, else the plain image.
    void Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
              ZGLImageObject* image) override;
    // The draw rectangle; always true.
    bool GetDrawRect(Rect* out, ZGLImageObject* image) override;
    bool IsActive() override { return drawAsMesh != 0; }
    // Without drawAsMesh: replaces the image by its warped copy.
    void Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) override;
    // Runs the effectors, rebuilds the meshes, lets the effectors deform
    // them, pins the edges and asks for repainting.
    void OnTimer(ZGLSprite* sprite, u32 elapsed) override;
    // Sizes both meshes to the grid, fills the source with a regular grid
    // (unless explicitSource) and copies it to the destination. Nothing for
    // an empty grid or one above kMaxMeshPoints.
    virtual void ResetMesh();

    // Takes ownership; null is kept as an entry dropped at the next tick.
    void AddEffector(Effector* effector);
    u32 GetEffectorCount() const { return static_cast<u32>(effectors.size()); }
    Effector* GetEffectorAt(u32 index) const {
        return index < effectors.size() ? effectors[index].get() : nullptr;
    }

    // (x, y) pairs, row by row.
    std::vector<float> sourceMesh;
    std::vector<float> destinationMesh;
    u8 explicitSource = 0;
    u8 drawAsMesh = 1;
    u8 pinEdges = 1;
    i32 meshWidth = 0;
    i32 meshHeight = 0;
    i32 columns = 0;
    i32 rows = 0;
    Rect drawRect = {0, 0, 0, 0};

private:
    // (columns + 1) x (rows + 1), or 0 for an empty or oversized grid.
    u64 GridPoints() const;
    // Whether both meshes hold the grid's points, so that DrawMesh may read
    // them.
    bool MeshesFit() const;
    void PinEdges();

    std::vector<std::unique_ptr<Effector>> effectors;
    ZGLImage workImage;
};

}  // namespace ZerovaGL
