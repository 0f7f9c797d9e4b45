// The wave highlight, the base of its effectors and the ripple effector.
#include <cmath>
#include <numbers>

#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_records.h"
#include "sprite/highlight/sprite_highlight.h"

// Distorts a flat grid of points by shifting their third coordinate on each timer tick. OnTimer
// drops the effectors that report they are finished, lays the grid out flat again and lets the
// remaining ones add their offsets in list order. The highlight owns its effectors, which work
// directly on its points array, four floats to a point. The stream methods handle the base
// highlight first and the effector list after it.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWaveHighlight, ZerovaGL::ZGLSpriteMeshHighlight);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWaveHighlight::Effector, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteWaveHighlight::WaveEffector,
                    ZerovaGL::ZGLSpriteWaveHighlight::Effector);

namespace ZerovaGL {

// ---- effectors ----

bool ZGLSpriteWaveHighlight::Effector::OnTimer(ZGLSpriteWaveHighlight*, u32) {
    // True asks the highlight to remove the effector, so one that does not override this goes at
    // its first tick.
    return true;
}

bool ZGLSpriteWaveHighlight::Effector::Apply(ZGLSpriteWaveHighlight*, float*, i32, i32) {
    return false;
}

ZGLObject* ZGLSpriteWaveHighlight::WaveEffector::Duplicate() {
    auto* copy = new WaveEffector;
    if (copy) {
        copy->centerX = centerX;
        copy->centerY = centerY;
        copy->phase = phase;
        copy->amplitude = amplitude;
        copy->period = period;
        copy->speed = speed;
        copy->repeat = repeat;
        copy->unused[0] = unused[0];
        copy->unused[1] = unused[1];
        copy->repeatStepX = repeatStepX;
        copy->repeatStepY = repeatStepY;
        copy->fadeRadius = fadeRadius;
    }
    return copy;
}

int ZGLSpriteWaveHighlight::WaveEffector::WriteObject(SSystem::SFileInterface* stream) {
    sprite_stream::Writer w(stream);
    for (double value : {centerX, centerY, phase, amplitude, period, speed})
        w.F64(value);
    return w.Result();
}

// Reads into locals first, so a short stream leaves the wave as it was. The order must match
// WriteObject.
int ZGLSpriteWaveHighlight::WaveEffector::ReadObject(SSystem::SFileInterface* stream) {
    sprite_stream::Reader r(stream);
    double values[6];
    for (double& value : values)
        value = r.F64();
    if (!r.Ok())
        return 1;
    centerX = values[0];
    centerY = values[1];
    phase = values[2];
    amplitude = values[3];
    period = values[4];
    speed = values[5];
    return 0;
}

bool ZGLSpriteWaveHighlight::WaveEffector::OnTimer(ZGLSpriteWaveHighlight*, u32 elapsed) {
    // The division turns milliseconds into seconds, the unit phase shares with period. With period
    // 0.5 a phase of 1.3 wraps to 1.3 - 2 * 0.5 = 0.3.
    phase += elapsed / 1000.0;
    // Without a positive period there is nothing to wrap to (and such a wave
    // leaves the points alone).
    if (period > 0 && phase > period)
        phase -= std::floor(phase / period) * period;
    return false;
}

bool ZGLSpriteWaveHighlight::WaveEffector::Apply(ZGLSpriteWaveHighlight*, float* points,
                                                 i32 columns, i32 rows) {
    const double wavelength = speed * period;
    if (!points || period == 0 || wavelength == 0 || columns < 0 || rows < 0)
        return false;
    // Widened before the additions so that neither they nor the product wrap; 3 columns and 2 rows
    // give 4 * 3 = 12 points.
    const u64 count = (u64{static_cast<u32>(columns)} + 1) * (u64{static_cast<u32>(rows)} + 1);
    for (u64 i = 0; i < count; ++i) {
        float* point = points + 4 * i;
        // A repeat of 1 gives 3 by 3 centres around the main one, and their waves add up, so the
        // work per point grows with the square of repeat.
        for (i64 a = -i64{repeat}; a <= repeat; ++a) {
            for (i64 b = -i64{repeat}; b <= repeat; ++b) {
                const double x = centerX + static_cast<double>(a * repeatStepX);
                const double y = centerY + static_cast<double>(b * repeatStepY);
                const double r = std::hypot(point[0] - x, point[1] - y);
                // With speed 100 and period 0.5 the wavelength is 50; at r = 50 and phase 0.125
                // the sine is taken at 0.75 of a turn, so v is -amplitude.
                double v =
                    amplitude * std::sin(2 * std::numbers::pi * (r / wavelength - phase / period));
                // Repeated waves fade linearly: at r = 25 with radius 100 three quarters remain. A
                // radius of 0 gives 0 without reaching the division.
                if (repeat != 0)
                    v = r < fadeRadius ? v * (1 - r / fadeRadius) : 0;
                point[2] -= static_cast<float>(v);
            }
        }
    }
    return true;
}

// ---- the highlight ----

ZGLSpriteWaveHighlight::~ZGLSpriteWaveHighlight() = default;

// Takes ownership of the effector; a null one is dropped at the next tick.
void ZGLSpriteWaveHighlight::AddEffector(Effector* effector) {
    SpriteLock lock;
    effectors.emplace_back(effector);
}

ZGLObject* ZGLSpriteWaveHighlight::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteWaveHighlight;
    if (!copy)
        return nullptr;
    CopyHighlightTo(copy);
    for (const std::unique_ptr<Effector>& effector : effectors)
        copy->effectors.emplace_back(sprite_stream::DuplicateAs<Effector>(effector.get()));
    return copy;
}

int ZGLSpriteWaveHighlight::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSpriteMeshHighlight::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    sprite_stream::SaveList<Effector>(w, effectors,
                                      [](const std::unique_ptr<Effector>& e) { return e.get(); });
    return w.Result();
}

int ZGLSpriteWaveHighlight::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSpriteMeshHighlight::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    std::vector<std::unique_ptr<Effector>> read;
    sprite_stream::LoadList<Effector>(r, [&](Effector* e) { read.emplace_back(e); });
    if (!r.Ok())
        return 1;
    // Replaced only once the whole list has been read, so a failure there keeps the old effectors,
    // although the base part has already been read.
    effectors = std::move(read);
    return 0;
}

void ZGLSpriteWaveHighlight::OnTimer(u32 elapsed) {
    ZGLSprite::OnTimer(elapsed);
    // Erasing moves the next effector into slot i, so the index advances only when one is kept.
    for (size_t i = 0; i < effectors.size();) {
        Effector* effector = effectors[i].get();
        if (!effector || effector->OnTimer(this, elapsed))
            effectors.erase(effectors.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    const u64 count = GridPoints();
    if (count == 0)
        return;
    if (points.size() < 4 * count)
        points.resize(4 * count);
    const float stepX = static_cast<float>(meshWidth) / static_cast<float>(columns);
    const float stepY = static_cast<float>(meshHeight) / static_cast<float>(rows);
    float* point = points.data();
    // The points must be flat again before the effectors run, because Apply subtracts from what it
    // finds and offsets would otherwise pile up from tick to tick.
    for (i32 j = 0; j <= rows; ++j) {
        for (i32 k = 0; k <= columns; ++k, point += 4) {
            point[0] = stepX * static_cast<float>(k);
            point[1] = stepY * static_cast<float>(j);
            point[2] = 0;
        }
    }
    if (effectors.empty())
        return;
    bool changed = false;
    // Apply stands left of the || so that it still runs for later effectors once changed is true.
    for (const std::unique_ptr<Effector>& effector : effectors)
        changed = effector->Apply(this, points.data(), columns, rows) || changed;
    if (changed)
        Invalidate(nullptr);
}

}  // namespace ZerovaGL
