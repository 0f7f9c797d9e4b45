// Timers and actions: the timer base, the action's time line and the
// Bezier-driven action with its curves and their stored form.
#include "sprite/action/sprite_action.h"

#include <algorithm>

#include "graphics/math/bezier.h"
#include "sprite/core/sprite_math.h"
#include "sprite/core/sprite_stream.h"

// Advances the time line of sprite actions and turns it into changes of a parameter block.
// Progress uses up the delay, adds the elapsed time and derives a position t between 0 and 1,
// which it hands to the virtual Apply; Finish applies the end position 1.0. The Bezier action's
// Apply evaluates a curve for each flagged channel group and adds or stores the result. The
// Set...To methods fill a curve and raise its flag, so they have to run before the action
// progresses. WriteObject and ReadObject rely on the same field order.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteTimer, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSprite::Action, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteAction, ZerovaGL::ZGLSprite::Action);

namespace ZerovaGL {

using sprite_stream::Reader;
using sprite_stream::Writer;

namespace {

// Curve points are read in pieces, so that what is held grows with what
// the stream really gives.
constexpr u32 kPointPiece = 4096;

// The count goes first because ReadCurve takes its loop limit from it. The dimension N is not
// written, so both sides must handle the curves in the same order with the same N.
template <size_t N>
void WriteCurve(Writer& w, const std::vector<std::array<double, N>>& curve) {
    w.U32(static_cast<u32>(curve.size()));
    for (const std::array<double, N>& point : curve) {
        for (double value : point)
            w.F64(value);
    }
}

template <size_t N>
void ReadCurve(Reader& r, std::vector<std::array<double, N>>& curve) {
    curve.clear();
    const u32 count = r.U32();
    // A point takes N values of 8 bytes, so 100 points of the position curve ask for 2400 bytes.
    // When the count is refused, the curve stays empty.
    if (!r.CanHold(count, 8 * N))
        return;
    // The stream state is tested once per piece: 10000 points are read as 4096, 4096 and 1808, and
    // after a failed read no further piece is started.
    for (u32 done = 0; done < count && r.Ok();) {
        const u32 n = std::min(kPointPiece, count - done);
        for (u32 i = 0; i < n; ++i) {
            std::array<double, N> point;
            for (double& value : point)
                value = r.F64();
            curve.push_back(point);
        }
        done += n;
    }
    // Points gathered before a failure are dropped, since a curve cut short would end at the wrong
    // place.
    if (!r.Ok())
        curve.clear();
}

// Adds (offset) or stores (absolute) the flagged components of one group.
struct GroupApplier {
    u32 offsetFlags;
    u32 absoluteFlags;

    // -1 nothing, 0 store, 1 add.
    int Mode(u32 groupBits) const {
        // An offset flag decides for the whole group. With offsetFlags 0x1 and absoluteFlags 0x2
        // the position group gets mode 1, Flags then returns 0x1, and only x changes.
        if (offsetFlags & groupBits)
            return 1;
        if (absoluteFlags & groupBits)
            return 0;
        return -1;
    }
    u32 Flags(int mode) const { return mode == 1 ? offsetFlags : absoluteFlags; }
};

// Mode 1 adds to what the block already holds, so applying an offset twice to the same block
// counts it twice.
void ApplyReal(double& field, double value, int mode) {
    field = mode == 1 ? field + value : value;
}

void ApplyInteger(i32& field, double value, int mode) {
    const i32 rounded = zglSpriteRoundToEven(value);
    // The curve value is rounded before the addition, and the sum is formed in u32 because a
    // signed overflow would be undefined behaviour.
    field =
        mode == 1 ? static_cast<i32>(static_cast<u32>(field) + static_cast<u32>(rounded)) : rounded;
}

}  // namespace

// ---- timer ----

bool ZGLSpriteTimer::OnTimer(ZGLSprite*, u32) {
    return true;
}

// ---- action ----

void ZGLSprite::Action::CopyActionTo(Action* copy) const {
    // Elapsed time and remaining delay are copied as well, so the duplicate of a running action
    // continues from the same point instead of starting over.
    copy->mode = mode;
    copy->useDelay = useDelay;
    copy->msecElapsed = msecElapsed;
    copy->msecDelay = msecDelay;
    copy->msecDuration = msecDuration;
    copy->absoluteFlags = absoluteFlags;
    copy->offsetFlags = offsetFlags;
}

ZGLObject* ZGLSprite::Action::Duplicate() {
    auto* copy = new Action;
    if (copy)
        CopyActionTo(copy);
    return copy;
}

int ZGLSprite::Action::WriteObject(SSystem::SFileInterface* stream) {
    Writer w(stream);
    for (u32 value : {mode, useDelay ? 1u : 0u, msecElapsed, msecDelay, msecDuration, absoluteFlags,
                      offsetFlags})
        w.U32(value);
    return w.Result();
}

int ZGLSprite::Action::ReadObject(SSystem::SFileInterface* stream) {
    Reader r(stream);
    // All words are read into locals first, so a stream that ends early returns 1 and leaves the
    // action as it was.
    const u32 m = r.U32();
    const u32 delayWord = r.U32();
    const u32 elapsed = r.U32();
    const u32 delay = r.U32();
    const u32 duration = r.U32();
    const u32 absolute = r.U32();
    const u32 offset = r.U32();
    if (!r.Ok())
        return 1;
    mode = m;
    // Only bit 0 counts: a stored word of 2 reads as false.
    useDelay = (delayWord & 1) != 0;
    msecElapsed = elapsed;
    msecDelay = delay;
    msecDuration = duration;
    absoluteFlags = absolute;
    offsetFlags = offset;
    return 0;
}

// Takes the time since the last call, not a total. Repeating modes return false as long as the
// duration is not 0; any mode value other than those two runs once.
bool ZGLSprite::Action::Progress(Parameter* block, u32 elapsed) {
    if (useDelay) {
        if (msecDelay != 0) {
            // With a delay of 100, a tick of 30 leaves 70. A tick of exactly 100 leaves 0 and
            // still returns false, so the action first applies at the next tick.
            if (elapsed <= msecDelay) {
                msecDelay -= elapsed;
                return false;
            }
            // Time beyond the delay is passed on: a tick of 130 against a delay of 100 starts the
            // time line at 30.
            elapsed -= msecDelay;
            msecDelay = 0;
        }
        if (msecDuration == 0) {
            Finish(block);
            return true;
        }
    }
    msecElapsed += elapsed;
    // A zero duration ends at once in every mode, which also keeps the remainders and divisions
    // below from dividing by zero.
    if (msecDuration == 0) {
        Finish(block);
        return true;
    }
    const double duration = msecDuration;
    if (mode == modeRepeat) {
        // With a duration of 1000, an elapsed 2300 becomes 300 and t is 0.3. An exact 1000 becomes
        // 0, so this mode does not apply t = 1.
        msecElapsed %= msecDuration;
        Apply(block, msecElapsed / duration);
        return false;
    }
    if (mode == modeBackAndForth) {
        // The cycle is there and back, doubled in 64 bits so that a long duration cannot wrap.
        // With a duration of 1000, an elapsed 1300 lies on the way back and gives (2000 - 1300) /
        // 1000 = 0.7.
        const u64 cycle = 2 * u64{msecDuration};
        msecElapsed = static_cast<u32>(msecElapsed % cycle);
        const double t =
            msecElapsed <= msecDuration ? msecElapsed / duration : (cycle - msecElapsed) / duration;
        Apply(block, t);
        return false;
    }
    if (msecElapsed >= msecDuration) {
        // The overshoot is cut off, so the stored elapsed time does not exceed the duration.
        msecElapsed = msecDuration;
        Finish(block);
        return true;
    }
    Apply(block, msecElapsed / duration);
    return false;
}

void ZGLSprite::Action::Finish(Parameter* block) {
    Apply(block, 1.0);
}

// Empty here, so a plain Action passes its time without changing the block.
void ZGLSprite::Action::Apply(Parameter*, double) {}

// ---- the Bezier action ----

ZGLObject* ZGLSpriteAction::Duplicate() {
    auto* copy = new ZGLSpriteAction;
    if (!copy)
        return nullptr;
    CopyActionTo(copy);
    copy->bezierCurve = bezierCurve;
    copy->centerCurve = centerCurve;
    copy->zoomCurve = zoomCurve;
    copy->angleCurve = angleCurve;
    copy->transparencyCurve = transparencyCurve;
    copy->filterParamCurve = filterParamCurve;
    copy->filter2ParamCurve = filter2ParamCurve;
    return copy;
}

int ZGLSpriteAction::WriteObject(SSystem::SFileInterface* stream) {
    if (const int result = Action::WriteObject(stream); result != 0)
        return result;
    Writer w(stream);
    WriteCurve(w, bezierCurve);
    WriteCurve(w, centerCurve);
    WriteCurve(w, zoomCurve);
    WriteCurve(w, angleCurve);
    WriteCurve(w, transparencyCurve);
    WriteCurve(w, filterParamCurve);
    return w.Result();
}

int ZGLSpriteAction::ReadObject(SSystem::SFileInterface* stream) {
    if (const int result = Action::ReadObject(stream); result != 0)
        return result;
    Reader r(stream);
    ReadCurve(r, bezierCurve);
    ReadCurve(r, centerCurve);
    ReadCurve(r, zoomCurve);
    ReadCurve(r, angleCurve);
    ReadCurve(r, transparencyCurve);
    ReadCurve(r, filterParamCurve);
    // The stream holds no second filter curve, so the points of an earlier use are removed rather
    // than mixed with the loaded ones.
    filter2ParamCurve.clear();
    return r.Result();
}

// A curve is evaluated only when its group has a flag, so curves of unused groups may stay empty.
void ZGLSpriteAction::Apply(ZGLSprite::Parameter* block, double t) {
    const GroupApplier groups{offsetFlags, absoluteFlags};
    if (const int mode = groups.Mode(channelX | channelY | channelZ); mode >= 0) {
        const std::array<double, 3> p = zglBezierEvaluate(bezierCurve, t);
        const u32 flags = groups.Flags(mode);
        // Position, centre and zoom values are narrowed to float before they reach the double
        // field; the angle below keeps full double precision.
        if (flags & channelX)
            ApplyReal(block->vDst.x, static_cast<float>(p[0]), mode);
        if (flags & channelY)
            ApplyReal(block->vDst.y, static_cast<float>(p[1]), mode);
        if (flags & channelZ)
            ApplyReal(block->vDst.z, static_cast<float>(p[2]), mode);
    }
    if (const int mode = groups.Mode(channelCenterX | channelCenterY); mode >= 0) {
        const std::array<double, 2> p = zglBezierEvaluate(centerCurve, t);
        const u32 flags = groups.Flags(mode);
        if (flags & channelCenterX)
            ApplyReal(block->vCenter.x, static_cast<float>(p[0]), mode);
        if (flags & channelCenterY)
            ApplyReal(block->vCenter.y, static_cast<float>(p[1]), mode);
    }
    if (const int mode = groups.Mode(channelZoomX | channelZoomY); mode >= 0) {
        const std::array<double, 2> p = zglBezierEvaluate(zoomCurve, t);
        const u32 flags = groups.Flags(mode);
        if (flags & channelZoomX)
            ApplyReal(block->vZoom.x, static_cast<float>(p[0]), mode);
        if (flags & channelZoomY)
            ApplyReal(block->vZoom.y, static_cast<float>(p[1]), mode);
    }
    if (const int mode = groups.Mode(channelAngle); mode >= 0)
        ApplyReal(block->zAngle, zglBezierEvaluate(angleCurve, t)[0], mode);
    if (const int mode = groups.Mode(channelTransparency); mode >= 0)
        ApplyInteger(block->nTransparency, zglBezierEvaluate(transparencyCurve, t)[0], mode);
    if (const int mode = groups.Mode(channelFilter); mode >= 0)
        ApplyInteger(block->paramFilter, zglBezierEvaluate(filterParamCurve, t)[0], mode);
    if (const int mode = groups.Mode(channelFilter2); mode >= 0)
        ApplyInteger(block->paramFilter2, zglBezierEvaluate(filter2ParamCurve, t)[0], mode);
}

// The start is the sprite's position at the time of this call, not when the action begins to run.
// Both ends share the same z, and since z is flagged too, the action writes that captured depth
// back at each step.
void ZGLSpriteAction::SetMoveTo(ZGLSprite* sprite, double a0, double a1, double x, double y) {
    const ZGLSprite::Parameter& p = sprite->GetParameter();
    bezierCurve = zglBezierEased<3>({p.vDst.x, p.vDst.y, p.vDst.z}, {x, y, p.vDst.z}, a0, a1);
    absoluteFlags |= channelX | channelY | channelZ;
}

// Replaces only the angle curve and adds its flag to those already set, so a move, a rotation and
// a fade can share one action and one duration.
void ZGLSpriteAction::SetRotationTo(ZGLSprite* sprite, double z, double a0, double a1) {
    angleCurve = zglBezierEased<1>({sprite->GetParameter().zAngle}, {z}, a0, a1);
    absoluteFlags |= channelAngle;
}

void ZGLSpriteAction::SetTransparencyTo(ZGLSprite* sprite, i32 value) {
    // Transparency is an unsigned quantity at both ends (values above 255
    // also take the sprite out of hit tests).
    transparencyCurve = zglBezierEased<1>(
        {static_cast<double>(static_cast<u32>(sprite->GetParameter().nTransparency))},
        {static_cast<double>(static_cast<u32>(value))}, 1, 1);
    absoluteFlags |= channelTransparency;
}

void ZGLSpriteAction::SetFilterTo(ZGLSprite* sprite, i32 value) {
    filterParamCurve = zglBezierEased<1>({static_cast<double>(sprite->GetParameter().paramFilter)},
                                         {static_cast<double>(static_cast<u32>(value))}, 1, 1);
    absoluteFlags |= channelFilter;
}

void ZGLSpriteAction::SetFilter2To(ZGLSprite* sprite, i32 value) {
    filter2ParamCurve =
        zglBezierEased<1>({static_cast<double>(sprite->GetParameter().paramFilter2)},
                          {static_cast<double>(static_cast<u32>(value))}, 1, 1);
    absoluteFlags |= channelFilter2;
}

}  // namespace ZerovaGL
