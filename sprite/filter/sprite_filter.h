// ZGLSpriteFilter: a drawer that also receives the sprite's two filter
// parameters, may change the pixels of the sprite's off-screen image, may
// draw the sprite in its own way and is told the elapsed time. The simple
// filters: the transparency drawer (fades the sprite), the alpha blend (a
// mask-driven wipe) and the tone filter (per-channel tone tables).
#pragma once

#include <memory>

#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"
#include "sprite/drawer/sprite_drawer.h"

namespace ZerovaGL {

class ZGLSpriteFilter : public ZGLSpriteDrawer {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteFilter() = default;
    ~ZGLSpriteFilter() override;

    ZGLObject* Duplicate() override;
    // The affine (24 bytes), param1 and param2: 32 bytes.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // Whether the filter draws the sprite (or its buffer) itself.
    virtual bool IsActive();
    // The filter's work image in the size of the description (made on first
    // use, re-created when the size differs); null when it cannot be made.
    virtual ZGLImageObject* GetWorkImage(const ZGLImageBufferInfo& info);
    // Changes the image's pixels in place.
    virtual void Apply(ZGLPaintContextInterface* context, ZGLImageObject* image);
    // param1 = p a11 + q a12 + a13, param2 = p a21 + q a22 + a23, rounded to
    // the nearest integer, ties to even.
    virtual void SetParameters(i32 p, i32 q);
    virtual void OnTimer(ZGLSprite* sprite, u32 elapsed);

    ZGLAffine parameterAffine = {1, 0, 0, 1, 0, 0};
    i32 param1 = 0;
    i32 param2 = 0;

protected:
    // Copies the affine and parameters into a new filter of a subclass.
    void CopyFilterTo(ZGLSpriteFilter* copy) const;

private:
    std::unique_ptr<ZGLImage> workImage;
};

class ZGLSpriteFilterTransparencyDrawer : public ZGLSpriteFilter {
    NBX_DECLARE_CLASS()

public:
    ZGLObject* Duplicate() override;
    // Combines param1 with the parameter's transparency as independent
    // coverages; above 255 nothing is drawn.
    void Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
              ZGLImageObject* image) override;
    bool IsActive() override { return true; }
};

class ZGLSpriteFilterBlendAlpha : public ZGLSpriteFilter {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteFilterBlendAlpha() = default;
    ~ZGLSpriteFilterBlendAlpha() override;

    ZGLObject* Duplicate() override;
    // Then u32 coefficient and the mask file name.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // An empty name reads as no mask; a name that does not load fails.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // Clears the image's pixels in the order of the mask values, darkest
    // first, as param1 runs from 0 to 256.
    void Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) override;

    // 0, or 1 when the file does not load (the empty image stays the mask).
    [[nodiscard]] int LoadMask(const char16_t* path);
    ZGLImageObject* GetMaskImage() const { return maskReference.Get(); }
    const SSystem::SString& GetMaskFileName() const { return maskFileName; }

    u32 coefficient = 256;

private:
    SSystem::SString maskFileName;
    std::unique_ptr<ZGLImageObject> maskImage;
    SSystem::SSmartReference<ZGLImageObject> maskReference;
};

class ZGLSpriteFilterTone : public ZGLSpriteFilter {
    NBX_DECLARE_CLASS()

public:
    // toneFlags bits.
    static constexpr u32 toneBlackStays = 0x1;
    static constexpr u32 toneMultiplyAlpha = 0x2;
    static constexpr u32 toneYUV = 0x4;
    static constexpr u32 toneGray = 0x8;

    ZGLSpriteFilterTone();

    ZGLObject* Duplicate() override;
    // Then u32 useParam, u32 toneFlags and the blue, green, red and alpha
    // tables (1024 bytes).
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) override;

    // 0, or 1 when the file does not open, is not a chunk container or is
    // cut short (the tables keep what was read before the cut).
    [[nodiscard]] virtual int LoadToneFile(const char16_t* path);
    [[nodiscard]] virtual int ReadToneFile(SSystem::SFileInterface* stream);
    // Copies the tables given (null: kept) and sets the flags.
    virtual void SetToneTables(const u8* red, const u8* green, const u8* blue, const u8* alpha,
                               u32 flags);
    // Builds each table from its value with the tone type's builder.
    virtual void MakeToneTables(int red, int green, int blue, int alpha, int type, u32 flags);

    u8 useParam = 1;
    u32 toneFlags = 0;
    u8 blue[256];
    u8 green[256];
    u8 red[256];
    u8 alpha[256];
};

}  // namespace ZerovaGL
