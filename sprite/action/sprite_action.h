// Time-driven objects of a sprite: ZGLSpriteTimer, called with the elapsed
// time until it asks to be dropped, and ZGLSprite::Action with its one
// concrete class ZGLSpriteAction, which moves the sprite's parameter block
// along piecewise cubic Bezier curves over a duration, once, repeating or
// back and forth.
#pragma once

#include <array>
#include <vector>

#include "graphics/object/zgl_object.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class ZGLSpriteTimer : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // True asks the sprite to drop the timer; the base timer is dropped at
    // its first tick.
    virtual bool OnTimer(ZGLSprite* sprite, u32 elapsed);
};

class ZGLSprite::Action : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 modeOnce = 0;
    static constexpr u32 modeRepeat = 1;
    static constexpr u32 modeBackAndForth = 2;
    static constexpr u32 kStoredSize = 28;

    ZGLObject* Duplicate() override;
    // Seven u32: mode, useDelay, msecElapsed, msecDelay, msecDuration,
    // absoluteFlags, offsetFlags.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // Advances the time line and applies the action; true when finished.
    virtual bool Progress(Parameter* block, u32 elapsed);
    // Apply(block, 1.0).
    virtual void Finish(Parameter* block);
    virtual void Apply(Parameter* block, double t);

    u32 mode = 0;
    bool useDelay = false;
    u32 msecElapsed = 0;
    u32 msecDelay = 0;
    u32 msecDuration = 0;
    u32 absoluteFlags = 0;
    u32 offsetFlags = 0;

protected:
    void CopyActionTo(Action* copy) const;
};

class ZGLSpriteAction : public ZGLSprite::Action {
    NBX_DECLARE_CLASS()

public:
    // Channel bits of absoluteFlags and offsetFlags.
    static constexpr u32 channelX = 0x1;
    static constexpr u32 channelY = 0x2;
    static constexpr u32 channelZ = 0x4;
    static constexpr u32 channelCenterX = 0x10;
    static constexpr u32 channelCenterY = 0x20;
    static constexpr u32 channelZoomX = 0x100;
    static constexpr u32 channelZoomY = 0x200;
    static constexpr u32 channelAngle = 0x1000;
    static constexpr u32 channelTransparency = 0x2000;
    static constexpr u32 channelFilter = 0x4000;
    static constexpr u32 channelFilter2 = 0x8000;

    ZGLObject* Duplicate() override;
    // Then the position, centre, zoom, angle, transparency and filter
    // curves, each a u32 count and its points; the second filter curve is
    // not stored.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Apply(ZGLSprite::Parameter* block, double t) override;

    void SetMoveTo(ZGLSprite* sprite, double a0, double a1, double x, double y);
    void SetRotationTo(ZGLSprite* sprite, double z, double a0, double a1);
    void SetTransparencyTo(ZGLSprite* sprite, i32 value);
    void SetFilterTo(ZGLSprite* sprite, i32 value);
    void SetFilter2To(ZGLSprite* sprite, i32 value);

    std::vector<std::array<double, 3>> bezierCurve;
    std::vector<std::array<double, 2>> centerCurve;
    std::vector<std::array<double, 2>> zoomCurve;
    std::vector<std::array<double, 1>> angleCurve;
    std::vector<std::array<double, 1>> transparencyCurve;
    std::vector<std::array<double, 1>> filterParamCurve;
    std::vector<std::array<double, 1>> filter2ParamCurve;
};

}  // namespace ZerovaGL
